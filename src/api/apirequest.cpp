/*
 * Keeps the transfers of one request and its single outcome: track() records each reply and makes
 * it current, untrack() drops it, abort() cancels those still running, and finish() emits the
 * outcome once, then schedules deletion.
 */
#include "api/apirequest.h"

#include <QNetworkReply>

ApiRequest::ApiRequest(Kind kind, QObject *parent)
    : QObject(parent)
    , requestKind(kind)
{ }

void ApiRequest::abort()
{
    if (done)
        return;
    aborted = true;
    // Copied: an abort finishes the transfer, whose handler untracks it.
    const QList<QPointer<QNetworkReply>> running = transfers;
    for (const QPointer<QNetworkReply> &reply : running) {
        if (reply && reply->isRunning())
            reply->abort();
    }
}

void ApiRequest::track(QNetworkReply *reply)
{
    transfers.append(reply);
    current = reply;
}

void ApiRequest::untrack(QNetworkReply *reply)
{
    transfers.removeAll(reply);
}

void ApiRequest::finish()
{
    if (done)
        return;
    done = true;
    // Any single message from addError() turns the outcome into failed().
    if (messages.isEmpty())
        emit succeeded();
    else
        emit failed(messages);
    emit finished();
    deleteLater();
}
