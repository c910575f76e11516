#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

// The connection data for the selected WordPress site and the user's display name.
// Address, user name and display name live in the per-user settings store of
// Larkspire/Quillmate ("api/url", "api/username", "user/name"): those keys always hold the
// selected site's, whose id is "sites/selected" (1 when never set). Each site's password has
// an entry of its own in the system keyring (service "Quillmate", key passwordKey()). When no
// keyring can take a password, it is kept in memory for the rest of this run only and never
// written in clear.
class ApiSettings final
{
public:
    QString url;
    QString username;
    QString password;
    QString displayName;
    // From load(): the keyring did not answer in time or failed, so `password` is empty
    // without the stored one being gone. For save(): leave the stored password as it is and
    // ignore `password`.
    bool passwordUnknown = false;

    // Reads the four values of the selected site: load(selectedSite()).
    static ApiSettings load();
    // The selected site's address, user and display name, without asking the keyring: the
    // password stays empty and passwordUnknown is set.
    static ApiSettings loadWithoutPassword();
    // Reads the password of the site with that id from its own keyring entry, and, when it is
    // the selected site, address, user and display name from the settings; for any other site
    // those three stay empty (the store keeps every site's, see DatabaseManager::sites()).
    // A clear-text "api/password" left by an older version belongs to site 1: it is moved into
    // the keyring, and removed from the settings only once the keyring holds it.
    static ApiSettings load(int siteId);

    // Stores the four values of the selected site: save(selectedSite(), settings).
    static bool save(const ApiSettings &settings);
    // Stores the password of the site with that id in its own keyring entry, unless
    // passwordUnknown, and, when it is the selected site, address, user and display name in the
    // settings. Returns false when something could not be stored as it should, typically the
    // password, which then lasts for this run only; lastError() says what happened in words for
    // the user.
    static bool save(int siteId, const ApiSettings &settings);

    // The site whose connection the settings keys hold; 1 when none was ever selected.
    static int selectedSite();
    // Makes another site the selected one. It changes only "sites/selected": the caller stores
    // that site's address, user and display name with save() next. False, with lastError(),
    // when the settings file cannot be written.
    static bool setSelectedSite(int siteId);

    // The keyring key of a site's password: site 1 keeps "api/password", the key of the
    // versions that knew one site, so an existing password is found as before; any other site
    // has "sites/<id>/password".
    static QString passwordKey(int siteId);
    // Removes the password of a site that is gone, from the keyring and from this run's
    // memory. False, with lastError(), when the keyring does not answer or refuses.
    static bool removePassword(int siteId);

    // The user's message about the last load() or save(); empty when that call stored and
    // read everything as it should.
    static QString lastError();
};
