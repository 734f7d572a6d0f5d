#include "kit/BounceClassCaption.h"

QString bounceClassCaption(const QString &bounceClass)
{
    // The classes keep their own names on every screen (hard, soft, policy, complaint, unknown):
    // the README and the help explain them by those names.
    return bounceClass;
}
