#include "sandboxsync.h"

#include "storage/databasemanager.h"
#include "storetesting.h"
#include "testserver.h"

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
    engine.reset();
    client.reset();
    useSite(client, site.url(), site.user(), site.applicationPassword());
    if (transferTimeout > 0)
        client->setTransferTimeout(transferTimeout);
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
