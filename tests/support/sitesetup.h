#pragma once

#include <QString>

// Puts a site's connection where the program keeps it, for tests that need one before the
// window or the dialog opens.
namespace SiteSetup {

// Address, user and display name go to the site's row in the open store, the password to the
// keyring through the program's own password cache, whose answer it waits for. False when the
// store or the keyring refused.
bool storeConnection(int siteId, const QString &address, const QString &username,
    const QString &password, const QString &displayName = QString());

// Forgets what the program's password cache knows, as at the program's next start.
void forgetPasswords();

} // namespace SiteSetup
