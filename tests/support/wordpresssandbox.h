#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QNetworkAccessManager;

// A throwaway WordPress site on 127.0.0.1 for end-to-end tests, run by
// scripts/wordpress-sandbox in a temporary directory of its own.
//
//     WordPressSandbox site;
//     if (!site.start())
//         QFAIL(qPrintable(site.errorString()));      // the script's own output
//     WordPressAPI api(SiteConnection { 1, site.url(), site.user(), site.applicationPassword() });
//     QCOMPARE(site.get("wp/v2/posts/7?context=edit").status, 200);
//
// The script is found through the environment variable QUILLMATE_SOURCE_DIR (the source tree),
// or else beside the source of these tests. The site stops when the object goes, or with
// stop(). Should the test process die first (a crash, a killed run), a watcher started with
// the site notices its lock going and stops the site and removes its files, so no server ever
// outlives the test run. Every wait is bounded.
class WordPressSandbox final
{
public:
    // A reply of the site's REST API, read directly and independently of the client.
    struct Reply
    {
        int status = 0; // 0 when no HTTP answer came
        QByteArray body;
        QString networkError; // Qt's text, empty on success
        QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    };

    WordPressSandbox();
    ~WordPressSandbox();
    WordPressSandbox(const WordPressSandbox &) = delete;
    WordPressSandbox &operator=(const WordPressSandbox &) = delete;

    // Builds and starts a fresh site. On failure, errorString() says why, with the script's
    // output, and nothing is left running.
    bool start();
    // Ends the site's processes; true when the script reports it stopped.
    bool stop();
    bool isRunning() const { return running; }
    QString errorString() const { return lastError; }

    // The site's address (http://127.0.0.1:PORT), the administrator and an application
    // password for them, as the script wrote them to site.env.
    QString url() const { return siteUrl; }
    QString user() const { return siteUser; }
    QString applicationPassword() const { return appPassword; }
    // The directory the site lives in, for `wordpress-sandbox status`.
    QString directory() const;
    static QString scriptPath();

    // Requests to the site's REST API with the administrator's application password. A path
    // is relative to /wp-json/ ("wp/v2/posts?context=edit"); a full http:// address is used
    // as it stands (for uploaded files).
    Reply get(const QString &path) const;
    Reply post(const QString &path, const QJsonDocument &body) const;
    Reply request(const QByteArray &verb, const QString &path, const QByteArray &body = {},
        const QByteArray &contentType = {}) const;

    // The site's terms of a taxonomy ("categories", "tags") by id, read from the site.
    QMap<int, QString> terms(const QString &taxonomy) const;
    // The sorted names of the site's terms with these ids (a JSON array of ids); an id the
    // site does not know shows as "#id".
    QStringList termNames(const QString &taxonomy, const QJsonValue &ids) const;

private:
    bool startWatcher();
    void endWatcher();
    bool readSiteEnv();
    // Runs the script with the arguments; its merged output goes to output.
    int runScript(const QStringList &arguments, int timeoutMs, QString *output) const;

    QTemporaryDir root;
    std::unique_ptr<QNetworkAccessManager> network;
    int lockFd = -1;
    qint64 watcherPid = 0;
    bool running = false;
    QString lastError;
    QString siteUrl;
    QString siteUser;
    QString appPassword;
};
