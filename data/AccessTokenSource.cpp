/*
 * Creates the RefreshingTokenSource with the OAuth timeout from install settings, clamped to
 * 1..300 seconds and given in milliseconds.
 */
#include "data/AccessTokenSource.h"

#include "data/InstallSettings.h"
#include "data/RefreshingTokenSource.h"

std::unique_ptr<AccessTokenSource> newAccessTokenSource()
{
    const int seconds = InstallSettings::value(QStringLiteral("OAuth/TimeoutSeconds"), QStringLiteral("30")).toInt();
    return std::make_unique<RefreshingTokenSource>(qBound(1, seconds, 300) * 1000);
}
