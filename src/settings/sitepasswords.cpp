#include "settings/sitepasswords.h"

#include "settings/apisettings.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

// The site that the versions knowing one site wrote for.
constexpr int firstSite = 1;

QString keyringService()
{
    return QStringLiteral("Quillmate");
}

// QtKeychain runs its jobs one after another, so a job we stopped waiting for blocks every
// later one until it ends. It cannot be cancelled or deleted either: the Secret Service
// callback still points at it. While it is pending, the keyring counts as unavailable.
QPointer<QKeychain::Job> unansweredJob;

QString readFailedText()
{
    return QCoreApplication::translate("SitePasswords", "无法从系统密钥环读取密码。");
}

QString notStoredText()
{
    return QCoreApplication::translate("SitePasswords",
        "无法将密码安全地保存到系统密钥环，密码只在本次运行中保留，"
        "下次启动时可能需要重新输入。");
}

QString notRemovedText()
{
    return QCoreApplication::translate("SitePasswords", "无法从系统密钥环删除该站点的密码。");
}

} // namespace

SitePasswords::SitePasswords(QObject *parent)
    : QObject(parent)
{ }

SitePasswords::~SitePasswords() = default;

SitePasswords *SitePasswords::shared()
{
    // Parented to the application, so it goes with it, before the keyring's D-Bus connection.
    static QPointer<SitePasswords> cache;
    if (!cache)
        cache = new SitePasswords(QCoreApplication::instance());
    return cache;
}

SitePasswords::State SitePasswords::state(int siteId) const
{
    if (known.contains(siteId))
        return State::Known;
    return reading.contains(siteId) ? State::Reading : State::Unread;
}

QString SitePasswords::password(int siteId) const
{
    return known.value(siteId);
}

QString SitePasswords::passwordKey(int siteId)
{
    if (siteId == firstSite)
        return QStringLiteral("api/password");
    return QStringLiteral("sites/%1/password").arg(siteId);
}

void SitePasswords::read(int siteId)
{
    if (known.contains(siteId) || reading.contains(siteId))
        return;
    reading.insert(siteId);
    runJob(new QKeychain::ReadPasswordJob(keyringService()), siteId,
        [this, siteId](
            Outcome outcome, const QString &stored) { finishRead(siteId, outcome, stored); });
}

void SitePasswords::whenRead(int siteId, QObject *context, std::function<void(bool)> then)
{
    if (known.contains(siteId)) {
        QMetaObject::invokeMethod(
            context, [then = std::move(then)] { then(true); }, Qt::QueuedConnection);
        return;
    }
    waiting[siteId].append(Waiting { context, std::move(then) });
    read(siteId);
}

void SitePasswords::finishRead(int siteId, Outcome outcome, const QString &stored)
{
    if (!reading.remove(siteId))
        return;
    // A password stored while the keyring was being read is newer than what it answered.
    if (known.contains(siteId))
        return;

    // A clear-text password left by an older version belongs to site 1. It stays in the
    // settings until the keyring holds a password.
    const std::optional<QString> clear
        = siteId == firstSite ? ApiSettings::clearTextPassword() : std::nullopt;
    if (outcome == Outcome::Failed) {
        qCWarning(lcSettings) << "无法读取站点的密码:" << siteId;
        if (clear) {
            known.insert(siteId, *clear);
            settle(siteId, true);
            return;
        }
        emit unreadable(siteId, readFailedText());
        settle(siteId, false);
        return;
    }

    if (clear && stored.isEmpty() && !clear->isEmpty()) {
        known.insert(siteId, *clear);
        const quint64 serial = ++writes[siteId];
        auto *job = new QKeychain::WritePasswordJob(keyringService());
        job->setTextData(*clear);
        runJob(job, siteId, [this, siteId, serial](Outcome written, const QString &) {
            if (written == Outcome::Failed) {
                if (writes.value(siteId) == serial)
                    inMemoryOnly.insert(siteId);
                return;
            }
            qCDebug(lcSettings) << "已将设置中的明文密码移入密钥环";
            ApiSettings::removeClearTextPassword();
        });
    } else {
        known.insert(siteId, stored);
        if (clear)
            ApiSettings::removeClearTextPassword();
    }
    qCDebug(lcSettings) << "已读取站点的密码:" << siteId
                        << "密码已设置:" << !known.value(siteId).isEmpty();
    settle(siteId, true);
}

void SitePasswords::settle(int siteId, bool isKnown)
{
    if (isKnown)
        emit ready(siteId);
    const QList<Waiting> due = waiting.take(siteId);
    for (const Waiting &next : due) {
        if (next.context)
            next.then(isKnown);
    }
}

void SitePasswords::store(int siteId, const QString &password)
{
    known.insert(siteId, password);
    // A read still under way has nothing newer to say.
    reading.remove(siteId);
    if (waiting.contains(siteId))
        QMetaObject::invokeMethod(
            this, [this, siteId] { settle(siteId, known.contains(siteId)); }, Qt::QueuedConnection);

    const quint64 serial = ++writes[siteId];
    QKeychain::Job *job = nullptr;
    if (password.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(keyringService());
    } else {
        auto *write = new QKeychain::WritePasswordJob(keyringService());
        write->setTextData(password);
        job = write;
    }
    runJob(job, siteId, [this, siteId, serial](Outcome outcome, const QString &) {
        // A later store() answers for itself.
        if (writes.value(siteId) != serial)
            return;
        if (outcome == Outcome::Failed) {
            inMemoryOnly.insert(siteId);
            qCDebug(lcSettings) << "密码只保留在内存中，本次运行有效";
            emit stored(siteId, notStoredText());
            return;
        }
        inMemoryOnly.remove(siteId);
        if (siteId == firstSite)
            ApiSettings::removeClearTextPassword();
        qCDebug(lcSettings) << "密码已保存到密钥环";
        emit stored(siteId, QString());
    });
}

void SitePasswords::remove(int siteId)
{
    known.remove(siteId);
    inMemoryOnly.remove(siteId);
    reading.remove(siteId);
    ++writes[siteId];
    if (siteId == firstSite)
        ApiSettings::removeClearTextPassword();
    runJob(new QKeychain::DeletePasswordJob(keyringService()), siteId,
        [this, siteId](Outcome outcome, const QString &) {
            if (outcome == Outcome::Failed) {
                emit removed(siteId, notRemovedText());
                return;
            }
            qCDebug(lcSettings) << "已删除站点的密码:" << siteId;
            emit removed(siteId, QString());
        });
}

void SitePasswords::runJob(QKeychain::Job *job, int siteId,
    std::function<void(Outcome outcome, const QString &password)> done)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(passwordKey(siteId));

    // The outcome is always handed on from the event loop, so a caller that connects after
    // asking still hears it.
    const auto answer = [this, done](Outcome outcome, const QString &password) {
        QMetaObject::invokeMethod(
            this, [done, outcome, password] { done(outcome, password); }, Qt::QueuedConnection);
    };
    if (unansweredJob) {
        qCDebug(lcSettings) << "密钥环的上一个请求仍未完成，本次不再等待";
        delete job;
        answer(Outcome::Failed, QString());
        return;
    }

    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    auto answered = std::make_shared<bool>(false);
    connect(job, &QKeychain::Job::finished, this, [answer, answered, timer](QKeychain::Job *ended) {
        if (*answered) {
            qCDebug(lcSettings) << "密钥环迟到的回答已忽略:" << ended->error();
            return;
        }
        *answered = true;
        timer->deleteLater();
        switch (ended->error()) {
        case QKeychain::NoError: {
            auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(ended);
            answer(Outcome::Done, read ? read->textData() : QString());
            break;
        }
        case QKeychain::EntryNotFound:
            answer(Outcome::Missing, QString());
            break;
        default:
            qCWarning(lcSettings) << "密钥环错误:" << ended->errorString();
            answer(Outcome::Failed, QString());
            break;
        }
    });
    connect(timer, &QTimer::timeout, this, [answer, answered, timer, job] {
        if (*answered)
            return;
        *answered = true;
        timer->deleteLater();
        qCDebug(lcSettings) << "密钥环没有在规定时间内响应，等待毫秒数:" << keyringWaitMs;
        // The job deletes itself when it finally ends, which frees the keyring again.
        unansweredJob = job;
        answer(Outcome::Failed, QString());
    });
    job->start();
    timer->start(keyringWaitMs);
}
