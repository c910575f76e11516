/*
 * Drives the sync engine against a live sandbox site and waits on its signals, so tests can treat
 * a fetch or a send as one blocking step. start opens the site and the store. renew builds a fresh
 * client for the site's administrator and an engine on it. stop tears down in reverse order.
 * fetch, fetchAndFind and sync need renew to have run first, since they use the engine.
 */
#include "sandboxsync.h"

#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testserver.h"

#include <QSignalSpy>
#include <QTest>


bool SandboxSync::start()
{
    if (!site.start()) {
        problem = site.errorString();
        return false;
    }
    if (!DatabaseManager::instance()->initialize()) {
        problem = QStringLiteral("the store did not open: ")
            + DatabaseManager::instance()->openError();
        return false;
    }
    return true;
}

void SandboxSync::renew(int transferTimeout)
{
    // The engine is built on client.get(), so it is reset before the client it points at and
    // rebuilt after the new client exists.
    engine.reset();
    client.reset();
    useSite(client, site.url(), site.user(), site.applicationPassword());
    if (transferTimeout > 0)
        client->setTransferTimeout(transferTimeout);
    // With no timeout, or with 30000 ms, the waits last 60000 ms; a timeout of 90000 ms makes them
    // last 90000 ms.
    waitLimit = qMax(transferTimeout, 60 * 1000);
    engine = std::make_unique<SyncEngine>(
        client.get(), DatabaseManager::instance(), StoreTesting::firstSite);
}

bool SandboxSync::stop()
{
    engine.reset();
    client.reset();
    DatabaseManager::release();
    if (!site.stop()) {
        problem = site.errorString();
        return false;
    }
    return true;
}

QJsonObject SandboxSync::editView(const QString &collection, int id) const
{
    return site.get(QStringLiteral("wp/v2/%1/%2?context=edit").arg(collection).arg(id))
        .json()
        .object();
}

bool SandboxSync::fetch(QStringList *errors)
{
    QSignalSpy finished(engine.get(), &SyncEngine::fetchFinished);
    QSignalSpy failed(engine.get(), &SyncEngine::fetchFailed);
    engine->fetch();
    // Either signal ends the wait. A timeout and a fetchFailed both return false, and the errors
    // come from fetchFinished's second argument.
    if (!QTest::qWaitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); }, waitLimit)
        || finished.isEmpty())
        return false;
    if (errors)
        *errors = finished.at(0).at(1).toStringList();
    return true;
}

Post SandboxSync::fetchAndFind(int remoteId)
{
    if (!fetch())
        return Post();
    DatabaseManager *store = DatabaseManager::instance();
    return store->getPostById(store->findPostIdByRemoteId(StoreTesting::firstSite, remoteId));
}

Post SandboxSync::sync(const Post &post, SyncEngine *through)
{
    SyncEngine &sender = through ? *through : *engine;
    QSignalSpy done(&sender, &SyncEngine::postSent);
    QSignalSpy failed(&sender, &SyncEngine::sendFailed);
    sender.send(post, 1);
    // A send counts only when postSent arrived; a timeout or sendFailed gives a default Post, and
    // only sendFailed's reasons are logged.
    if (!QTest::qWaitFor([&] { return !done.isEmpty() || !failed.isEmpty(); }, waitLimit)
        || done.isEmpty()) {
        if (!failed.isEmpty())
            qWarning() << "sync failed:" << failed.at(0).at(1).toStringList();
        return Post();
    }
    // postSent's second argument carries the sent post; its local id is read back from the store,
    // so the result is the row as stored.
    return DatabaseManager::instance()->getPostById(done.at(0).at(1).value<Post>().getId());
}
