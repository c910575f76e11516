/*
 * Writes a site's row and password where the program reads them, so a test can start with a
 * configured site.
 */
#include "sitesetup.h"

#include "settings/sitepasswords.h"
#include "storage/databasemanager.h"

#include <QSignalSpy>

namespace SiteSetup {

bool storeConnection(int siteId, const QString &address, const QString &username,
    const QString &password, const QString &displayName)
{
    if (!DatabaseManager::instance()->updateSite(Site(siteId, address, username, displayName)))
        return false;
    SitePasswords *passwords = SitePasswords::shared();
    QSignalSpy stored(passwords, &SitePasswords::stored);
    passwords->store(siteId, password);
    // Succeeds only when a stored signal arrives within ten seconds for this site id with an empty
    // second argument.
    return stored.wait(10000) && stored.constLast().at(0).toInt() == siteId
        && stored.constLast().at(1).toString().isEmpty();
}

void forgetPasswords()
{
    delete SitePasswords::shared();
}

} // namespace SiteSetup
