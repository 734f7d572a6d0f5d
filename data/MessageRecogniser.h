#pragma once

#include "data/ArchiveStore.h"
#include "data/ProcessContext.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// What crosses between the program and the engine library when a stored message is read again:
// the message's text in, what the recognisers make of it out. Nothing is written anywhere.

struct RecognisedMessage
{
    bool readable = false;   // false: the text is not a message the MIME reader takes
    QString outcome = ArchiveOutcome::Unrecognised;
    QVector<ArchivedAddress> addresses;   // cleaned as the store would clean them, in order
};

class IMessageRecogniser
{
public:
    virtual ~IMessageRecogniser() = default;
    // `ownAddress` is the account's own mailbox, never a failed recipient. `precise` picks the
    // recognition mode: the standard reports first, then the older rules; off, the rules only.
    virtual RecognisedMessage recognise(const QByteArray &text, const QString &ownAddress, bool precise) = 0;
};

// Exported by the engine library: a new recogniser owned by the caller.
extern "C" using CreateMessageRecogniserFunction = IMessageRecogniser *(*)(const ProcessContext *program);
#define VANDREL_RECOGNISER_FACTORY_SYMBOL "VandrelProcess_CreateMessageRecogniser"
