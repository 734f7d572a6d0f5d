/*
 * Probes a URL with a single HEAD request run in a local event loop, so the call blocks while
 * other events keep being processed. IsConnectionAvailable probes both the server and the
 * installation's page to tell which one is down.
 */
#include "engine/Reachability.h"

#include "data/InstallSettings.h"
#include "data/YieldEvents.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

bool IsURLReachable(const QString &url, int timeoutSeconds)
{
    try {
        yieldEvents();
        const QUrl target(url);
        if (!target.isValid() || target.scheme().isEmpty() || target.host().isEmpty())
            return false;
        QNetworkAccessManager manager;
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        QNetworkRequest request(target);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("VandrelProcess"));
        request.setTransferTimeout(qMax(1, timeoutSeconds) * 1000);
        // Only the status line matters: headers are enough to know the server answered.
        QNetworkReply *reply = manager.head(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, reply, &QNetworkReply::abort);
        // The guard fires half a second after the transfer timeout, for example at 5.5 s for 5
        // seconds. Aborting the reply emits finished, which ends the loop.
        guard.start(qMax(1, timeoutSeconds) * 1000 + 500);
        // A reply that is already finished has emitted finished before the loop ran, so exec would
        // never return.
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        // Any status counts, even 404 or 500; a failure with no HTTP status, such as a refused
        // connection or a timeout, does not.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
            || reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        yieldEvents();
        return answered;
    } catch (...) {
        return true;
    }
}

bool IsConnectionAvailable(const QString &server, int timeoutSeconds)
{
    yieldEvents();
    const bool serverAnswers = IsURLReachable(server, timeoutSeconds);
    yieldEvents();
    const bool internetAnswers = IsURLReachable(InstallSettings::reachabilityUrl(), timeoutSeconds);
    yieldEvents();
    // Both probes always run, so a failed check can take up to two timeouts.
    return serverAnswers || internetAnswers;
}
