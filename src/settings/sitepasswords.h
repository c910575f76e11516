#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

namespace QKeychain {
class Job;
}

// Each site's application password, read from the system keyring once and kept for the rest
// of the run until it changes. Every keyring job runs asynchronously: nothing here waits in a
// nested event loop, and every outcome arrives from the event loop as a signal, also when it is
// known at once. Each site has a keyring entry of its own (service "Quillmate", key
// passwordKey()). A password the keyring would not take is kept in memory for this run only,
// never written in clear.
class SitePasswords final : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Unread, // nobody asked yet, or the last read failed and may be tried again
        Reading,
        Known, // password() is the site's password; empty when it has none
    };

    explicit SitePasswords(QObject *parent = nullptr);
    ~SitePasswords() override;
    Q_DISABLE_COPY_MOVE(SitePasswords)

    // The program's one cache: the window and the settings dialog share it.
    static SitePasswords *shared();

    State state(int siteId) const;
    // The site's password when it is Known, else empty.
    QString password(int siteId) const;

    // Starts reading the site's password unless it is known or being read; ready() or
    // unreadable() follows.
    void read(int siteId);
    // Runs then(known) once the site's password is known (true) or could not be read (false):
    // from the event loop, also when it is known already. Dropped when context goes first.
    void whenRead(int siteId, QObject *context, std::function<void(bool known)> then);

    // The site's new password: it is the one known from now on, and the keyring is asked to
    // keep it (an empty one removes the entry); stored() tells how that went.
    void store(int siteId, const QString &password);
    // The site is gone: its password leaves the cache and the keyring; removed() follows.
    void remove(int siteId);

    // The keyring key of a site's password: site 1 keeps "api/password", the key of the
    // versions that knew one site, so an existing password is found as before; any other site
    // has "sites/<id>/password".
    static QString passwordKey(int siteId);

    // How long a keyring job may take before it counts as failed: a Secret Service that owns
    // its bus name but never answers would otherwise keep it waiting for two D-Bus timeouts.
    static constexpr int keyringWaitMs = 5000;

signals:
    void ready(int siteId);
    void unreadable(int siteId, const QString &message);
    // problem is empty when the keyring holds the password now; else it says, for the user,
    // that the password lasts for this run only.
    void stored(int siteId, const QString &problem);
    void removed(int siteId, const QString &problem);

private:
    struct Waiting
    {
        QPointer<QObject> context;
        std::function<void(bool)> then;
    };
    enum class Outcome { Done, Missing, Failed };

    // Runs one keyring job on the site's entry; done gets its outcome (and a read's password)
    // from the event loop, exactly once.
    void runJob(QKeychain::Job *job, int siteId,
        std::function<void(Outcome outcome, const QString &password)> done);
    void finishRead(int siteId, Outcome outcome, const QString &stored);
    void settle(int siteId, bool known);

    QHash<int, QString> known;
    QSet<int> reading;
    // The sites whose password the keyring did not take: known for this run only.
    QSet<int> inMemoryOnly;
    // Counts the store() calls per site, so that an older write's late answer does not speak
    // for a newer password.
    QHash<int, quint64> writes;
    QHash<int, QList<Waiting>> waiting;
};
