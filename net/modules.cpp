/*
 * Finds, opens and remembers the program's modules. The first request for a name searches the
 * folders in order and stores the outcome, success or failure, in a map; later requests are
 * answered from there. One mutex guards the map and is held while a module loads, so two threads
 * cannot open the same one twice.
 */
#include "net/modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zentavo {

namespace {

struct Opened {
    // Destroying a QLibrary does not unload it, so functions handed out stay valid.
    std::unique_ptr<QLibrary> library; // null: it could not be opened
    QString file;
};

std::mutex s_mutex;
std::map<std::string, Opened> s_modules; // by name, once looked for

QStringList folders()
{
    QStringList found;
    if (const QString named = qEnvironmentVariable("ZENTAVO_MODULE_DIR"); !named.isEmpty())
        found << named;
    // The program's folder is known only once the application object exists. As a failed search is
    // remembered, a module that lies there must not be asked for earlier.
    if (QCoreApplication::instance()) {
        const QString program = QCoreApplication::applicationDirPath();
        found << program
              << QDir::cleanPath(program + QLatin1Char('/')
                                 + QStringLiteral(ZENTAVO_MODULES_FROM_PROGRAM));
    }
    return found;
}

Opened open(const char *name)
{
    const QString file = QStringLiteral("zentavo-%1.so").arg(QLatin1String(name));
    for (const QString &folder : folders()) {
        const QFileInfo candidate(QDir(folder), file);
        if (!candidate.isFile())
            continue;
        auto library = std::make_unique<QLibrary>(candidate.absoluteFilePath());
        if (library->load())
            return {std::move(library), candidate.absoluteFilePath()};
        qWarning("zentavo: %s: %s", qUtf8Printable(candidate.absoluteFilePath()),
                 qUtf8Printable(library->errorString()));
        // A file that is there but does not load ends the search; later folders are not tried.
        return {};
    }
    qWarning("zentavo: no module %s (looked in %s)", qUtf8Printable(file),
             qUtf8Printable(folders().join(QLatin1String(", "))));
    return {};
}

} // namespace

QFunctionPointer moduleEntry(const char *name, const char *entry)
{
    const std::lock_guard lock(s_mutex);
    auto known = s_modules.find(name);
    // Stored before the test for null, so a failure is neither searched for nor warned about
    // again.
    if (known == s_modules.end())
        known = s_modules.emplace(name, open(name)).first;
    if (!known->second.library)
        return nullptr;
    const QFunctionPointer function = known->second.library->resolve(entry);
    if (!function)
        qWarning("zentavo: %s has no %s", qUtf8Printable(known->second.file), entry);
    return function;
}

QString moduleFile(const char *name)
{
    const std::lock_guard lock(s_mutex);
    const auto known = s_modules.find(name);
    return known == s_modules.end() ? QString() : known->second.file;
}

} // namespace zentavo
