/*
 * Both directions push bits through a small integer, most significant first, and take out a group
 * as soon as enough are held.
 */
#include "net/base32.h"

namespace zentavo {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

} // namespace

QByteArray Base32(QByteArrayView bytes)
{
    QByteArray text;
    text.reserve((bytes.size() * 8 + 4) / 5);
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            text.append(Alphabet[(buffer >> bits) & 31]);
        }
    }
    // Zeros fill the last group on the right: the byte 0xFF leaves 111 after its first five bits,
    // so it is written "74".
    if (bits > 0)
        text.append(Alphabet[(buffer << (5 - bits)) & 31]);
    return text;
}

std::optional<QByteArray> FromBase32(QByteArrayView text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 5 / 8);
    quint32 buffer = 0;
    int bits = 0;
    for (const char c : text) {
        quint32 value = 0;
        if (c >= 'A' && c <= 'Z')
            value = quint32(c - 'A');
        else if (c >= 'a' && c <= 'z')
            value = quint32(c - 'a');
        else if (c >= '2' && c <= '7')
            value = quint32(c - '2' + 26);
        else
            return std::nullopt;
        buffer = ((buffer << 5) | value) & 0xffff;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.append(char((buffer >> bits) & 0xff));
        }
    }
    // Five or more bits left mean a last character that completed no byte, as in a text of one,
    // three or six characters.
    if (bits >= 5 || (buffer & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return bytes;
}

} // namespace zentavo
