#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace TestEnv {

static QTemporaryDir *temporaryHome = nullptr;

void isolate()
{
    if (temporaryHome)
        return;
    temporaryHome = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quillmate-test-XXXXXX"));
    const QString root = temporaryHome->path();
    const struct {
        const char *variable;
        const char *folder;
    } places[] = {
        {"HOME", "home"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto &place : places) {
        const QString path = root + QLatin1Char('/') + QLatin1String(place.folder);
        QDir().mkpath(path);
        qputenv(place.variable, QFile::encodeName(path));
    }
    // Qt refuses a runtime directory that others can read.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString home()
{
    return temporaryHome ? temporaryHome->path() + QStringLiteral("/home") : QString();
}

} // namespace TestEnv
