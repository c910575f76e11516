#pragma once

#include <QMetaType>
#include <QString>

// What it takes to reach one WordPress site as one user: its address, the user name and the
// application password. A value: a client is made for one connection and keeps it; nothing
// re-points a client at another site. The password is never logged or written to a file.
struct SiteConnection
{
    int siteId = -1; // the store's id of the site, -1 for one not stored (a connection test)
    QString address;
    QString username;
    QString password;

    // Address, user name and password are all there.
    bool isComplete() const
    {
        return !address.isEmpty() && !username.isEmpty() && !password.isEmpty();
    }

    friend bool operator==(const SiteConnection &a, const SiteConnection &b)
    {
        return a.siteId == b.siteId && a.address == b.address && a.username == b.username
            && a.password == b.password;
    }
    friend bool operator!=(const SiteConnection &a, const SiteConnection &b) { return !(a == b); }
};

Q_DECLARE_METATYPE(SiteConnection)
