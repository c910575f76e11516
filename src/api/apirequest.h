#pragma once

#include "api/replyparser.h"
#include "model/category.h"
#include "model/post.h"
#include "model/tag.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QNetworkReply;

// One operation of the REST client, in the manner of QNetworkReply: whoever started it keeps
// the handle, connects to its outcome and may abort it; what the answer belongs to travels
// with the handle. Exactly one of succeeded() and failed() is emitted, then finished(); a
// request refused before anything was sent fails too, from the event loop, so that the caller
// has connected by then. The client deletes the handle once finished() has returned.
class ApiRequest final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ApiRequest)

public:
    enum class Kind {
        FetchPosts,
        FetchCategories,
        FetchTags,
        CreatePost,
        UpdatePost,
        DeletePost,
        UploadMedia,
        FetchPost,
        CheckCredentials,
        FetchMedia,
        FetchPages
    };
    Q_ENUM(Kind)

    explicit ApiRequest(Kind kind, QObject *parent = nullptr);

    Kind kind() const { return requestKind; }
    bool isFinished() const { return done; }
    bool hasFailed() const { return done && !messages.isEmpty(); }
    bool wasAborted() const { return aborted; }
    // Every message this request has for the user, in the order they arose.
    QStringList errors() const { return messages; }

    // Results, once succeeded() has been emitted.
    QList<ReplyParser::RemotePost> remotePosts() const { return posts; } // FetchPosts, FetchPages
    QList<ReplyParser::RemoteTerm> remoteTerms() const { return terms; } // FetchCategories/Tags
    ReplyParser::RemotePost remotePost() const { return post; } // CreatePost, UpdatePost, FetchPost
    int skippedItems() const { return skipped; } // list items without a valid id
    // CreatePost, UpdatePost: the terms the site made (or had already) for the post's names,
    // with the site's ids, so far. They are the site's whether or not the post gets there.
    QList<ReplyParser::RemoteTerm> madeCategories() const { return categoriesMade; }
    QList<ReplyParser::RemoteTerm> madeTags() const { return tagsMade; }
    int deletedId() const { return previousId; } // DeletePost
    // The HTTP status of a post's answer (create, update, fetch), or of the last page of a list
    // of posts or pages; 0 when none came.
    int httpStatus() const { return statusCode; }
    QString mediaUrl() const { return url; } // UploadMedia
    int mediaId() const { return media; }
    // FetchMedia: the items of the page asked for, and how many pages the library has.
    QList<ReplyParser::MediaItem> mediaItems() const { return items; }
    int pageCount() const { return pages; }

    // The transfer under way (the last one for requests of several), for progress and tests.
    QNetworkReply *networkReply() const { return current; }

    // Stops the request; it fails with what its transfer reports about being cancelled.
    void abort();

signals:
    // Pages done of pages for fetches, bytes sent of bytes for uploads.
    void progress(qint64 done, qint64 total);
    // CreatePost, UpdatePost: the site has given a term of the post an id (see madeCategories()),
    // before the post itself is sent.
    void termMade();
    void succeeded();
    void failed(const QStringList &messages);
    void finished();

private:
    friend class WordPressAPI;

    void addError(const QString &message) { messages.append(message); }
    void track(QNetworkReply *reply);
    void untrack(QNetworkReply *reply);
    // Emits the outcome and schedules the handle's deletion; only the first call counts.
    void finish();

    Kind requestKind;
    bool done = false;
    bool aborted = false;
    QStringList messages;
    QList<QPointer<QNetworkReply>> transfers;
    QPointer<QNetworkReply> current;

    QList<ReplyParser::RemotePost> posts;
    QList<ReplyParser::RemoteTerm> terms;
    ReplyParser::RemotePost post;
    QList<ReplyParser::RemoteTerm> categoriesMade;
    QList<ReplyParser::RemoteTerm> tagsMade;
    int skipped = 0;
    int previousId = 0;
    int statusCode = 0;
    QString url;
    int media = -1;
    QList<ReplyParser::MediaItem> items;
    int pages = 0;
};
