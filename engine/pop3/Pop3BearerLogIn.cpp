/*
 * Logs in to a POP3 server with an OAuth access token through SASL, choosing OAUTHBEARER or
 * XOAUTH2 from the CAPA reply. run builds the mechanism's initial response and sends it
 * base64-encoded on the AUTH line. When that line would be too long, the response is sent alone
 * after the server's continuation. A continuation after the response is the server's error
 * challenge, which refused answers so the exchange can end. Every failure leaves its text in
 * m_reason.
 */
#include "engine/pop3/Pop3BearerLogIn.h"

#include "engine/pop3/Pop3Connection.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Counted in bytes of the reply, before UTF-8 decoding, so a multibyte character at the cut may be
// split.
constexpr qsizetype MaxReasonChars = 200;

// A server's words for a log line: one line, printable, bounded.
QString printable(const QByteArray &text)
{
    QString out = QString::fromUtf8(text.left(MaxReasonChars));
    for (QChar &c : out)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return out.trimmed();
}

// The SASL mechanisms that CAPA's "SASL" line names, upper case.
QList<QByteArray> saslMechanisms(const QByteArray &capabilities)
{
    // Lines are split at LF and trimmed, so CRLF endings work; upper-casing lets "sasl xoauth2"
    // match as XOAUTH2.
    for (const QByteArray &line : capabilities.split('\n')) {
        const QList<QByteArray> words = line.trimmed().toUpper().split(' ');
        if (words.value(0) == "SASL")
            return words.mid(1);
    }
    return {};
}

// RFC 7628's saslname: "," and "=" are written as "=2C" and "=3D".
QByteArray saslName(const QString &user)
{
    QByteArray name = user.toUtf8();
    // '=' is escaped first, because the other order would escape the '=' of each "=2C" again;
    // "a,b=c" becomes "a=2Cb=3Dc".
    name.replace('=', "=3D");
    name.replace(',', "=2C");
    return name;
}

// The "status" of an error challenge (base64 JSON, RFC 7628 3.2.2), or empty.
QString challengeStatus(const QByteArray &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed());
    // Text that is not base64 yields no status, and JSON without a string "status" gives an empty
    // one too.
    if (!decoded)
        return {};
    const QJsonObject object = QJsonDocument::fromJson(*decoded).object();
    return printable(object.value(QStringLiteral("status")).toString().toUtf8());
}

} // namespace

Pop3BearerLogIn::Mechanism Pop3BearerLogIn::chooseMechanism(const QByteArray &capabilities)
{
    const QList<QByteArray> offered = saslMechanisms(capabilities);
    // OAUTHBEARER wins when both mechanisms are offered.
    if (offered.contains("OAUTHBEARER"))
        return Mechanism::OAuthBearer;
    if (offered.contains("XOAUTH2"))
        return Mechanism::XOAuth2;
    return Mechanism::None;
}

QByteArray Pop3BearerLogIn::initialResponse(Mechanism mechanism, const Credentials &credentials)
{
    // 0x01 separates the key-value pairs, and a second 0x01 closes the message, as both mechanisms
    // require.
    const QByteArray bearer = "auth=Bearer " + credentials.token.toUtf8() + "\x01\x01";
    if (mechanism == Mechanism::XOAuth2)
        return "user=" + credentials.user.toUtf8() + '\x01' + bearer;
    return "n,a=" + saslName(credentials.user) + ",\x01host=" + credentials.host.toUtf8() + "\x01port="
        + QByteArray::number(credentials.port) + '\x01' + bearer;
}

Pop3BearerLogIn::Pop3BearerLogIn(Pop3Connection &connection, const Credentials &credentials)
    : m_connection(connection), m_credentials(credentials)
{
}

Pop3Code Pop3BearerLogIn::readReply(QByteArray &status, bool &continuation)
{
    const Pop3Code code = m_connection.readStatus(&status, &continuation);
    // Pop3Ok and Pop3ServerError are answers that run handles itself; any other code is a
    // connection failure whose text is kept.
    if (code != Pop3Ok && code != Pop3ServerError)
        m_reason = m_connection.failureText();
    return code;
}

Pop3Code Pop3BearerLogIn::run(const QByteArray &capabilities)
{
    m_reason.clear();
    const Mechanism mechanism = chooseMechanism(capabilities);
    if (mechanism == Mechanism::None) {
        m_reason = QStringLiteral("The server does not offer a log-in with an access token "
                                  "(SASL OAUTHBEARER or XOAUTH2); nothing was sent");
        return Pop3MechanismNotOffered;
    }
    const QByteArray command = mechanism == Mechanism::OAuthBearer ? "AUTH OAUTHBEARER" : "AUTH XOAUTH2";
    const QByteArray response = initialResponse(mechanism, m_credentials).toBase64();
    const QByteArray withResponse = command + ' ' + response;
    // The 2 is the CRLF that ends the line.
    const bool onAuthLine = withResponse.size() + 2 <= MaxAuthLine;

    QByteArray status;
    bool continuation = false;
    Pop3Code code = m_connection.send(onAuthLine ? withResponse : command);
    if (code == Pop3Ok)
        code = readReply(status, continuation);
    if (code == Pop3Ok && continuation && !onAuthLine) {
        // The server asks for the response that did not fit on the AUTH line.
        code = m_connection.send(response);
        if (code == Pop3Ok)
            code = readReply(status, continuation);
    }
    // Once the response has been sent, a continuation can only be the server's error challenge.
    if (code == Pop3Ok && continuation)
        return refused(mechanism, status.mid(1));
    if (code == Pop3ServerError) {
        m_reason = QStringLiteral("The server refused the access token: %1").arg(printable(status));
        return Pop3TokenRefused;
    }
    // readReply may already have stored the connection's reason.
    if (code != Pop3Ok && m_reason.isEmpty())
        m_reason = m_connection.failureText();
    return code;
}

Pop3Code Pop3BearerLogIn::refused(Mechanism mechanism, const QByteArray &challenge)
{
    const QString status = challengeStatus(challenge);
    // The exchange ends only with the client's answer: XOAUTH2 takes an empty line,
    // OAUTHBEARER a single 0x01 (RFC 7628 3.2.3). The -ERR that follows is the server's word.
    QByteArray final;
    bool continuation = false;
    Pop3Code code = m_connection.send(mechanism == Mechanism::XOAuth2 ? QByteArray() : QByteArray("\x01").toBase64());
    if (code == Pop3Ok)
        code = m_connection.readStatus(&final, &continuation);
    // Only a -ERR carries server words; a failed send or read still ends as Pop3TokenRefused, with
    // the challenge status alone.
    const QString said = code == Pop3ServerError ? printable(final) : QString();
    QString reason = QStringLiteral("The server refused the access token");
    if (!status.isEmpty())
        reason += QStringLiteral(" (%1)").arg(status);
    if (!said.isEmpty())
        reason += QStringLiteral(": ") + said;
    m_reason = reason;
    return Pop3TokenRefused;
}
