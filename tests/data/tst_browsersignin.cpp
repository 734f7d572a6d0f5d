#include "data/BrowserSignIn.h"
#include "data/OAuthClient.h"
#include "data/OAuthProviders.h"
#include "tests/support/OAuthTestServer.h"
#include "tests/support/ScriptedMessageSeam.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

// What the person's browser does with the page the sign-in opens.
enum class Browser {
    SignsIn,          // follows the provider's page back to Vandrel
    AsksForIconFirst, // asks for /favicon.ico before coming back
    ForgedFirst,      // another page sends a request with another state first; then the real return
    NeverReturns,     // the person closes the tab
    IsCancelled,      // the person presses Cancel in Vandrel
};

QString queryValue(const QUrl &url, const QString &key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

QUrl withValue(QUrl url, const QString &key, const QString &value)
{
    QUrlQuery query(url);
    query.removeAllQueryItems(key);
    query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query);
    return url;
}

// Runs the event loop until `reply` has finished (it is answered by the loopback listener of
// this same thread); a reply that never does fails the test rather than hanging it.
bool finished(QNetworkReply *reply)
{
    if (reply->isFinished())
        return true;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return reply->isFinished();
}

} // namespace

Q_DECLARE_METATYPE(Browser)
Q_DECLARE_METATYPE(BrowserSignInResult::Status)

class TestBrowserSignIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_oauth.start(), qPrintable(m_oauth.errorString()));
    }

    // The whole sign-in against the test authorization server, the browser played by the test:
    // it opens the address the sign-in handed to the desktop, the server redirects it to the
    // loopback address, and the browser shows the page Vandrel answered with.
    void signInInTheBrowser_data()
    {
        QTest::addColumn<Browser>("browser");
        QTest::addColumn<bool>("userDeclines");
        QTest::addColumn<BrowserSignInResult::Status>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("pageStatus");   // 0: the browser asked for no page
        QTest::addColumn<QString>("page");
        using S = BrowserSignInResult::Status;
        const QString closeIt = QStringLiteral("You can close this window");
        QTest::newRow("signed in") << Browser::SignsIn << false << S::SignedIn << QString() << 200
                                   << QStringLiteral("Vandrel received your sign-in. ") + closeIt;
        QTest::newRow("a stray request first")
            << Browser::AsksForIconFirst << false << S::SignedIn << QString() << 200 << closeIt;
        // A request with a wrong state is answered and ignored: the real sign-in goes on.
        QTest::newRow("a wrong state first")
            << Browser::ForgedFirst << false << S::SignedIn << QString() << 200
            << QStringLiteral("Vandrel received your sign-in. ") + closeIt;
        QTest::newRow("access denied")
            << Browser::SignsIn << true << S::Refused
            << QStringLiteral("The sign-in at test provider was refused (access_denied). the user declined") << 200
            << QStringLiteral("The sign-in was not completed. ") + closeIt;
        QTest::newRow("browser never returns")
            << Browser::NeverReturns << false << S::TimedOut
            << QStringLiteral("The browser did not come back from the sign-in at test provider in time. Please "
                              "sign in again.")
            << 0 << QString();
        QTest::newRow("cancelled") << Browser::IsCancelled << false << S::Cancelled
                                   << QStringLiteral("The sign-in was cancelled.") << 0 << QString();
    }

    void signInInTheBrowser()
    {
        QFETCH(Browser, browser);
        QFETCH(bool, userDeclines);
        QFETCH(BrowserSignInResult::Status, status);
        QFETCH(QString, message);
        QFETCH(int, pageStatus);
        QFETCH(QString, page);
        m_oauth.setSettings({{QStringLiteral("denyAuthorization"), userDeclines}});
        const qsizetype tokenRequestsBefore = m_oauth.requests(QStringLiteral("token")).size();

        ScriptedMessageSeam seam;
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> stray;   // the favicon, or the forged return
        std::unique_ptr<QNetworkReply> back;
        const OAuthProvider provider = testProvider();
        // The browser never coming back ends the wait at its deadline: a short one here.
        BrowserSignIn signIn(provider, browser == Browser::NeverReturns ? 50 : 20000);
        signIn.setLoginHint(QStringLiteral("bounces+lists@example.org"));
        seam.onOpenUrl = [&](const QUrl &opened) {
            if (browser == Browser::NeverReturns)
                return;
            if (browser == Browser::IsCancelled) {
                signIn.cancel();
                return;
            }
            const QUrl redirect = m_oauth.followAuthorization(opened);
            QVERIFY2(redirect.isValid(), "the provider did not send the browser back");
            if (browser == Browser::AsksForIconFirst)
                stray.reset(network.get(QNetworkRequest(redirect.resolved(QUrl(QStringLiteral("/favicon.ico"))))));
            if (browser != Browser::ForgedFirst) {
                back.reset(network.get(QNetworkRequest(redirect)));
                return;
            }
            // The real return only once the forged one has its answer, so the order is sure.
            stray.reset(network.get(QNetworkRequest(withValue(redirect, QStringLiteral("state"), QStringLiteral("forged")))));
            QObject::connect(stray.get(), &QNetworkReply::finished, &network,
                             [&, redirect] { back.reset(network.get(QNetworkRequest(redirect))); });
        };

        const BrowserSignInResult result = signIn.run();

        // What the desktop was asked to open: the provider's page with PKCE and the loopback.
        QCOMPARE(seam.openedUrls.size(), 1);
        const QUrl opened = seam.openedUrls.first();
        QCOMPARE(opened.adjusted(QUrl::RemoveQuery), provider.authorizationEndpoint);
        QCOMPARE(queryValue(opened, QStringLiteral("response_type")), QStringLiteral("code"));
        QCOMPARE(queryValue(opened, QStringLiteral("client_id")), QStringLiteral("vandrel-test"));
        QCOMPARE(queryValue(opened, QStringLiteral("scope")), QStringLiteral("pop offline"));
        QCOMPARE(queryValue(opened, QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        QCOMPARE(queryValue(opened, QStringLiteral("code_challenge")).size(), 43);
        QVERIFY(queryValue(opened, QStringLiteral("state")).size() >= 16);
        QCOMPARE(queryValue(opened, QStringLiteral("login_hint")), QStringLiteral("bounces+lists@example.org"));
        const QUrl loopback(queryValue(opened, QStringLiteral("redirect_uri")));
        QCOMPARE(loopback.scheme(), QStringLiteral("http"));
        QCOMPARE(loopback.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(loopback.port() > 0);
        QCOMPARE(loopback.path(), QStringLiteral("/"));

        QCOMPARE(result.status, status);
        QCOMPARE(result.message, message);
        if (status == BrowserSignInResult::Status::SignedIn) {
            QCOMPARE(result.user, QStringLiteral("bounces+lists@example.org"));
            // The server gave tokens only for the verifier of the challenge it was sent, and the
            // refresh token it gave works.
            QVERIFY(!result.refreshToken.isEmpty());
            QVERIFY(OAuthClient(provider).refresh(result.refreshToken).ok());
        } else {
            QVERIFY(result.refreshToken.isEmpty());
            QCOMPARE(m_oauth.requests(QStringLiteral("token")).size(), tokenRequestsBefore);
        }
        // No secret ever reaches a message.
        QVERIFY(seam.shown.isEmpty());

        QCOMPARE(back != nullptr, pageStatus != 0);
        if (back) {
            QVERIFY(finished(back.get()));
            QCOMPARE(back->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), pageStatus);
            QVERIFY2(QString::fromUtf8(back->readAll()).contains(page), qPrintable(page));
        }
        if (stray) {
            QVERIFY(finished(stray.get()));
            const bool forged = browser == Browser::ForgedFirst;
            QCOMPARE(stray->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), forged ? 400 : 404);
            if (forged)
                QVERIFY(QString::fromUtf8(stray->readAll()).contains(
                    QStringLiteral("This answer does not belong to the sign-in Vandrel started, so it was not used.")));
        }
    }

    // A plain-http page elsewhere would carry the sign-in unencrypted: refused before any
    // browser opens, as the token endpoint refuses it.
    void plainHttpAuthorizationElsewhereIsRefused_data()
    {
        QTest::addColumn<QString>("authorization");
        QTest::newRow("a name") << QStringLiteral("http://id.example.org/authorize");
        QTest::newRow("an address") << QStringLiteral("http://192.0.2.7:8080/authorize");
    }

    void plainHttpAuthorizationElsewhereIsRefused()
    {
        QFETCH(QString, authorization);
        ScriptedMessageSeam seam;
        OAuthProvider provider = testProvider();
        provider.authorizationEndpoint = QUrl(authorization);
        // A short deadline: a sign-in that wrongly waits for the browser ends soon, and fails.
        const BrowserSignInResult result = BrowserSignIn(provider, 50).run();
        QCOMPARE(result.status, BrowserSignInResult::Status::Failed);
        QCOMPARE(result.message, QStringLiteral("The authorization address of test provider (%1) must be an https "
                                                "address: plain http is only for this machine. The browser was not "
                                                "opened.").arg(authorization));
        QVERIFY(seam.openedUrls.isEmpty());
    }

private:
    OAuthProvider testProvider() const
    {
        QJsonObject custom = m_oauth.customProvider(QStringLiteral("vandrel-test"), QStringLiteral("pop offline"));
        custom.insert(QStringLiteral("introspectionEndpoint"), m_oauth.introspectionUrl());
        OAuthProvider provider = OAuthProviders::custom(QString::fromUtf8(QJsonDocument(custom).toJson()));
        provider.name = QStringLiteral("test provider");
        return provider;
    }

    mutable OAuthTestServer m_oauth;
};

QTEST_GUILESS_MAIN(TestBrowserSignIn)
#include "tst_browsersignin.moc"
