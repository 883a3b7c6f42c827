// How long a synchronous cue holds the caller: plays each file named on the
// command line through the real sound device, one after the other, and
// prints how long each call took. Run it with PULSE_SERVER pointing at the
// server to measure against (docs/PERFORMANCE.md, section 9).
//
//   bench/sync_cue FILE...

#include "platform/sound.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    for (const QString &file : QCoreApplication::arguments().mid(1)) {
        QElapsedTimer clock;
        clock.start();
        zentavo::PlaySoundCue(file, zentavo::SoundMode::Synchronous);
        std::printf("%s %lld ms\n", qPrintable(file), clock.elapsed());
    }
    return 0;
}
