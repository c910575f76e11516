/*
 * Keeps a test process away from the real user's files and keyring by pointing HOME and the XDG
 * variables at temporary folders, and provides checks tests use around that. isolate builds one
 * temporary root for the whole process. FreshDataHome swaps XDG_DATA_HOME for the lifetime of one
 * object. The keyring check reads the session bus variables, and the settings check reads the
 * program's QSettings file.
 */
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace TestEnv {

static QTemporaryDir *temporaryHome = nullptr;

void isolate()
{
    // Repeat calls keep the first root. The QTemporaryDir is never deleted here, so its folder
    // stays for the rest of the process.
    if (temporaryHome)
        return;
    temporaryHome = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quillmate-test-XXXXXX"));
    const QString root = temporaryHome->path();
    const struct
    {
        const char *variable;
        const char *folder;
    } places[] = {
        { "HOME", "home" },
        { "XDG_DATA_HOME", "home/.local/share" },
        { "XDG_CONFIG_HOME", "home/.config" },
        { "XDG_CACHE_HOME", "home/.cache" },
        { "XDG_RUNTIME_DIR", "runtime" },
    };
    for (const auto &place : places) {
        // Each variable gets its own folder under the root, e.g. XDG_CONFIG_HOME becomes
        // <root>/home/.config, inside the new HOME.
        const QString path = root + QLatin1Char('/') + QLatin1String(place.folder);
        QDir().mkpath(path);
        qputenv(place.variable, QFile::encodeName(path));
    }
    // Qt refuses a runtime directory that others can read.
    QFile::setPermissions(
        root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString home()
{
    return temporaryHome ? temporaryHome->path() + QStringLiteral("/home") : QString();
}

QString throwawayKeyringMissing()
{
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus.isEmpty())
        return QStringLiteral(
            "No D-Bus session bus: run the tests through scripts/with-keyring for a keyring.");
    // Only a bus address equal to QUILLMATE_TEST_KEYRING_BUS counts as the throwaway one.
    if (bus != qgetenv("QUILLMATE_TEST_KEYRING_BUS"))
        return QStringLiteral("The session bus is not the throwaway one of scripts/with-keyring; "
                              "the keyring on it stays untouched.");
    return QString();
}

bool settingsFileMentions(const QString &text)
{
    const QSettings store(QStringLiteral("Larkspire"), QStringLiteral("Quillmate"));
    for (const QString &name : store.allKeys()) {
        // Whole values are compared first; the raw file bytes are then searched, which also finds
        // the text inside a longer value or a key.
        if (store.value(name).toString() == text)
            return true;
    }
    QFile file(store.fileName());
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8());
}

} // namespace TestEnv

QStringList errorsOf(const QSignalSpy &spy)
{
    QStringList errors;
    // Signals with no arguments would have no first element, so the spy is expected to watch a
    // signal that carries its message first.
    for (const QList<QVariant> &arguments : spy)
        errors.append(arguments.at(0).toString());
    return errors;
}

TestEnv::FreshDataHome::FreshDataHome()
    : dir(std::make_unique<QTemporaryDir>())
    , original(qgetenv("XDG_DATA_HOME"))
{
    // A temporary folder that failed leaves XDG_DATA_HOME as it was, and isValid reports false.
    if (dir->isValid())
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir->path()));
}

TestEnv::FreshDataHome::~FreshDataHome()
{
    qputenv("XDG_DATA_HOME", original);
}

bool TestEnv::FreshDataHome::isValid() const
{
    return dir->isValid();
}

QString TestEnv::FreshDataHome::path() const
{
    return dir->path();
}
