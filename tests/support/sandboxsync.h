#pragma once

#include "api/wordpressapi.h"
#include "sync/syncengine.h"
#include "wordpresssandbox.h"

#include <QString>

#include <memory>

// The real site and the store's first site kept in step with it, as the sync tests of the
// real site use them: the sandbox, a client made for its administrator and that site's engine.
class SandboxSync final
{
public:
    // Starts the site and opens the store; false, with errorString(), when either fails.
    bool start();
    // A new client and engine, so that nothing of an earlier test's requests is left; a
    // transfer timeout above 0 is set on the client.
    void renew(int transferTimeout = 0);
    // The engine, the client, the store and the site go, in that order; false, with
    // errorString(), when the site does not stop.
    bool stop();
    QString errorString() const { return problem; }

    WordPressSandbox site;
    std::unique_ptr<WordPressAPI> client;
    std::unique_ptr<SyncEngine> engine;

private:
    QString problem;
};
