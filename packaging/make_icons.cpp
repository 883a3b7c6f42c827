// Writes the application icon into a hicolor icon theme folder:
//
//     make_icons <theme folder> <icon name> <size>...
//
// makes <theme folder>/<size>x<size>/apps/<icon name>.png for each size.

#include "ui/icon.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

namespace {

// The icon is pixel art. At a whole multiple of its own size every pixel
// becomes a square block of one colour, so it stays crisp; any other size is
// scaled smoothly.
QImage iconAt(const QImage &icon, int size)
{
    const QImage argb = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool blocks = size % icon.width() == 0 && size % icon.height() == 0;
    return argb.scaled(size, size, Qt::IgnoreAspectRatio,
                       blocks ? Qt::FastTransformation : Qt::SmoothTransformation);
}

int fail(const char *what, const char *detail)
{
    std::fprintf(stderr, "make_icons: %s%s\n", what, detail);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4)
        return fail("usage: make_icons <theme folder> <icon name> <size>...", "");

    const QString theme = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QImage icon = zentavo::MainIconImage();
    for (int i = 3; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size < 1 || size > 1024)
            return fail("not an icon size: ", argv[i]);

        const QString folder = theme + QStringLiteral("/%1x%1/apps").arg(size);
        const QString path = folder + u'/' + name + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !iconAt(icon, size).save(path, "PNG"))
            return fail("cannot write ", qPrintable(path));
    }
    return 0;
}
