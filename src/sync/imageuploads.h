#pragma once

#include "model/post.h"
#include "storage/postimages.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ApiRequest;
class WordPressAPI;

// Puts the pictures a post names (in its text, or as its featured image) into one site's media
// library before the post goes there. A picture goes to a site once, recognised by its content
// hash, whichever post names it; the site's answer (media id and address) is kept in the store.
// The post's text keeps its local references: only the copy sent to the site carries the
// addresses the site gave, never a guessed one (the site may have made a "-scaled" copy).
class ImageUploads final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageUploads)

public:
    // For the site of the client; client and images must outlive this object.
    ImageUploads(WordPressAPI *client, PostImages *images, int siteId, QObject *parent = nullptr);

    // Whether the site has every picture the post names already.
    bool allUploaded(const Post &post);
    // Uploads the pictures the site lacks, one after another, then calls done; on the first
    // failure calls failed with every message instead, and uploads nothing more for the post.
    // Pictures that reached the site stay recorded, so the next attempt does not send them again.
    void upload(const Post &post, quint64 tag, std::function<void()> done,
        std::function<void(const QStringList &errors)> failed);
    // Whether pictures of the post (by local id, or by tag for a post never stored) are on
    // their way to the site.
    bool isUploading(int localId, quint64 tag) const;
    bool isBusy() const { return !jobs.isEmpty(); }

    // The post as the site gets it: each reference to an uploaded picture replaced by the
    // picture's address on the site, a featured picture by its media id there.
    Post forSite(const Post &post);
    // The site's answer to the post sent for local, as kept here: the addresses of the post's
    // pictures back to their local references, the featured picture's media id as uploaded.
    void keepReferences(const Post &local, Post &stored);
    // The site's text of the post sent for local, with the addresses of local's pictures back
    // to their references.
    QString localText(const Post &local, const QString &siteText);

private:
    struct Job
    {
        int localId = -1;
        quint64 tag = 0;
        QStringList pending;
        std::function<void()> done;
        std::function<void(const QStringList &)> failed;
    };

    // Every picture the post names, each once.
    static QStringList picturesOf(const Post &post);
    std::optional<PostImages::Upload> uploaded(const QString &sha256);
    void next(const std::shared_ptr<Job> &job);
    ApiRequest *start(const QString &sha256, QStringList *errors);
    void end(const std::shared_ptr<Job> &job, const QStringList &errors);

    WordPressAPI *api;
    PostImages *store;
    int site;
    QList<std::shared_ptr<Job>> jobs;
    // Uploads under way, by picture, so that two posts naming one picture send it once.
    QHash<QString, QPointer<ApiRequest>> running;
    // What the site made of pictures in this run, also when the store could not keep it.
    QHash<QString, PostImages::Upload> known;
};
