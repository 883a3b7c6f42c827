/*
 * Makes and converts x25519 keys through libcrypto functions looked up at run time, and keeps
 * private keys in byte arrays that are overwritten before they are let go. crypto() loads the
 * library once and holds the function pointers; callers must see loaded() return true before using
 * one. NewClientKeyPair() and PublicKeyOf() both get the public half from publicOf(), and the
 * remaining functions turn keys and service ids into the text tor uses and back.
 */
#include "net/tor/keys.h"

#include <QLibrary>

#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace zentavo::tor {

namespace {

// OpenSSL's libcrypto, loaded the first time a key is needed: a game that
// never plays over Tor never loads it.
struct Crypto {
    decltype(&EVP_PKEY_CTX_new_id) newContext = nullptr;
    decltype(&EVP_PKEY_CTX_free) freeContext = nullptr;
    decltype(&EVP_PKEY_keygen_init) keygenInit = nullptr;
    decltype(&EVP_PKEY_keygen) keygen = nullptr;
    decltype(&EVP_PKEY_get_raw_private_key) rawPrivate = nullptr;
    decltype(&EVP_PKEY_get_raw_public_key) rawPublic = nullptr;
    decltype(&EVP_PKEY_new_raw_private_key) fromPrivate = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;

    // One missing function makes the whole library count as absent, so no caller has to test
    // single pointers.
    [[nodiscard]] bool loaded() const
    {
        return newContext && freeContext && keygenInit && keygen && rawPrivate && rawPublic
               && fromPrivate && freeKey;
    }
};

// A name the library lacks leaves a null pointer, which loaded() then reports.
template <typename Function>
void resolve(QLibrary &library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
}

const Crypto &crypto()
{
    // Filled once per process, a failure included: a library installed later is not noticed until
    // the game restarts. The pointers stay valid after `library` goes, because QLibrary's
    // destructor does not unload.
    static const Crypto loaded = [] {
        Crypto c;
        QLibrary library(QStringLiteral("crypto"), 3);
        if (!library.load())
            return c;
        resolve(library, "EVP_PKEY_CTX_new_id", c.newContext);
        resolve(library, "EVP_PKEY_CTX_free", c.freeContext);
        resolve(library, "EVP_PKEY_keygen_init", c.keygenInit);
        resolve(library, "EVP_PKEY_keygen", c.keygen);
        resolve(library, "EVP_PKEY_get_raw_private_key", c.rawPrivate);
        resolve(library, "EVP_PKEY_get_raw_public_key", c.rawPublic);
        resolve(library, "EVP_PKEY_new_raw_private_key", c.fromPrivate);
        resolve(library, "EVP_PKEY_free", c.freeKey);
        return c;
    }();
    return loaded;
}

// unique_ptr does not call this for a null key, and a key exists only once loaded() was true.
struct PkeyFree {
    void operator()(EVP_PKEY *key) const { crypto().freeKey(key); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX *context) const { crypto().freeContext(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// explicit_bzero is not optimised away as a plain memset before a release may be. data() detaches
// shared bytes, so on a shared array this would wipe a fresh copy; callers pass unshared ones.
void cleanse(QByteArray &bytes)
{
    ::explicit_bzero(bytes.data(), size_t(bytes.size()));
}

QByteArray publicOf(EVP_PKEY *key)
{
    QByteArray publicKey(KeySize, '\0');
    // In: the room in the buffer; out: the bytes written. Anything but 32 is refused.
    size_t size = size_t(KeySize);
    if (crypto().rawPublic(key, reinterpret_cast<unsigned char *>(publicKey.data()), &size) != 1
        || size != size_t(KeySize))
        return {};
    return publicKey;
}

} // namespace

SecretBytes &SecretBytes::operator=(const SecretBytes &other)
{
    if (this != &other) {
        wipe();
        m_bytes = other.m_bytes;
        // Takes a copy of its own, so that wiping either object leaves the other's key whole.
        m_bytes.detach();
    }
    return *this;
}

SecretBytes::SecretBytes(SecretBytes &&other) noexcept : m_bytes(std::move(other.m_bytes))
{
    other.m_bytes = QByteArray();
}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    if (this != &other) {
        // The old key is overwritten first; the move alone would drop it without wiping.
        wipe();
        m_bytes = std::move(other.m_bytes);
        other.m_bytes = QByteArray();
    }
    return *this;
}

void SecretBytes::wipe()
{
    // Bytes still shared with a copy (a command on its way to tor) are left
    // to it; the last holder of this object's own copy wipes them.
    if (!m_bytes.isEmpty() && m_bytes.isDetached())
        cleanse(m_bytes);
    m_bytes.clear();
}

std::optional<ClientKeyPair> NewClientKeyPair()
{
    const Crypto &c = crypto();
    if (!c.loaded())
        return std::nullopt;
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(c.newContext(EVP_PKEY_X25519, nullptr));
    EVP_PKEY *raw = nullptr;
    if (!context || c.keygenInit(context.get()) != 1 || c.keygen(context.get(), &raw) != 1)
        return std::nullopt;
    const Pkey key(raw);
    QByteArray privateKey(KeySize, '\0');
    size_t size = size_t(KeySize);
    if (c.rawPrivate(key.get(), reinterpret_cast<unsigned char *>(privateKey.data()), &size) != 1
        || size != size_t(KeySize))
        return std::nullopt;
    // SecretBytes detaches its copy from privateKey, so the local buffer can be wiped next without
    // harming the pair.
    ClientKeyPair pair{publicOf(key.get()), SecretBytes(privateKey)};
    cleanse(privateKey);
    if (pair.publicKey.isEmpty())
        return std::nullopt;
    return pair;
}

QByteArray PublicKeyOf(const SecretBytes &privateKey)
{
    // The length is tested first, so a malformed key does not load the library.
    if (privateKey.bytes().size() != KeySize || !crypto().loaded())
        return {};
    const Pkey key(crypto().fromPrivate(
        EVP_PKEY_X25519, nullptr,
        reinterpret_cast<const unsigned char *>(privateKey.bytes().constData()), size_t(KeySize)));
    return key ? publicOf(key.get()) : QByteArray();
}

QByteArray ClientAuthV3(const QByteArray &publicKey)
{
    return Base32(publicKey);
}

SecretBytes ClientAuthPrivate(const SecretBytes &privateKey)
{
    // 32 bytes make 44 base64 characters, 51 with the prefix. This working text holds the key too
    // and is wiped once `secret` has its own copy.
    QByteArray text = "x25519:" + privateKey.bytes().toBase64();
    SecretBytes secret(text);
    cleanse(text);
    return secret;
}

std::optional<QByteArray> ServiceIdBytes(QByteArrayView serviceId)
{
    // 56 characters of 5 bits are 280 bits, exactly the 35 bytes asked for below.
    if (serviceId.size() != ServiceIdLength)
        return std::nullopt;
    std::optional<QByteArray> bytes = FromBase32(serviceId);
    // The last byte is the version: 3.
    if (!bytes || bytes->size() != ServiceIdSize || bytes->back() != 3)
        return std::nullopt;
    return bytes;
}

QByteArray ServiceIdText(const QByteArray &bytes)
{
    return Base32(bytes).toLower();
}

} // namespace zentavo::tor
