#pragma once

#include "data/OAuthClient.h"

#include <QStringList>

// The providers accounts sign in to with OAuth 2.0: the presets of oauth-providers.json in the
// program folder, completed with this installation's client ids from vandrel.ini [OAuth], and
// the custom provider an account describes in JSON.
namespace OAuthProviders {

inline const QString customId = QStringLiteral("custom");

// Preset ids, sorted ("google", "microsoft365").
QStringList presetIds();
// The preset with its client id (and client secret); `ok` false with `error` set when the file
// or the preset cannot be read.
OAuthProvider preset(const QString &id, bool *ok = nullptr, QString *error = nullptr);

// An account's custom provider from its JSON (keys authorizationEndpoint, tokenEndpoint,
// deviceEndpoint, introspectionEndpoint, revocationEndpoint, clientId, clientSecret, scopes).
OAuthProvider custom(const QString &json, bool *ok = nullptr, QString *error = nullptr);
// The JSON `custom` reads.
QString customJson(const OAuthProvider &provider);

// An account's provider: a preset by id, or the custom one from `customJson`.
OAuthProvider forAccount(const QString &providerId, const QString &customJson, bool *ok = nullptr,
                         QString *error = nullptr);

} // namespace OAuthProviders
