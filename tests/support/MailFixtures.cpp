/*
 * Finds the mail fixtures through the VANDREL_TEST_SOURCE_DIR macro, which the build must define,
 * and reads them whole or lists the .eml files.
 */
#include "tests/support/MailFixtures.h"

#include <QDir>
#include <QFile>

#ifndef VANDREL_TEST_SOURCE_DIR
#error "VANDREL_TEST_SOURCE_DIR must name the tests folder"
#endif

QString mailFixtureFolder()
{
    return QStringLiteral(VANDREL_TEST_SOURCE_DIR "/fixtures/mail");
}

QByteArray readMailFixture(const QString &name)
{
    QFile file(mailFixtureFolder() + QLatin1Char('/') + name);
    // A missing or unreadable file returns an empty array, the same as an empty fixture.
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("mail fixture %s is missing", qPrintable(file.fileName()));
        return QByteArray();
    }
    return file.readAll();
}

QStringList mailFixtureNames()
{
    return QDir(mailFixtureFolder()).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
}
