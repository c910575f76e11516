#pragma once

#include "api/wordpressapi.h"
#include "model/post.h"
#include "sync/syncengine.h"
#include "wordpresssandbox.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

// The real site and the store's first site kept in step with it, as the sync tests of the
// real site use them: the sandbox, a client made for its administrator and that site's engine.
class SandboxSync final
{
public:
    // Starts the site and opens the store; false, with errorString(), when either fails.
    bool start();
    // A new client and engine, so that nothing of an earlier test's requests is left; a
    // transfer timeout above 0 is set on the client, and the waits below last as long.
    void renew(int transferTimeout = 0);
    // The engine, the client, the store and the site go, in that order; false, with
    // errorString(), when the site does not stop.
    bool stop();
    QString errorString() const { return problem; }

    // The site's own view of an item of a collection ("posts", "pages"), as an editor sees it.
    QJsonObject editView(const QString &collection, int id) const;
    // Fetches as the window does; true once the fetch finished, its errors then in *errors.
    bool fetch(QStringList *errors = nullptr);
    // Fetches, then reads the first site's stored copy of the site's post; id -1 when none.
    Post fetchAndFind(int remoteId);
    // Sends as the window does, through the engine given or the first site's; the stored row
    // of the answer, id -1 when no answer came (the failure is logged).
    Post sync(const Post &post, SyncEngine *through = nullptr);

    WordPressSandbox site;
    std::unique_ptr<WordPressAPI> client;
    std::unique_ptr<SyncEngine> engine;

private:
    QString problem;
    // How long the site may take over one sync or fetch: at least a minute, or as long as
    // the client waits for a transfer.
    int waitLimit = 60 * 1000;
};
