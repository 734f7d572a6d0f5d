#include "kit/BounceClassCaption.h"

#include <QHash>

QString bounceClassCaption(const QString &bounceClass)
{
    static const QHash<QString, QString> captions{
        {QStringLiteral("hard"), QStringLiteral("Permanent")},
        {QStringLiteral("soft"), QStringLiteral("Temporary")},
        {QStringLiteral("policy"), QStringLiteral("Policy")},
        {QStringLiteral("complaint"), QStringLiteral("Complaint")},
        {QStringLiteral("unknown"), QStringLiteral("Unknown")},
    };
    return captions.value(bounceClass, bounceClass);
}
