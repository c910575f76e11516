#pragma once

#include <QMetaType>
#include <QString>

// One WordPress site the user writes for: the store's id for it, its address, the user name
// it is reached with and the name the user goes by there. Its password lives in the keyring
// (SitePasswords), never here.
class Site
{
public:
    Site() = default;
    Site(int idValue, const QString &addressValue, const QString &usernameValue,
        const QString &displayNameValue)
        : id(idValue)
        , address(addressValue)
        , username(usernameValue)
        , displayName(displayNameValue)
    { }

    int getId() const { return id; }
    void setId(int value) { id = value; }
    QString getAddress() const { return address; }
    void setAddress(const QString &value) { address = value; }
    QString getUsername() const { return username; }
    void setUsername(const QString &value) { username = value; }
    QString getDisplayName() const { return displayName; }
    void setDisplayName(const QString &value) { displayName = value; }

    friend bool operator==(const Site &a, const Site &b)
    {
        return a.id == b.id && a.address == b.address && a.username == b.username
            && a.displayName == b.displayName;
    }
    friend bool operator!=(const Site &a, const Site &b) { return !(a == b); }

private:
    int id = -1;
    QString address;
    QString username;
    QString displayName;
};

Q_DECLARE_METATYPE(Site)
