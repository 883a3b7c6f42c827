// Writes the game's six sound cues as wave files (22050 Hz, 16-bit mono PCM)
// into the directory named by its one argument. The sounds are synthesised
// from fixed notes, so every run writes the same bytes.
//
//   make_sounds <output directory>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int SampleRate = 22050;

// Notes, in Hz.
constexpr double A2 = 110.00;
constexpr double E4 = 329.63, F4 = 349.23, Fs4 = 369.99, G4 = 392.00;
constexpr double C5 = 523.25, E5 = 659.26, G5 = 783.99, A5 = 880.00, C6 = 1046.50;

// How loud a note is over its course: `t` seconds into a note `length` long.
using Envelope = double (*)(double t, double length);

// Rises in 5 ms, holds, and falls over the last 40 ms: a steady tone.
double held(double t, double length)
{
    return std::min({1.0, t / 0.005, (length - t) / 0.040});
}

// Struck and dying away, like a bell or a plucked string.
double struck(double t, double length)
{
    return std::min({1.0, t / 0.003, (length - t) / 0.010}) * std::exp(-4.0 * t / length);
}

// Opens and closes once: the "wah" of a muted horn.
double wah(double t, double length)
{
    const double s = std::sin(std::numbers::pi * t / length);
    return s * s;
}

struct Voice {
    Envelope envelope;
    std::vector<double> harmonics; // weight of the 1st, 2nd, ... partial
    double volume;
    // The upper partials follow the envelope, so the tone brightens as it swells.
    bool brightens = false;
};

class Track {
public:
    // Appends a note that glides from `fromHz` to `toHz`. The phase carries
    // on from note to note, so joins do not click.
    void note(double fromHz, double toHz, double seconds, const Voice &voice)
    {
        const int count = static_cast<int>(seconds * SampleRate);
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / SampleRate;
            const double hz = fromHz + (toHz - fromHz) * t / seconds;
            m_phase = std::fmod(m_phase + 2.0 * std::numbers::pi * hz / SampleRate,
                                2.0 * std::numbers::pi);
            const double level = std::max(0.0, voice.envelope(t, seconds));
            double value = 0.0;
            double brightness = 1.0;
            for (std::size_t k = 0; k < voice.harmonics.size(); ++k) {
                value += voice.harmonics[k] * brightness * std::sin(double(k + 1) * m_phase);
                if (voice.brightens)
                    brightness *= level;
            }
            m_samples.push_back(voice.volume * level * value);
        }
    }

    void note(double hz, double seconds, const Voice &voice) { note(hz, hz, seconds, voice); }

    [[nodiscard]] std::vector<std::int16_t> pcm() const
    {
        std::vector<std::int16_t> out;
        out.reserve(m_samples.size());
        for (const double sample : m_samples)
            out.push_back(
                static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0, 1.0) * 32767.0)));
        return out;
    }

private:
    std::vector<double> m_samples;
    double m_phase = 0.0;
};

std::vector<std::int16_t> errorBuzz()
{
    // A square-ish low tone: odd partials only.
    const Voice buzz{held, {1.0, 0.0, 1.0 / 3, 0.0, 1.0 / 5, 0.0, 1.0 / 7, 0.0, 1.0 / 9}, 0.45};
    Track track;
    track.note(A2, 0.30, buzz);
    return track.pcm();
}

std::vector<std::int16_t> click()
{
    const Voice tick{struck, {1.0, 0.5}, 0.6};
    Track track;
    track.note(1800.0, 0.035, tick);
    return track.pcm();
}

std::vector<std::int16_t> chime(double first, double second)
{
    const Voice bell{struck, {1.0, 0.3, 0.1}, 0.5};
    Track track;
    track.note(first, 0.14, bell);
    track.note(second, 0.24, bell);
    return track.pcm();
}

std::vector<std::int16_t> arpeggio()
{
    const Voice bright{struck, {1.0, 0.35, 0.2, 0.1}, 0.45};
    Track track;
    for (const double hz : {C5, E5, G5})
        track.note(hz, 0.10, bright);
    track.note(C6, 0.28, bright);
    return track.pcm();
}

std::vector<std::int16_t> wahWah()
{
    const Voice horn{wah, {1.0, 0.6, 0.45, 0.3, 0.2}, 0.4, true};
    Track track;
    track.note(G4, 0.17, horn);
    track.note(Fs4, 0.17, horn);
    track.note(F4, 0.17, horn);
    track.note(E4, E4 * 0.94, 0.40, horn); // the last one sags
    return track.pcm();
}

void putLittleEndian(std::string &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>(value & 0xFFu));
        value >>= 8;
    }
}

// A RIFF/WAVE file with one "fmt " chunk for 16-bit mono PCM and one "data" chunk.
std::string waveFile(const std::vector<std::int16_t> &samples)
{
    constexpr std::uint32_t bytesPerSample = 2;
    const auto dataBytes = static_cast<std::uint32_t>(samples.size()) * bytesPerSample;
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    putLittleEndian(out, 36 + dataBytes, 4);
    out += "WAVE";
    out += "fmt ";
    putLittleEndian(out, 16, 4); // chunk size
    putLittleEndian(out, 1, 2);  // PCM
    putLittleEndian(out, 1, 2);  // mono
    putLittleEndian(out, SampleRate, 4);
    putLittleEndian(out, SampleRate * bytesPerSample, 4); // bytes per second
    putLittleEndian(out, bytesPerSample, 2);              // block alignment
    putLittleEndian(out, 16, 2);                          // bits per sample
    out += "data";
    putLittleEndian(out, dataBytes, 4);
    for (const std::int16_t sample : samples)
        putLittleEndian(out, static_cast<std::uint16_t>(sample), 2);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds <output directory>\n");
        return 2;
    }
    const std::filesystem::path directory = argv[1];

    struct Cue {
        const char *name;
        std::vector<std::int16_t> samples;
    };
    const std::array cues{
        Cue{"Error.wav", errorBuzz()},        Cue{"Click.wav", click()},
        Cue{"Connection.wav", chime(E5, A5)}, Cue{"Disconnect.wav", chime(A5, E5)},
        Cue{"IFeelGood.wav", arpeggio()},     Cue{"holyshit.wav", wahWah()},
    };
    for (const Cue &cue : cues) {
        const std::string bytes = waveFile(cue.samples);
        std::ofstream file(directory / cue.name, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file.flush()) {
            std::fprintf(stderr, "make_sounds: cannot write %s\n", (directory / cue.name).c_str());
            return 1;
        }
    }
    return 0;
}
