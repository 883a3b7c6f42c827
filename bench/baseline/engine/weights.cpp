/*
 * Packs sets of evaluation weights into a compact byte stream and unpacks them again. Encoding
 * writes a 12-byte header, then turns each weight into a difference from the set before, which the
 * number writer stores in as few bytes as it needs. Decoding reverses this in two passes, first
 * the differences, then the running sums, and gives back an empty vector on any mismatch. The
 * engine's lookup decodes the built-in bytes once and then hands out pointers into that one table.
 */
#include "engine/weights.h"

#include "engine/patterns.h"

#include <cstring>

// engine/weights.bin, as weights.S puts it into the program.
extern "C" const std::uint8_t zentavo_engine_weights[];
extern "C" const std::uint64_t zentavo_engine_weights_size;

namespace zentavo::engine {
namespace {

constexpr char Magic[4] = {'Z', 'T', 'W', '1'};

// Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes AC 02.
void putNumber(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// Leaves `at` just past the bytes it read. Fails when the file ends inside a number or a fifth
// byte still announces another.
bool getNumber(std::span<const std::uint8_t> file, std::size_t &at, std::uint32_t &value)
{
    value = 0;
    for (int shift = 0; shift < 32; shift += 7) {
        if (at >= file.size())
            return false;
        const std::uint8_t byte = file[at++];
        value |= std::uint32_t{byte & 0x7fu} << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

void putLittle(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The caller makes sure that four bytes exist from `at` on.
std::uint32_t getLittle(std::span<const std::uint8_t> file, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t{file[at + static_cast<std::size_t>(i)]} << (8 * i);
    return value;
}

} // namespace

std::vector<std::uint8_t> encodeWeights(const std::vector<std::int16_t> &weights, int sets,
                                        int perSet)
{
    std::vector<std::uint8_t> out(std::begin(Magic), std::end(Magic));
    putLittle(out, static_cast<std::uint32_t>(sets));
    putLittle(out, static_cast<std::uint32_t>(perSet));
    const auto stride = static_cast<std::size_t>(perSet);
    const auto difference = [&](std::size_t i) {
        return i < stride ? int{weights[i]} : weights[i] - weights[i - stride];
    };
    for (std::size_t i = 0; i < weights.size();) {
        const int value = difference(i);
        if (value == 0) {
            // A run may cross from one set into the next, since only the differences count.
            std::size_t run = 0;
            while (i < weights.size() && difference(i) == 0) {
                ++run;
                ++i;
            }
            putNumber(out, 0);
            putNumber(out, static_cast<std::uint32_t>(run));
            continue;
        }
        // 3 becomes 6 and -3 becomes 5; no nonzero difference gives 0, which stays free to mark a
        // run.
        putNumber(out, value > 0 ? 2u * static_cast<std::uint32_t>(value)
                                 : 2u * static_cast<std::uint32_t>(-value) - 1u);
        ++i;
    }
    return out;
}

std::vector<std::int16_t> decodeWeights(std::span<const std::uint8_t> file, int sets, int perSet)
{
    const auto total = static_cast<std::size_t>(sets) * static_cast<std::size_t>(perSet);
    if (file.size() < 12 || std::memcmp(file.data(), Magic, 4) != 0
        || getLittle(file, 4) != static_cast<std::uint32_t>(sets)
        || getLittle(file, 8) != static_cast<std::uint32_t>(perSet))
        return {};
    std::vector<int> values;
    values.reserve(total);
    std::size_t at = 12;
    while (at < file.size()) {
        std::uint32_t number = 0;
        if (!getNumber(file, at, number))
            return {};
        if (number == 0) {
            std::uint32_t run = 0;
            // Neither branch lets values grow past total, so the subtraction cannot wrap.
            if (!getNumber(file, at, run) || run > total - values.size())
                return {};
            values.insert(values.end(), run, 0);
            continue;
        }
        // Two 16-bit weights differ by at most 65535, coded as 0x1fffe at the most.
        if (number > 0x1ffff || values.size() == total)
            return {};
        values.push_back((number & 1) ? -static_cast<int>((number + 1) / 2)
                                      : static_cast<int>(number / 2));
    }
    if (values.size() != total)
        return {};
    // Each set after the first from its differences.
    std::vector<std::int16_t> weights(total);
    const auto stride = static_cast<std::size_t>(perSet);
    // Ascending order matters: weights[i - stride] must be rebuilt already. With two weights a
    // set, 5 -1 3 0 becomes 5 -1 8 -1.
    for (std::size_t i = 0; i < total; ++i) {
        const int value = values[i] + (i < stride ? 0 : weights[i - stride]);
        if (value < -32767 || value > 32767)
            return {};
        weights[i] = static_cast<std::int16_t>(value);
    }
    return weights;
}

const std::int16_t *weightSet(int empties)
{
    // Decoded once, on first use: a few milliseconds.
    static const std::vector<std::int16_t> weights = [] {
        auto decoded = decodeWeights(
            {zentavo_engine_weights, static_cast<std::size_t>(zentavo_engine_weights_size)},
            WeightSets, patterns::WeightsPerSet);
        // Zeros at full size keep the pointer returned below inside the table.
        if (decoded.empty())
            decoded.assign(static_cast<std::size_t>(WeightSets * patterns::WeightsPerSet), 0);
        return decoded;
    }();
    // For 23 empties, set 4 is chosen: (23 - 1) / 5.
    return weights.data()
           + static_cast<std::ptrdiff_t>(weightSetOf(empties)) * patterns::WeightsPerSet;
}

} // namespace zentavo::engine
