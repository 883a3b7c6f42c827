#include "platform/sound.h"

#include <QApplication>
#include <QAudioDevice>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSemaphore>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>

#include <memory>

namespace zentavo {

namespace {

// Plays one sound at a time, on the playback thread. A new cue cuts off the
// sound still playing, as a one-call wave player does.
class Player : public QObject {
public:
    // `ended`, when given, is released once this sound has ended, has failed
    // to load or has been cut off.
    void play(const QString &path, std::shared_ptr<QSemaphore> ended)
    {
        stop();
        m_ended = std::move(ended);
        auto *effect = new QSoundEffect(this);
        m_effect = effect;
        connect(effect, &QSoundEffect::statusChanged, this, [this, effect] {
            if (effect->status() == QSoundEffect::Ready)
                effect->play();
            else if (effect->status() == QSoundEffect::Error)
                stop();
        });
        connect(effect, &QSoundEffect::playingChanged, this, [this, effect] {
            if (!effect->isPlaying())
                stop();
        });
        effect->setSource(QUrl::fromLocalFile(path));
    }

    // Ends playback for good and then the thread's event loop. The sounds go
    // first, while the loop still runs: each hands its audio sink to
    // deleteLater() on the way out, and the loop must deliver that before it
    // stops.
    void shutDown()
    {
        stop();
        qDeleteAll(findChildren<QSoundEffect *>(Qt::FindDirectChildrenOnly));
        QMetaObject::invokeMethod(this, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
    }

private:
    void stop()
    {
        if (m_effect) {
            m_effect->disconnect(this);
            m_effect->stop();
            m_effect->deleteLater(); // we may be inside one of its signals
            m_effect = nullptr;
        }
        if (m_ended) {
            m_ended->release();
            m_ended.reset();
        }
    }

    QSoundEffect *m_effect = nullptr;
    std::shared_ptr<QSemaphore> m_ended;
};

// The playback thread with its player, started by the first cue that has a
// device to play on and stopped while the application object is destroyed,
// before anything it plays through goes away.
class Playback {
public:
    static Player *player()
    {
        if (!s_playback) {
            s_playback = new Playback;
            qAddPostRoutine(&Playback::shutDown);
        }
        return s_playback->m_player;
    }

private:
    Playback()
        : m_player(new Player)
    {
        m_thread.setObjectName(QStringLiteral("zentavo sound"));
        m_player->moveToThread(&m_thread);
        // Deleted on its own thread once that thread's loop has ended.
        QObject::connect(&m_thread, &QThread::finished, m_player, &QObject::deleteLater);
        m_thread.start();
    }

    ~Playback()
    {
        QMetaObject::invokeMethod(m_player, &Player::shutDown, Qt::QueuedConnection);
        m_thread.wait();
    }

    static void shutDown()
    {
        delete s_playback;
        s_playback = nullptr;
    }

    static inline Playback *s_playback = nullptr;

    QThread m_thread;
    Player *m_player;
};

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
    // Without an output a sound effect would claim to play and never end.
    if (QMediaDevices::defaultAudioOutput().isNull())
        return;

    Player *player = Playback::player();
    const QString path = file.absoluteFilePath();
    std::shared_ptr<QSemaphore> ended;
    if (mode == SoundMode::Synchronous)
        ended = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(player, [player, path, ended] { player->play(path, ended); },
                              Qt::QueuedConnection);
    // Blocks this thread, its event loop included, until the sound has ended.
    if (ended)
        ended->tryAcquire(1, SynchronousLimitMs);
}

void SystemSoundDevice::beep()
{
    QApplication::beep();
}

void PlaySoundCue(const QString &fileName, SoundMode mode)
{
    device().play(fileName, mode);
}

void SetSoundDevice(SoundDevice *device)
{
    s_installed = device;
}

} // namespace zentavo
