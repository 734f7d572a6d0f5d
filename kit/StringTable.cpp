/*
 * Maps menu string numbers to their texts, in a table built at the first call; an ampersand marks
 * the mnemonic letter, and a missing number gives an empty string.
 */
#include "kit/StringTable.h"

#include <QHash>

QString LoadResString(int id)
{
    static const QHash<int, QString> table = {
        {1000, QStringLiteral("&File")},
        {1001, QStringLiteral("New Account")},
        {1003, QStringLiteral("Delete Account")},
        {1004, QStringLiteral("Start-Up Settings")},
        {1012, QStringLiteral("E&xit")},
        {1031, QStringLiteral("&Help")},
        {1032, QStringLiteral("Program Help")},
    };
    return table.value(id);
}
