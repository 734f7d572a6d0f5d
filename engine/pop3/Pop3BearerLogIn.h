#pragma once

#include "engine/pop3/Pop3Component.h"

#include <QByteArray>
#include <QString>

class Pop3Connection;

// The POP3 log-in with an OAuth 2.0 access token: SASL through AUTH (RFC 5034), mechanism
// OAUTHBEARER (RFC 7628) where CAPA's SASL line offers it, else XOAUTH2. The initial response
// rides on the AUTH line when the line stays within 255 octets, else it follows the server's
// "+" continuation. A refused token draws an error challenge ("+ " and base64 JSON); it is
// answered as the mechanism asks (XOAUTH2: an empty line, OAUTHBEARER: 0x01) and the final
// -ERR read, so the session ends in a known place.
//
// The caller makes sure the connection runs over TLS: a bearer token opens the mailbox for
// whoever reads it. The token never appears in a reason.
class Pop3BearerLogIn
{
public:
    enum class Mechanism { None, OAuthBearer, XOAuth2 };
    static constexpr int MaxAuthLine = 255;   // octets, CR LF included (RFC 5034)

    struct Credentials
    {
        QString user;    // the mailbox
        QString token;   // the access token
        QString host;    // the server as connected to, for OAUTHBEARER's host and port
        quint16 port = 0;
    };

    static Mechanism chooseMechanism(const QByteArray &capabilities);
    // The SASL client response before base64.
    static QByteArray initialResponse(Mechanism mechanism, const Credentials &credentials);

    Pop3BearerLogIn(Pop3Connection &connection, const Credentials &credentials);

    // Pop3Ok once logged in; Pop3MechanismNotOffered (nothing sent), Pop3TokenRefused, or what
    // ended the connection. reason() tells why in words.
    Pop3Code run(const QByteArray &capabilities);
    QString reason() const { return m_reason; }

private:
    Pop3Code refused(Mechanism mechanism, const QByteArray &challenge);
    Pop3Code readReply(QByteArray &status, bool &continuation);

    Pop3Connection &m_connection;
    Credentials m_credentials;
    QString m_reason;
};
