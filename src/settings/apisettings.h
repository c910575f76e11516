#pragma once

#include "model/site.h"

#include <QLoggingCategory>
#include <QString>

#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

// What the per-user settings store of Larkspire/Quillmate keeps about the sites: which one the
// window shows ("sites/selected"). Each site's address, user name and display name are the
// store's (DatabaseManager::sites()) and its password the keyring's (SitePasswords). Older
// versions kept one site's connection here ("api/url", "api/username", "user/name", and once
// "api/password" in clear); they are read once into the first site and then removed.
class ApiSettings final
{
public:
    // The site the window shows; 1 when none was ever selected.
    static int selectedSite();
    // Makes another site the shown one. False, with lastError(), when the settings file
    // cannot be written.
    static bool setSelectedSite(int siteId);

    // The connection an older version kept for the first site (id 1; the password aside), or
    // nothing when none of its keys is left.
    static std::optional<Site> olderSite();
    // Removes those keys once the first site holds what they said. False, with lastError(),
    // when the settings file cannot be written.
    static bool forgetOlderSite();

    // The password an older version kept in clear for the first site, if it is still there.
    static std::optional<QString> clearTextPassword();
    // Removes it once the keyring holds a password for the first site.
    static bool removeClearTextPassword();

    // The user's message about the last call that could not write the settings file; empty
    // when it could.
    static QString lastError();
};
