/*
 * Runs a throwaway WordPress site for end-to-end tests by calling the scripts/wordpress-sandbox
 * script with start, stop and status, and sends REST requests to it with the credentials the
 * script writes. start() checks the temporary directory and the script, arms a watcher, runs the
 * script, then reads site.env; only after that does it create the network manager that request()
 * needs. The watcher waits on a flock held by this process, so that if this process dies the site
 * is stopped and the temporary directory removed. The destructor either stops the site and ends
 * the watcher, or keeps the files and releases the lock so the watcher cleans up. lastError holds
 * the text of the latest failure.
 */
#include "wordpresssandbox.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QUrl>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Upper bounds of the script's commands and of one request, in milliseconds. The script bounds
// its own waits well within these.
constexpr int startLimitMs = 240 * 1000;
// Also the grace period runScript allows after sending TERM before it sends KILL.
constexpr int stopLimitMs = 90 * 1000;
constexpr int statusLimitMs = 30 * 1000;
constexpr int requestLimitMs = 60 * 1000;

// A value of site.env, which the script writes as one single-quoted shell word per line.
QString unquoted(QString value)
{
    // The outer quotes are stripped only when both are present. Each '\'' sequence then becomes
    // one quote, so the line value 'it'\''s' first becomes it'\''s and then it's.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\''))
        && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2);
    return value.replace(QLatin1String("'\\''"), QLatin1String("'"));
}

} // namespace

// QTemporaryDir replaces the XXXXXX with random characters and creates the directory now; it
// removes the directory on destruction unless autoRemove is turned off.
WordPressSandbox::WordPressSandbox()
    : root(QDir::tempPath() + QStringLiteral("/quillmate-e2e-XXXXXX"))
{ }

WordPressSandbox::~WordPressSandbox()
{
    network.reset();
    if (!running) {
        endWatcher();
        return;
    }
    if (stop()) {
        endWatcher();
        return;
    }
    // The watcher tries once more when the lock goes, and removes the files afterwards.
    qWarning("%s", qPrintable(lastError));
    // The files are kept and the lock descriptor is closed without killing the watcher. Releasing
    // the flock lets the watcher run stop again and then delete the root directory.
    root.setAutoRemove(false);
    if (lockFd >= 0)
        ::close(lockFd);
}

QString WordPressSandbox::directory() const
{
    // The site lives one level below the root, so watcher.lock can sit beside it in the root.
    return root.filePath(QStringLiteral("site"));
}

QString WordPressSandbox::scriptPath()
{
    const QString relative = QStringLiteral("/scripts/wordpress-sandbox");
    const QString sourceDir = qEnvironmentVariable("QUILLMATE_SOURCE_DIR");
    // QUILLMATE_SOURCE_DIR takes precedence; the __FILE__ fallback works only while the source
    // tree is still where this file was compiled.
    QString path = sourceDir.isEmpty()
        // Run by hand, outside CTest: the script lies two levels above this file.
        ? QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../..") + relative
        : sourceDir + relative;
    path = QDir::cleanPath(path);
    // An empty result means no usable script; start() reports it as not found.
    return QFileInfo(path).isExecutable() ? path : QString();
}

bool WordPressSandbox::start()
{
    if (running)
        return true;
    lastError.clear();
    if (!root.isValid()) {
        lastError = QStringLiteral("cannot create a temporary directory: ") + root.errorString();
        return false;
    }
    if (scriptPath().isEmpty()) {
        lastError = QStringLiteral("scripts/wordpress-sandbox not found: set QUILLMATE_SOURCE_DIR "
                                   "to the source tree");
        return false;
    }
    // The watcher is armed before the script runs, so a site left half-started by a killed test
    // process is still stopped.
    if (!startWatcher())
        return false;

    QString output;
    const int exitCode = runScript({ QStringLiteral("start"), directory() }, startLimitMs, &output);
    if (exitCode != 0) {
        lastError = QStringLiteral("wordpress-sandbox start %1 failed (exit code %2):\n%3")
                        .arg(directory())
                        .arg(exitCode)
                        .arg(output);
        // The script ends what it started when it fails, but not when it was cut short.
        if (QFileInfo::exists(directory() + QStringLiteral("/.wordpress-sandbox")))
            runScript({ QStringLiteral("stop"), directory() }, stopLimitMs, nullptr);
        return false;
    }
    // running is set before the site.env check because stop() returns at once while running is
    // false, and the failure path below needs it to actually stop the site.
    running = true;
    if (!readSiteEnv()) {
        // stop() may overwrite lastError, so the reason is saved first.
        const QString reason = lastError;
        stop();
        lastError = reason + QStringLiteral("\nThe script said:\n") + output;
        return false;
    }
    // Created last: request() refuses with "the site is not running" while this is null.
    network = std::make_unique<QNetworkAccessManager>();
    return true;
}

bool WordPressSandbox::stop()
{
    if (!running)
        return true;
    // Cleared before the script runs, so a second call returns true at once, whatever this call
    // reports.
    running = false;
    QString output;
    const int stopCode = runScript({ QStringLiteral("stop"), directory() }, stopLimitMs, &output);
    // status exits with 3 when none of the site's processes is left.
    QString statusOutput;
    const int statusCode
        = runScript({ QStringLiteral("status"), directory() }, statusLimitMs, &statusOutput);
    // Success needs both results. For example, stop exiting 0 while status exits 0 (processes
    // still alive) counts as a failure, and both outputs go into lastError.
    if (stopCode == 0 && statusCode == 3)
        return true;
    lastError = QStringLiteral("wordpress-sandbox stop %1 (exit code %2) said:\n%3\nstatus (exit "
                               "code %4) said:\n%5")
                    .arg(directory())
                    .arg(stopCode)
                    .arg(output)
                    .arg(statusCode)
                    .arg(statusOutput);
    return false;
}

// The watcher is flock(1) waiting for a lock that this process holds until it ends, in
// whatever way: then it stops the site and removes the temporary directory. It is detached, so
// that whoever kills this process and its children (a test runner's time-out) does not take the
// watcher along.
bool WordPressSandbox::startWatcher()
{
    const QString lockPath = root.filePath(QStringLiteral("watcher.lock"));
    // O_CLOEXEC keeps the descriptor out of child processes such as the script, so only this
    // process holds the lock. LOCK_NB makes a lock already held elsewhere fail at once instead of
    // waiting.
    lockFd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0 || ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        lastError = QStringLiteral("cannot lock ") + lockPath;
        return false;
    }
    // With "watcher" as $0, $1 is the script, $2 the site directory and $3 the root. Stop runs
    // only if the marker exists, but the root is removed either way.
    const QString script = QStringLiteral(
        "[ -f \"$2/.wordpress-sandbox\" ] && \"$1\" stop \"$2\" >/dev/null 2>&1; rm -rf -- \"$3\"");
    if (!QProcess::startDetached(QStringLiteral("flock"),
            { lockPath, QStringLiteral("bash"), QStringLiteral("-c"), script,
                QStringLiteral("watcher"), scriptPath(), directory(), root.path() },
            QString(), &watcherPid)) {
        lastError = QStringLiteral("cannot start flock(1) to watch over the site");
        return false;
    }
    return true;
}

void WordPressSandbox::endWatcher()
{
    // Ended before the lock goes, or it would stop the site a second time.
    if (watcherPid > 0)
        ::kill(pid_t(watcherPid), SIGTERM);
    // Cleared so that a later call, such as the one from the destructor, neither signals a pid
    // that may have been reused nor closes the descriptor twice.
    watcherPid = 0;
    if (lockFd >= 0)
        ::close(lockFd);
    lockFd = -1;
}

bool WordPressSandbox::readSiteEnv()
{
    QFile file(directory() + QStringLiteral("/site.env"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        lastError = QStringLiteral("cannot read ") + file.fileName() + QStringLiteral(": ")
            + file.errorString();
        return false;
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // The line is split at the first '=', so a value may itself contain '='. Unknown names are
        // ignored, and a name that appears again overwrites the earlier value.
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString name = line.left(equals);
        const QString value = unquoted(line.mid(equals + 1));
        if (name == QLatin1String("WORDPRESS_URL"))
            siteUrl = value;
        else if (name == QLatin1String("WORDPRESS_USER"))
            siteUser = value;
        else if (name == QLatin1String("WORDPRESS_APP_PASSWORD"))
            appPassword = value;
    }
    if (siteUrl.isEmpty() || siteUser.isEmpty() || appPassword.isEmpty()) {
        lastError = file.fileName()
            + QStringLiteral(" lacks WORDPRESS_URL, WORDPRESS_USER or WORDPRESS_APP_PASSWORD");
        return false;
    }
    return true;
}

int WordPressSandbox::runScript(const QStringList &arguments, int timeoutMs, QString *output) const
{
    QProcess process;
    // Merged channels put the script's error messages into the same output that ends up in
    // lastError.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(scriptPath(), arguments);
    bool finished = process.waitForFinished(timeoutMs);
    // When the process failed to start, waitForFinished returns false but the state is NotRunning,
    // so nothing is signalled; the error text is added below instead.
    if (!finished && process.state() != QProcess::NotRunning) {
        // TERM lets the script's own clean-up run; KILL only if that hangs too.
        process.terminate();
        if (!process.waitForFinished(stopLimitMs)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    if (output) {
        *output = QString::fromLocal8Bit(process.readAll());
        if (!finished)
            *output += QStringLiteral("\n(%1 %2: %3)")
                           .arg(scriptPath(), arguments.join(QLatin1Char(' ')),
                               process.error() == QProcess::FailedToStart
                                   ? process.errorString()
                                   : QStringLiteral("ended after %1 s").arg(timeoutMs / 1000));
    }
    // -1 covers a time-out, a failure to start and a crash, so it cannot be confused with a real
    // exit code such as status's 3.
    if (!finished || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

WordPressSandbox::Reply WordPressSandbox::get(const QString &path) const
{
    return request(QByteArrayLiteral("GET"), path);
}

WordPressSandbox::Reply WordPressSandbox::post(const QString &path, const QJsonDocument &body) const
{
    return request(QByteArrayLiteral("POST"), path, body.toJson(QJsonDocument::Compact),
        QByteArrayLiteral("application/json"));
}

QMap<int, QString> WordPressSandbox::terms(const QString &taxonomy) const
{
    QMap<int, QString> names;
    // Only one page of up to 100 terms is read, so terms beyond the first hundred are absent from
    // the map.
    const QJsonArray list
        = get(QStringLiteral("wp/v2/%1?per_page=100&_fields=id,name").arg(taxonomy)).json().array();
    for (const QJsonValue &term : list)
        names.insert(term.toObject().value(QLatin1String("id")).toInt(),
            term.toObject().value(QLatin1String("name")).toString());
    return names;
}

QStringList WordPressSandbox::termNames(const QString &taxonomy, const QJsonValue &ids) const
{
    const QMap<int, QString> names = terms(taxonomy);
    QStringList result;
    for (const QJsonValue &id : ids.toArray())
        result.append(names.value(id.toInt(), QStringLiteral("#%1").arg(id.toInt())));
    result.sort();
    return result;
}

WordPressSandbox::Reply WordPressSandbox::request(const QByteArray &verb, const QString &path,
    const QByteArray &body, const QByteArray &contentType) const
{
    Reply result;
    if (!network) {
        result.networkError = QStringLiteral("the site is not running");
        return result;
    }
    const QUrl url(path.startsWith(QLatin1String("http://"))
            ? path
            : siteUrl + QStringLiteral("/wp-json/") + path);
    QNetworkRequest request(url);
    // Basic authentication with user:application-password, Base64-encoded.
    request.setRawHeader(QByteArrayLiteral("Authorization"),
        QByteArrayLiteral("Basic ")
            + (siteUser + QLatin1Char(':') + appPassword).toUtf8().toBase64());
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Aborts the transfer if it makes no progress for requestLimitMs.
    request.setTransferTimeout(requestLimitMs);

    QNetworkReply *reply = network->sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop runs only if the reply is not finished yet, because a finished signal sent before
    // the connect would never wake it. While it runs, the caller is blocked.
    if (!reply->isFinished())
        loop.exec();
    // The status is 0 when no HTTP response arrived; networkError then holds the reason.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError)
        result.networkError = reply->errorString();
    // deleteLater rather than delete, because the reply has only just emitted finished and may
    // still be delivering that signal.
    reply->deleteLater();
    return result;
}
