#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The fixture messages of tests/fixtures/mail (bounces written for this project), byte for byte.
QString mailFixtureFolder();
QByteArray readMailFixture(const QString &name);   // empty, with a warning, when missing
QStringList mailFixtureNames();                    // every *.eml, sorted
