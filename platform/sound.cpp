#include "platform/sound.h"

#include "net/modules.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace zentavo {

namespace {

// A relative name is looked up in the working directory first, then among
// the sounds installed with the program: share/zentavo/sounds beside its bin
// folder, found from where the program runs so that a moved prefix still works.
QFileInfo findSound(const QString &fileName)
{
    QFileInfo file(fileName);
    if (file.isFile() || fileName.isEmpty() || file.isAbsolute() || !QCoreApplication::instance())
        return file;
    const QDir installed(QDir::cleanPath(QCoreApplication::applicationDirPath()
                                         + QStringLiteral("/../share/zentavo/sounds")));
    const QFileInfo beside(installed, fileName);
    return beside.isFile() ? beside : file;
}

// zentavo_sound_play() in the sound module (platform/pulsesound.cpp).
using PlayEntry = void(const char *path, const char *client, const char *name, bool synchronous);

SoundDevice *s_installed = nullptr;

SoundDevice &device()
{
    static SystemSoundDevice system;
    return s_installed ? *s_installed : system;
}

} // namespace

void SystemSoundDevice::play(const QString &fileName, SoundMode mode)
{
    const QFileInfo file = findSound(fileName);
    if (!file.isFile()) {
        beep();
        return;
    }
    QByteArray client = QCoreApplication::applicationName().toUtf8();
    if (client.isEmpty())
        client = QByteArrayLiteral("Qt");
    // The sound server's libraries are opened with the first cue; without
    // them every cue is silent, as without a server.
    static const auto play = moduleFunction<PlayEntry>("sound", "zentavo_sound_play");
    if (play)
        play(QFile::encodeName(file.absoluteFilePath()).constData(), client.constData(),
             file.fileName().toUtf8().constData(), mode == SoundMode::Synchronous);
}

void SystemSoundDevice::beep()
{
    QApplication::beep();
}

namespace {
std::atomic<bool> s_muted{false};
} // namespace

void PlaySoundCue(const QString &fileName, SoundMode mode)
{
    if (s_muted.load(std::memory_order_relaxed))
        return;
    device().play(fileName, mode);
}

void SetSoundMuted(bool muted)
{
    s_muted.store(muted, std::memory_order_relaxed);
}

bool SoundMuted()
{
    return s_muted.load(std::memory_order_relaxed);
}

void SetSoundDevice(SoundDevice *device)
{
    s_installed = device;
}

} // namespace zentavo
