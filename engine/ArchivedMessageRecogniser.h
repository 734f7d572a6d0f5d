#pragma once

#include "data/MessageRecogniser.h"

// Reads a stored message again the way a scan reads a downloaded one: the MIME mapping of the
// POP3 component, then the precise recognition (in that mode) and the older rules, in the
// scan's order. The addresses are collected, never stored.
class ArchivedMessageRecogniser : public IMessageRecogniser
{
public:
    RecognisedMessage recognise(const QByteArray &text, const QString &ownAddress, bool precise) override;
};
