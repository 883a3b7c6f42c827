#pragma once

#include <QString>

namespace zentavo {

enum class SoundMode {
    Synchronous,  // returns when the sound has ended; nothing else runs meanwhile
    Asynchronous, // returns at once, the sound plays on
};

// Plays a wave file named relative to the working directory or, when it is
// not there, to the installed program's sounds folder (../share/zentavo/sounds
// from the executable). Never fails and never hangs: a file found in neither
// place gives the desktop's default beep; a file that is there but holds no
// sound it can read is silent, and so is every cue without a sound server.
// One sound plays at a time: a cue stops the one still playing from an
// earlier asynchronous cue.
void PlaySoundCue(const QString &fileName, SoundMode mode);

// The sound switch: while muted every cue is left out and returns at once,
// synchronous ones included.
void SetSoundMuted(bool muted);
[[nodiscard]] bool SoundMuted();

// Where cues go. The program plays through the real device; tests install a
// stand-in that records them.
class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    virtual void play(const QString &fileName, SoundMode mode) = 0;
};

// The real device: plays through the desktop's sound server (PulseAudio, or
// PipeWire's PulseAudio service). A synchronous cue holds the calling (GUI)
// thread without running its event loop until the server has played the
// sound, for at most the file's own length and SynchronousMarginMs even if
// the server never reports the end, and never for more than
// SynchronousLimitMs, whatever length the file claims (or when it cannot be
// read): the rest of a longer sound plays on without holding the caller.
// A file is read as it plays, never more than SynchronousLimitMs of sound
// ahead of what is heard. Playback runs on a thread of its own that stops
// when the application object is destroyed.
//
// Without a server a cue is silent and returns at once; so it is, after
// half a second, with a server that takes the connection and does not
// answer. Either answer is kept for ServerRetryMs, during which cues do not
// look for a server again; the first cue after that does, so a server that
// starts later is used. A cue never starts a server.
class SystemSoundDevice : public SoundDevice {
public:
    static constexpr int SynchronousLimitMs = 3'000;
    static constexpr int SynchronousMarginMs = 1'000;
    static constexpr int ServerRetryMs = 2'000;

    void play(const QString &fileName, SoundMode mode) override;

protected:
    // The desktop's default beep, for a file that is not there.
    virtual void beep();
};

// Installs `device` for every cue from now on; null restores the real one.
// The caller keeps ownership.
void SetSoundDevice(SoundDevice *device);

} // namespace zentavo
