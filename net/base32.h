#pragma once

// Base32 as RFC 4648 has it, without padding: what onion addresses, tor's
// client keys and invitations are written in.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace zentavo {

// Upper case when written.
QByteArray Base32(QByteArrayView bytes);
// Either case when read; nothing for a character outside the alphabet, or
// bits left over at the end that are not zero.
std::optional<QByteArray> FromBase32(QByteArrayView text);

} // namespace zentavo
