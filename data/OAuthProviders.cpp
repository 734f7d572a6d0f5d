/*
 * Builds the OAuthProvider an account signs in with. Presets come from oauth-providers.json in the
 * program folder, read anew on each call, and take their client id and secret from the
 * installation settings instead of the file. A custom provider comes from the account's own JSON
 * and keeps the id and secret written there. Both paths go through fromJson and then usable, which
 * report through the optional ok and error pointers, so callers may pass either as null.
 * customJson writes the JSON that custom reads back.
 */
#include "data/OAuthProviders.h"

#include "data/InstallSettings.h"
#include "data/ProgramFolder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace OAuthProviders {
namespace {

const QString presetsFile = QStringLiteral("oauth-providers.json");
// Only this many bytes of the file are read and parsed.
constexpr qint64 maxPresetsBytes = 256 * 1024;

// Sets whichever of ok and error the caller passed and returns false, so a check can end with
// `return fail(...)`.
bool fail(bool *ok, QString *error, const QString &why)
{
    if (ok)
        *ok = false;
    if (error)
        *error = why;
    return false;
}

// Keys a preset names its installation settings by.
QString settingsPrefix(const QString &id)
{
    // The two known presets use short names: microsoft365 reads OAuth/MicrosoftClientId and
    // OAuth/MicrosoftClientSecret.
    if (id == QLatin1String("microsoft365"))
        return QStringLiteral("OAuth/Microsoft");
    if (id == QLatin1String("google"))
        return QStringLiteral("OAuth/Google");
    // A preset added to the file later: OAuth/<id>ClientId.
    return QStringLiteral("OAuth/") + id;
}

QJsonObject presets(bool *ok, QString *error)
{
    // programPath places the file in the program folder; on failure the empty object returned
    // makes every preset lookup fail.
    QFile file(programPath(presetsFile));
    if (!file.open(QIODevice::ReadOnly)) {
        fail(ok, error, QStringLiteral("The provider list %1 cannot be read.").arg(file.fileName()));
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(maxPresetsBytes), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        fail(ok, error, QStringLiteral("The provider list %1 is not a JSON object.").arg(file.fileName()));
        return {};
    }
    return document.object();
}

// Each field is read by key; a missing key gives an empty string, an empty URL or port 0, so a
// partial object still yields a provider for usable to judge.
OAuthProvider fromJson(const QJsonObject &json)
{
    OAuthProvider provider;
    provider.name = json.value(QLatin1String("name")).toString();
    provider.authorizationEndpoint = QUrl(json.value(QLatin1String("authorizationEndpoint")).toString());
    provider.tokenEndpoint = QUrl(json.value(QLatin1String("tokenEndpoint")).toString());
    provider.deviceEndpoint = QUrl(json.value(QLatin1String("deviceEndpoint")).toString());
    provider.introspectionEndpoint = QUrl(json.value(QLatin1String("introspectionEndpoint")).toString());
    provider.revocationEndpoint = QUrl(json.value(QLatin1String("revocationEndpoint")).toString());
    provider.clientId = json.value(QLatin1String("clientId")).toString();
    provider.clientSecret = json.value(QLatin1String("clientSecret")).toString();
    // simplified() collapses runs of whitespace, so the scopes go out single-spaced.
    provider.scopes = json.value(QLatin1String("scopes")).toString().simplified();
    // Scopes that make the token answer tell who signed in (an id_token).
    const QString userScopes = json.value(QLatin1String("userScopes")).toString().simplified();
    // Example: scopes "a  b" and userScopes "openid email" become "a b openid email".
    if (!userScopes.isEmpty())
        provider.scopes += QLatin1Char(' ') + userScopes;
    provider.pop3Server = json.value(QLatin1String("pop3Server")).toString();
    provider.pop3Port = json.value(QLatin1String("pop3Port")).toInt();
    return provider;
}

// A provider needs a token address with a host and a client id; the other endpoints may be empty.
// On success only ok is touched, so error keeps what the caller had.
bool usable(const OAuthProvider &provider, bool *ok, QString *error)
{
    if (!provider.tokenEndpoint.isValid() || provider.tokenEndpoint.host().isEmpty())
        return fail(ok, error, QStringLiteral("The provider %1 has no valid token address.").arg(provider.name));
    if (provider.clientId.isEmpty())
        return fail(ok, error, QStringLiteral("The provider %1 has no client id.").arg(provider.name));
    if (ok)
        *ok = true;
    return true;
}

} // namespace

QStringList presetIds()
{
    // QJsonObject keys come sorted; an unreadable or malformed file yields an empty list and its
    // error is dropped.
    return presets(nullptr, nullptr).keys();
}

OAuthProvider preset(const QString &id, bool *ok, QString *error)
{
    bool read = true;
    const QJsonObject all = presets(&read, error);
    // presets has already written its sentence into error; failing with a null error sets ok false
    // without replacing that sentence.
    if (!read) {
        fail(ok, nullptr, {});
        return {};
    }
    if (!all.value(id).isObject()) {
        fail(ok, error, QStringLiteral("The provider list has no provider \"%1\".").arg(id));
        return {};
    }
    OAuthProvider provider = fromJson(all.value(id).toObject());
    provider.id = id;
    if (provider.name.isEmpty())
        provider.name = id;
    // The file's client id and secret are replaced by the installation's trimmed values, even when
    // those are empty.
    provider.clientId = InstallSettings::value(settingsPrefix(id) + QStringLiteral("ClientId")).trimmed();
    provider.clientSecret = InstallSettings::value(settingsPrefix(id) + QStringLiteral("ClientSecret")).trimmed();
    // When the id is what is missing, the generic sentence becomes one naming the setting: mid(6)
    // drops "OAuth/", so microsoft365 gives "[OAuth] MicrosoftClientId". The provider is returned
    // even when unusable.
    if (!usable(provider, ok, error) && error && provider.clientId.isEmpty())
        *error = QStringLiteral("No client id for %1 is set in vandrel.ini ([OAuth] %2ClientId).")
                     .arg(provider.name, settingsPrefix(id).mid(6));
    return provider;
}

OAuthProvider custom(const QString &json, bool *ok, QString *error)
{
    // Parse errors are not inspected: a non-object document gives an empty object, so the provider
    // returned carries the custom id and name whether or not the text was valid.
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    OAuthProvider provider = fromJson(document.object());
    provider.id = customId;
    provider.name = QStringLiteral("custom provider");
    if (!document.isObject()) {
        fail(ok, error, QStringLiteral("The account's custom provider is not described."));
        return provider;
    }
    usable(provider, ok, error);
    return provider;
}

QString customJson(const OAuthProvider &provider)
{
    QJsonObject json;
    // Empty values are left out, so an empty URL never becomes a key.
    const auto put = [&json](const char *key, const QString &value) {
        if (!value.isEmpty())
            json.insert(QLatin1String(key), value);
    };
    put("authorizationEndpoint", provider.authorizationEndpoint.toString());
    put("tokenEndpoint", provider.tokenEndpoint.toString());
    put("deviceEndpoint", provider.deviceEndpoint.toString());
    put("introspectionEndpoint", provider.introspectionEndpoint.toString());
    put("revocationEndpoint", provider.revocationEndpoint.toString());
    put("clientId", provider.clientId);
    put("clientSecret", provider.clientSecret);
    put("scopes", provider.scopes);
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

OAuthProvider forAccount(const QString &providerId, const QString &customJsonText, bool *ok,
                         QString *error)
{
    // Any other id is looked up among the presets, so an unknown id ends in the "no provider"
    // error.
    if (providerId == customId)
        return custom(customJsonText, ok, error);
    return preset(providerId, ok, error);
}

} // namespace OAuthProviders
