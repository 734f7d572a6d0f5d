// glib's headers use "signals" as a member name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "data/PasswordProtection.h"

#include "data/InstallSettings.h"
#include "data/OwnerOnlyFiles.h"
#include "data/ProcessContext.h"
#include "data/Query.h"
#include "data/VandrelError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sodium.h>
#include <optional>

namespace PasswordProtection {
namespace {

// Marks a stored value as sealed; the rest is base64 of a 24-byte random nonce followed by the
// 16-byte MAC and the ciphertext.
const QString kPrefix = QStringLiteral("vdp1:");
const QString kSource = QStringLiteral("Vandrel Password Store");
// A key file given by useKeyFile, empty for the default one.
QString &forcedKeyFile()
{
    // Set by useKeyFile; keyFile uses it only when the process context gives no key file.
    static QString path;
    return path;
}
// Value of the schema's "purpose" attribute; the keyring entry is found by this pair alone.
const char kKeyAttribute[] = "pop3-password-key";

enum class KeyStore { File, Keyring };

// Every failure in this file is thrown as a ComponentError VandrelException with kSource; nothing
// is reported by return value.
[[noreturn]] void fail(const QString &text)
{
    throw VandrelException(ErrorCodes::ComponentError, text, kSource, 0);
}

KeyStore configuredStore()
{
    // Only "keyring", in any letter case, selects the keyring; a missing setting or any other
    // value means the key file.
    const QString store = InstallSettings::value(QStringLiteral("Passwords/KeyStore"), QStringLiteral("file"));
    return store.compare(QStringLiteral("keyring"), Qt::CaseInsensitive) == 0 ? KeyStore::Keyring
                                                                               : KeyStore::File;
}

QString keyPlace(KeyStore store)
{
    // Used in error sentences to tell the person where the key was looked for.
    return store == KeyStore::Keyring ? QStringLiteral("the desktop keyring") : keyFile();
}

QString storedPasswordOf(const QString &accountName)
{
    return accountName.isEmpty() ? QStringLiteral("The stored password")
                                 : QStringLiteral("The stored password of account \"") + accountName
            + QLatin1Char('"');
}

// Keys are kept as base64; text that does not decode to exactly 32 bytes (44 base64 characters)
// counts as no key, so a damaged key reads as a missing one.
QByteArray keyFromText(const QByteArray &text)
{
    const QByteArray key = QByteArray::fromBase64(text.trimmed());
    return key.size() == int(crypto_secretbox_KEYBYTES) ? key : QByteArray();
}

QByteArray newKey()
{
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    return key;
}

// --- key file --------------------------------------------------------------------------------

QByteArray readKeyFile(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty key, as does bad content through keyFromText.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return keyFromText(file.readAll());
}

void writeKeyFile(const QString &path, const QByteArray &key)
{
    // The enclosing folder is made owner-only first.
    makeFolderForOwner(QFileInfo(path).absolutePath());
    // QSaveFile writes a temporary file and renames it on commit, so a failed write leaves any
    // earlier key file as it was.
    QSaveFile file(path);
    // Restricted before the key is written, so it is never readable by others.
    if (!file.open(QIODevice::WriteOnly) || !restrictToOwner(file))
        fail(QStringLiteral("The password key file cannot be written: ") + path);
    file.write(key.toBase64());
    if (!file.commit())
        fail(QStringLiteral("The password key file cannot be written: ") + path);
}

// --- desktop keyring -------------------------------------------------------------------------

const SecretSchema *keySchema()
{
    // Static so the pointer handed to libsecret stays valid; one string attribute, closed by the
    // entry with a null name.
    static const SecretSchema schema = {
        "org.vandrel.PasswordKey", SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// One conversation with the Secret Service. The service object is opened for it and released
// after it, so a later conversation reaches the session bus anew; and losing the bus must not
// end the program, as it would by default.
class KeyringSession
{
public:
    KeyringSession()
    {
        GError *error = nullptr;
        m_service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error);
        // A failed open throws, so a constructed session always holds a service.
        if (!m_service)
            throw unreachable(error);
        g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(m_service)), FALSE);
        m_attributes = secret_attributes_build(keySchema(), "purpose", kKeyAttribute, nullptr);
    }
    // Frees what the constructor took; copying is deleted so each is released exactly once.
    ~KeyringSession()
    {
        g_hash_table_unref(m_attributes);
        g_object_unref(m_service);
    }
    KeyringSession(const KeyringSession &) = delete;
    KeyringSession &operator=(const KeyringSession &) = delete;

    // The stored key; empty when the keyring holds none.
    QByteArray lookup()
    {
        GError *error = nullptr;
        SecretValue *value = secret_service_lookup_sync(m_service, keySchema(), m_attributes, nullptr, &error);
        // An error throws; a null value means no entry matches the attribute, which gives an empty
        // key.
        if (error)
            throw unreachable(error);
        if (!value)
            return {};
        gsize length = 0;
        const gchar *text = secret_value_get(value, &length);
        // The secret is copied by its length rather than as a C string, before the value is
        // released.
        const QByteArray key = keyFromText(QByteArray(text, int(length)));
        secret_value_unref(value);
        return key;
    }

    void store(const QByteArray &key)
    {
        GError *error = nullptr;
        const QByteArray text = key.toBase64();
        // Stored as base64 text, the same form as the key file, so lookup reads it back through
        // keyFromText.
        SecretValue *value = secret_value_new(text.constData(), text.size(), "text/plain");
        const gboolean stored = secret_service_store_sync(m_service, keySchema(), m_attributes,
                                                          SECRET_COLLECTION_DEFAULT, "Vandrel POP3 password key",
                                                          value, nullptr, &error);
        secret_value_unref(value);
        // A failed store throws with libsecret's message, or "no answer" when no GError came back.
        if (!stored)
            throw VandrelException(ErrorCodes::ComponentError,
                                   QStringLiteral("The password key cannot be stored in the desktop keyring: ")
                                       + takeMessage(error),
                                   kSource, 0);
    }

private:
    // Frees the GError it reads, so each error must pass through here once.
    static QString takeMessage(GError *error)
    {
        const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("no answer");
        if (error)
            g_error_free(error);
        return text;
    }
    static VandrelException unreachable(GError *error)
    {
        return VandrelException(ErrorCodes::ComponentError,
                                QStringLiteral("The desktop keyring, which keeps the password key (vandrel.ini: "
                                               "KeyStore=keyring), cannot be reached: ")
                                    + takeMessage(error),
                                kSource, 0);
    }

    SecretService *m_service = nullptr;
    GHashTable *m_attributes = nullptr;
};

// --- choosing the key ------------------------------------------------------------------------

// The key where it is kept; empty when there is none yet.
QByteArray existingKey(KeyStore store)
{
    const QString file = keyFile();
    // File store: the key file comes first; only when it gives nothing is the keyring tried, and a
    // key found there is copied into the file so later starts read the file.
    if (store == KeyStore::File) {
        QByteArray key = readKeyFile(file);
        if (!key.isEmpty())
            return key;
        // Earlier starts kept the key in the keyring whenever a session bus ran; from now on
        // the file holds it. A keyring that cannot be reached simply has nothing to give.
        try {
            // A temporary session whose constructor throws when the bus or service is missing,
            // which counts here as no key.
            key = KeyringSession().lookup();
        } catch (const VandrelException &) {
            return {};
        }
        if (!key.isEmpty())
            writeKeyFile(file, key);
        return key;
    }
    KeyringSession keyring;   // unreachable: the error stops here, and no key is made
    QByteArray key = keyring.lookup();
    if (key.isEmpty()) {
        // Values protected while the key file was in use stay readable.
        key = readKeyFile(file);
        // The file's key is copied into the keyring so later lookups find it there; a failure to
        // store throws.
        if (!key.isEmpty())
            keyring.store(key);
    }
    return key;
}

struct CachedKey
{
    // Each entry records the store and file it came from, so a changed setting or useKeyFile makes
    // the next call look again.
    KeyStore store;
    QString file;
    QByteArray key;
};

std::optional<CachedKey> &cache()
{
    static std::optional<CachedKey> cached;
    return cached;
}

// The key, or empty when there is none anywhere. Throws when the keyring asked for is unreachable.
QByteArray currentKey()
{
    // sodium_init returns 1 when already initialized, so only a negative result is a failure and
    // repeated calls pass.
    if (sodium_init() < 0)
        fail(QStringLiteral("The cipher library cannot be started"));
    const KeyStore store = configuredStore();
    const QString file = keyFile();
    std::optional<CachedKey> &cached = cache();
    if (cached && cached->store == store && cached->file == file)
        return cached->key;
    const QByteArray key = existingKey(store);
    // An empty key is not cached, so a key put back later is found on the next call.
    if (!key.isEmpty())
        cached = CachedKey{store, file, key};
    return key;
}

QByteArray keyForProtecting(const QSqlDatabase &settingsDb)
{
    QByteArray key = currentKey();
    if (!key.isEmpty())
        return key;
    const KeyStore store = configuredStore();
    // With no key but sealed values in the database, a new key could not open them, so none is
    // made.
    if (protectedValuesExist(settingsDb))
        fail(QStringLiteral("The password key is missing (") + keyPlace(store)
             + QStringLiteral("), and passwords protected with it are stored: no new key is made. "
                              "Put the key back."));
    // Otherwise the first key is made, saved where the settings say and cached under the same
    // store and file.
    key = newKey();
    if (store == KeyStore::Keyring)
        KeyringSession().store(key);
    else
        writeKeyFile(keyFile(), key);
    cache() = CachedKey{store, keyFile(), key};
    return key;
}

} // namespace

QString defaultKeyFile()
{
    // Under Qt's generic configuration folder, ~/.config on Linux.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Vandrel/password.key");
}

QString keyFile()
{
    // A key file from the process context wins over useKeyFile, which wins over the default.
    if (const auto programs = followedProcessContext().keyFile)
        return programs();
    const QString &forced = forcedKeyFile();
    return forced.isEmpty() ? defaultKeyFile() : forced;
}

void useKeyFile(const QString &path)
{
    forcedKeyFile() = path;
}

bool isProtected(const QString &stored)
{
    return stored.startsWith(kPrefix);
}

bool protectedValuesExist(const QSqlDatabase &settingsDb)
{
    // Matches any stored value that starts with the prefix.
    const QString pattern = kPrefix + QLatin1Char('%');
    Snapshot rows;
    // The shorter query below is used only when this one throws.
    try {
        rows = selectSnapshot(settingsDb,
                              QStringLiteral("Select Count(*) from tblAccounts where Password like ? "
                                             "Or OAuthRefreshToken like ?"),
                              {pattern, pattern});
    } catch (const VandrelException &) {
        // A database no program of this version has upgraded has passwords only.
        rows = selectSnapshot(settingsDb, QStringLiteral("Select Count(*) from tblAccounts where Password like ?"),
                              {pattern});
    }
    // An empty snapshot counts as no sealed values.
    return !rows.isEmpty() && rows.value(0, 0).toLongLong() > 0;
}

QString protect(const QString &clearText, const QSqlDatabase &settingsDb)
{
    // May create and store the first key, or throw when the key is missing while sealed values
    // exist.
    const QByteArray k = keyForProtecting(settingsDb);
    const QByteArray plain = clearText.toUtf8();
    // Layout: nonce, then MAC and ciphertext. Example: a 10-byte password gives 24 + 16 + 10 = 50
    // bytes, 68 base64 characters after the prefix.
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    // A fresh random nonce on each call, so sealing the same password twice gives different stored
    // text.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          size_t(plain.size()), nonce,
                          reinterpret_cast<const unsigned char *>(k.constData()));
    return kPrefix + QString::fromLatin1(sealed.toBase64());
}

QString unprotect(const QString &stored, const QString &accountName)
{
    // Values without the prefix are clear text and come back unchanged.
    if (!isProtected(stored))
        return stored;
    const QString mend = QStringLiteral(" Enter the password again on the account's Mail Server screen.");
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    const int overhead = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Too short to hold a nonce and MAC; checked before the key is fetched, so damage is reported
    // even when the key is missing.
    if (sealed.size() < overhead)
        fail(storedPasswordOf(accountName) + QStringLiteral(" is damaged.") + mend);
    const QByteArray k = currentKey();
    if (k.isEmpty())
        fail(storedPasswordOf(accountName) + QStringLiteral(" cannot be opened: the password key is missing (")
             + keyPlace(configuredStore()) + QStringLiteral("). Put the key back."));
    // The plain text is what remains after the overhead; the part opened starts after the nonce
    // and includes the MAC.
    QByteArray plain(sealed.size() - overhead, '\0');
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    // Opening fails both when the key is not the one that sealed the value and when the bytes were
    // changed; both give the same sentence.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char *>(k.constData()))
        != 0)
        fail(storedPasswordOf(accountName) + QStringLiteral(" cannot be opened with this user's password key.")
             + mend);
    return QString::fromUtf8(plain);
}

} // namespace PasswordProtection
