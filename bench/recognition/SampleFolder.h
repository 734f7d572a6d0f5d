// A folder of real bounces as the measuring programs read it: raw messages (*.txt) mapped as
// the scan gets them, and expected.tsv with what each message should yield.
#pragma once

#include "engine/pop3/Pop3Component.h"
#include "engine/recognition/PreciseRecognition.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>

// One row of expected.tsv: file, failed recipients (lower case, comma-separated), P or T, and
// optionally a label per recipient in the same order (gone, not-gone, complaint, ambiguous).
struct Expectation
{
    QSet<QString> recipients;
    bool temporary = false;
    QHash<QString, QString> labels;  // recipient -> label, when the row gives them
};

struct Sample
{
    QString name;
    QString headers;
    QString body;
    QVector<MessagePartText> parts;
    QByteArray raw;   // the message as received
};

inline QMap<QString, Expectation> readExpectations(const QString &path)
{
    QMap<QString, Expectation> expected;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return expected;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList columns = line.split(QLatin1Char('\t'));
        if (columns.size() < 3)
            continue;
        Expectation e;
        const QStringList recipients = columns[1].split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QStringList labels = columns.size() > 3 ? columns[3].split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList();
        for (int i = 0; i < recipients.size(); ++i) {
            const QString address = recipients[i].trimmed().toLower();
            e.recipients.insert(address);
            if (i < labels.size())
                e.labels.insert(address, labels[i].trimmed());
        }
        e.temporary = columns[2].trimmed() == QLatin1String("T");
        expected.insert(columns[0], e);
    }
    return expected;
}

// The texts the scan hands over, as it takes them from the mapped message.
inline Sample loadSample(const QString &path)
{
    constexpr qint32 MaxChunk = 65534;
    QFile file(path);
    Sample sample;
    sample.name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly))
        return sample;
    const QByteArray bytes = file.readAll();
    sample.raw = bytes;
    CPop3Message message;
    parsePop3Message(bytes.constData(), bytes.size(), message);
    sample.headers = message.Headers;
    sample.body = message.BodyText;
    for (const CMimePart &part : message.MIMEPARTS.parts)
        sample.parts.append({part.ContentSubType, part.GetChunk(MaxChunk, 0)});
    return sample;
}
