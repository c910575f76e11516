#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

// The connection data for the WordPress site and the user's display name.
// Address, user name and display name live in the per-user settings store of
// Larkspire/Quillmate; the password lives in the system keyring (service "Quillmate",
// key "api/password"). When no keyring can take the password, it is kept in memory for
// the rest of this run only and never written in clear.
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

    // Reads the four values. A clear-text "api/password" left by an older version is moved
    // into the keyring, and removed from the settings only once the keyring holds it.
    static ApiSettings load();

    // Stores the four values, the password only unless passwordUnknown. Returns false when
    // something could not be stored as it should, typically the password, which then lasts for this
    // run only; lastError() says what happened in words for the user.
    static bool save(const ApiSettings &settings);

    // The user's message about the last load() or save(); empty when that call stored and
    // read everything as it should.
    static QString lastError();
};
