#include "settings/apisettings.h"

#include "api/siteaddress.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <optional>

Q_LOGGING_CATEGORY(lcSettings, "quillmate.settings")

namespace {

const char *const urlKey = "api/url";
const char *const usernameKey = "api/username";
const char *const displayNameKey = "user/name";
const char *const selectedSiteKey = "sites/selected";
// Where older versions kept the password in clear; only ever read and removed.
const char *const clearPasswordKey = "api/password";
// The site that the versions knowing one site wrote for.
constexpr int firstSite = 1;

QString keyringService()
{
    return QStringLiteral("Quillmate");
}

// A Secret Service that owns its bus name but never answers keeps a job waiting for two
// D-Bus timeouts (about 50 s); nobody should stare at a frozen window that long.
constexpr int keyringWaitMs = 5000;

// QtKeychain runs its jobs one after another, so a job we stopped waiting for blocks every
// later one until it ends. It cannot be cancelled or deleted either: the Secret Service
// callback still points at it. While it is pending, the keyring counts as unavailable.
QPointer<QKeychain::Job> unansweredJob;

// The passwords of the save()s that the keyring did not take, by site, for the rest of this run.
QHash<int, QString> memoryPasswords;

QString lastErrorText;

QSettings openStore()
{
    // Named explicitly so the location never depends on what the caller set up.
    return QSettings(QStringLiteral("Larkspire"), QStringLiteral("Quillmate"));
}

QString readFailedText()
{
    return QCoreApplication::translate("ApiSettings", "无法从系统密钥环读取密码。");
}

QString notStoredText()
{
    return QCoreApplication::translate("ApiSettings",
        "无法将密码安全地保存到系统密钥环，密码只在本次运行中保留，"
        "下次启动时可能需要重新输入。");
}

QString notRemovedText()
{
    return QCoreApplication::translate("ApiSettings", "无法从系统密钥环删除该站点的密码。");
}

QString settingsNotWrittenText(const QString &fileName)
{
    return QCoreApplication::translate("ApiSettings", "无法写入设置文件：%1").arg(fileName);
}

// Runs one keyring job on the site's entry to its end or until the wait runs out. On success a
// read job's password goes to *password; a missing entry counts as success with an empty
// password.
bool runJob(QKeychain::Job *job, int siteId, QString *password = nullptr)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(ApiSettings::passwordKey(siteId));

    if (unansweredJob) {
        qCDebug(lcSettings) << "密钥环的上一个请求仍未完成，本次不再等待";
        delete job;
        return false;
    }

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool finished = false;
    bool ok = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *done) {
        finished = true;
        switch (done->error()) {
        case QKeychain::NoError:
            ok = true;
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done); read && password)
                *password = read->textData();
            break;
        case QKeychain::EntryNotFound:
            ok = true;
            if (password)
                password->clear();
            break;
        default:
            qCWarning(lcSettings) << "密钥环错误:" << done->errorString();
            break;
        }
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

    job->start();
    timer.start(keyringWaitMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished) {
        qCDebug(lcSettings) << "密钥环没有在规定时间内响应，等待毫秒数:" << keyringWaitMs;
        // The job deletes itself when it finally ends, which frees the keyring again.
        unansweredJob = job;
        QObject::connect(job, &QKeychain::Job::finished, job, [](QKeychain::Job *late) {
            qCDebug(lcSettings) << "密钥环迟到的回答已忽略:" << late->error();
        });
    }
    return ok;
}

bool readPassword(int siteId, QString *password)
{
    return runJob(new QKeychain::ReadPasswordJob(keyringService()), siteId, password);
}

bool writePassword(int siteId, const QString &password)
{
    if (password.isEmpty())
        return runJob(new QKeychain::DeletePasswordJob(keyringService()), siteId);
    auto *job = new QKeychain::WritePasswordJob(keyringService());
    job->setTextData(password);
    return runJob(job, siteId);
}

} // namespace

ApiSettings ApiSettings::load()
{
    return load(selectedSite());
}

ApiSettings ApiSettings::loadWithoutPassword()
{
    QSettings store = openStore();
    ApiSettings settings;
    settings.url = store.value(QLatin1String(urlKey)).toString();
    settings.username = store.value(QLatin1String(usernameKey)).toString();
    settings.displayName = store.value(QLatin1String(displayNameKey)).toString();
    settings.passwordUnknown = true;
    return settings;
}

ApiSettings ApiSettings::load(int siteId)
{
    QSettings store = openStore();
    ApiSettings settings;
    if (siteId == selectedSite())
        settings = loadWithoutPassword();
    settings.passwordUnknown = false;

    QStringList problems;
    QString stored;
    const bool readable = readPassword(siteId, &stored);
    if (!readable)
        problems.append(readFailedText());

    // The clear-text password stays where it is until the keyring holds a password.
    std::optional<QString> clearText;
    if (siteId == firstSite && store.contains(QLatin1String(clearPasswordKey))) {
        const QString clear = store.value(QLatin1String(clearPasswordKey)).toString();
        bool keyringHoldsOne = readable && (!stored.isEmpty() || clear.isEmpty());
        if (readable && !keyringHoldsOne) {
            keyringHoldsOne = writePassword(siteId, clear);
            if (keyringHoldsOne) {
                stored = clear;
                qCDebug(lcSettings) << "已将设置中的明文密码移入密钥环";
            } else {
                problems.append(notStoredText());
            }
        }
        if (keyringHoldsOne) {
            store.remove(QLatin1String(clearPasswordKey));
            store.sync();
            if (store.status() != QSettings::NoError)
                problems.append(settingsNotWrittenText(store.fileName()));
            else
                qCDebug(lcSettings) << "已从设置中删除明文密码";
        } else {
            clearText = clear;
        }
    }

    if (const auto memory = memoryPasswords.constFind(siteId); memory != memoryPasswords.cend()) {
        settings.password = *memory;
        if (!problems.contains(notStoredText()))
            problems.append(notStoredText());
    } else if (clearText) {
        settings.password = *clearText;
    } else {
        settings.password = stored;
        settings.passwordUnknown = !readable;
    }

    lastErrorText = problems.join(QLatin1Char('\n'));
    qCDebug(lcSettings) << "已读取API设置，地址:" << SiteAddress::withoutCredentials(settings.url)
                        << "用户名:" << settings.username
                        << "密码已设置:" << !settings.password.isEmpty();
    return settings;
}

bool ApiSettings::save(const ApiSettings &settings)
{
    return save(selectedSite(), settings);
}

bool ApiSettings::save(int siteId, const ApiSettings &settings)
{
    QSettings store = openStore();
    if (siteId == selectedSite()) {
        store.setValue(QLatin1String(urlKey), settings.url);
        store.setValue(QLatin1String(usernameKey), settings.username);
        store.setValue(QLatin1String(displayNameKey), settings.displayName);
        store.sync();
    }

    QStringList problems;
    if (settings.passwordUnknown) {
        // Writing the empty text would delete the password that could not be read.
        qCDebug(lcSettings) << "密码未能读取，保持不变";
    } else if (writePassword(siteId, settings.password)) {
        memoryPasswords.remove(siteId);
        if (siteId == firstSite) {
            store.remove(QLatin1String(clearPasswordKey));
            store.sync();
        }
        qCDebug(lcSettings) << "密码已保存到密钥环";
    } else {
        memoryPasswords.insert(siteId, settings.password);
        problems.append(notStoredText());
        qCDebug(lcSettings) << "密码只保留在内存中，本次运行有效";
    }
    if (store.status() != QSettings::NoError) {
        problems.prepend(settingsNotWrittenText(store.fileName()));
        qCWarning(lcSettings) << "设置文件无法写入:" << store.fileName();
    }

    lastErrorText = problems.join(QLatin1Char('\n'));
    qCDebug(lcSettings) << "已保存API设置，地址:" << SiteAddress::withoutCredentials(settings.url)
                        << "用户名:" << settings.username;
    return problems.isEmpty();
}

int ApiSettings::selectedSite()
{
    bool ok = false;
    const int id = openStore().value(QLatin1String(selectedSiteKey)).toInt(&ok);
    return ok && id > 0 ? id : firstSite;
}

bool ApiSettings::setSelectedSite(int siteId)
{
    QSettings store = openStore();
    store.setValue(QLatin1String(selectedSiteKey), siteId);
    store.sync();
    if (store.status() != QSettings::NoError) {
        lastErrorText = settingsNotWrittenText(store.fileName());
        qCWarning(lcSettings) << "设置文件无法写入:" << store.fileName();
        return false;
    }
    lastErrorText.clear();
    qCDebug(lcSettings) << "已选择站点:" << siteId;
    return true;
}

QString ApiSettings::passwordKey(int siteId)
{
    if (siteId == firstSite)
        return QStringLiteral("api/password");
    return QStringLiteral("sites/%1/password").arg(siteId);
}

bool ApiSettings::removePassword(int siteId)
{
    memoryPasswords.remove(siteId);
    if (siteId == firstSite) {
        QSettings store = openStore();
        store.remove(QLatin1String(clearPasswordKey));
    }
    if (!runJob(new QKeychain::DeletePasswordJob(keyringService()), siteId)) {
        lastErrorText = notRemovedText();
        return false;
    }
    lastErrorText.clear();
    qCDebug(lcSettings) << "已删除站点的密码:" << siteId;
    return true;
}

QString ApiSettings::lastError()
{
    return lastErrorText;
}
