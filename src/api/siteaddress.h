#pragma once

#include <QString>
#include <QUrl>

// The site address as the user types it, checked before the password may go there, and the
// REST base built from it. The password travels in every request's Authorization header, so
// it may only go over https, or over plain http to this machine (a local development site);
// WordPress itself refuses application passwords without https outside local sites.
class SiteAddress final
{
public:
    // Trims the spaces around the text and checks it. An accepted address gives the REST
    // base: "https://x.org/blog" gives "https://x.org/blog/wp-json/wp/v2/"; an address that
    // already ends in /wp-json or /wp-json/wp/v2 keeps it. A refused one gives the reason,
    // in words for the user, and no base; the reason never repeats the address, which may
    // hold a password.
    static SiteAddress check(const QString &typed);

    // The typed text with any user name and password taken out, for the log.
    static QString withoutCredentials(const QString &typed);

    // localhost, *.localhost, 127.0.0.0/8 and ::1.
    static bool isLoopbackHost(const QString &host);

    bool isAccepted() const { return refusal.isEmpty(); }
    // Why the address was refused; empty when it was accepted.
    QString message() const { return refusal; }
    // The REST base, ending in "/"; empty when the address was refused.
    QUrl apiBase() const { return base; }

private:
    SiteAddress() = default;

    QString refusal;
    QUrl base;
};
