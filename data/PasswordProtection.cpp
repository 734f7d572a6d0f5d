// glib's headers use "signals" as a member name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "PasswordProtection.h"

#include "ProcessShared.h"
#include "VandrelError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sodium.h>

namespace PasswordProtection {
namespace {

const QString kPrefix = QStringLiteral("vdp1:");
const QString kSource = QStringLiteral("Vandrel Password Store");
const char kKeyFileProperty[] = "vandrelPasswordKeyFile";

QString forcedKeyFile()
{
    return processSharedValue(kKeyFileProperty).toString();
}

[[noreturn]] void fail(const QString &text)
{
    throw VandrelException(ErrorCodes::ComponentError, text, kSource, 0);
}

const SecretSchema *keySchema()
{
    static const SecretSchema schema = {
        "org.vandrel.PasswordKey", SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

QByteArray newKey()
{
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    return key;
}

QByteArray readKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = QByteArray::fromBase64(file.readAll().trimmed());
    return key.size() == int(crypto_secretbox_KEYBYTES) ? key : QByteArray();
}

QByteArray createKeyFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray key = newKey();
    QSaveFile file(path);
    // Restrict before the key is written, so it is never readable by others.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail(QStringLiteral("The password key file cannot be written"));
    file.write(key.toBase64());
    if (!file.commit())
        fail(QStringLiteral("The password key file cannot be written"));
    return key;
}

QByteArray keyFromFile(const QString &path)
{
    QByteArray key = readKeyFile(path);
    return key.isEmpty() ? createKeyFile(path) : key;
}

bool secretServiceAvailable()
{
    // Without a session bus the library would try to start one; no service can answer then.
    return qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
}

QByteArray keyFromSecretService()
{
    GError *error = nullptr;
    gchar *stored = secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose",
                                                "pop3-password-key", nullptr);
    if (error) {
        g_error_free(error);
        return {};
    }
    if (stored) {
        const QByteArray key = QByteArray::fromBase64(QByteArray(stored));
        secret_password_free(stored);
        return key.size() == int(crypto_secretbox_KEYBYTES) ? key : QByteArray();
    }
    const QByteArray key = newKey();
    const gboolean saved = secret_password_store_sync(
        keySchema(), SECRET_COLLECTION_DEFAULT, "Vandrel POP3 password key",
        key.toBase64().constData(), nullptr, &error, "purpose", "pop3-password-key", nullptr);
    if (error)
        g_error_free(error);
    return saved ? key : QByteArray();
}

const QByteArray &key()
{
    static QByteArray cached;
    static QString cachedFor;
    const QString forced = forcedKeyFile();
    const QString marker = forced.isEmpty() ? QStringLiteral("<default>") : forced;
    if (!cached.isEmpty() && cachedFor == marker)
        return cached;
    if (sodium_init() < 0)
        fail(QStringLiteral("The cipher library cannot be started"));
    if (!forced.isEmpty()) {
        cached = keyFromFile(forced);
    } else {
        // An existing key file keeps being used, so values protected earlier stay readable.
        const QString file = defaultKeyFile();
        cached = readKeyFile(file);
        if (cached.isEmpty() && secretServiceAvailable())
            cached = keyFromSecretService();
        if (cached.isEmpty())
            cached = keyFromFile(file);
    }
    cachedFor = marker;
    return cached;
}

} // namespace

QString defaultKeyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Vandrel/password.key");
}

void useKeyFile(const QString &path)
{
    setProcessSharedValue(kKeyFileProperty, path);
}

bool isProtected(const QString &stored)
{
    return stored.startsWith(kPrefix);
}

QString protect(const QString &clearText)
{
    const QByteArray &k = key();
    const QByteArray plain = clearText.toUtf8();
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          size_t(plain.size()), nonce,
                          reinterpret_cast<const unsigned char *>(k.constData()));
    return kPrefix + QString::fromLatin1(sealed.toBase64());
}

QString unprotect(const QString &stored)
{
    if (!isProtected(stored))
        return stored;
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    const int overhead = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    if (sealed.size() < overhead)
        fail(QStringLiteral("The stored password is damaged"));
    const QByteArray &k = key();
    QByteArray plain(sealed.size() - overhead, '\0');
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char *>(k.constData()))
        != 0)
        fail(QStringLiteral("The stored password cannot be opened with this user's key"));
    return QString::fromUtf8(plain);
}

} // namespace PasswordProtection
