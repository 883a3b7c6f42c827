#pragma once

// The keys of an onion service's client authorization: a fresh x25519 key
// pair for each hosting, and the encodings tor's control port takes them in.
// The private key is a secret: it is wiped when it goes, and never written
// out except into the invitation and the guest's own tor.

#include "net/base32.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zentavo::tor {

inline constexpr qsizetype KeySize = 32;

using zentavo::Base32;
using zentavo::FromBase32;

// A byte array that wipes its bytes when it goes.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(QByteArray bytes) : m_bytes(std::move(bytes)) { m_bytes.detach(); }
    SecretBytes(const SecretBytes &other) : m_bytes(other.m_bytes) { m_bytes.detach(); }
    SecretBytes &operator=(const SecretBytes &other);
    SecretBytes(SecretBytes &&other) noexcept;
    SecretBytes &operator=(SecretBytes &&other) noexcept;
    ~SecretBytes() { wipe(); }

    [[nodiscard]] const QByteArray &bytes() const { return m_bytes; }
    [[nodiscard]] bool isEmpty() const { return m_bytes.isEmpty(); }
    void wipe();
    friend bool operator==(const SecretBytes &a, const SecretBytes &b)
    {
        return a.m_bytes == b.m_bytes;
    }

private:
    QByteArray m_bytes;
};

struct ClientKeyPair {
    QByteArray publicKey;   // 32 bytes
    SecretBytes privateKey; // 32 bytes
};

// A fresh key pair from the system's random source; nullopt if the crypto
// library refused (it never should).
std::optional<ClientKeyPair> NewClientKeyPair();

// The public key of a private key; empty when it is not one.
QByteArray PublicKeyOf(const SecretBytes &privateKey);

// What ADD_ONION's ClientAuthV3 takes: the public key in base32.
QByteArray ClientAuthV3(const QByteArray &publicKey);
// What ONION_CLIENT_AUTH_ADD takes: "x25519:" and the private key in base64.
SecretBytes ClientAuthPrivate(const SecretBytes &privateKey);

// A v3 onion service's id ("56 base32 characters", no ".onion"), and its 35
// bytes (public key, checksum, version): nullopt when the text is not one.
std::optional<QByteArray> ServiceIdBytes(QByteArrayView serviceId);
QByteArray ServiceIdText(const QByteArray &bytes);
inline constexpr qsizetype ServiceIdSize = 35;
inline constexpr qsizetype ServiceIdLength = 56;

} // namespace zentavo::tor
