/*
 * Uploads a post's pictures to one site before the post is sent. upload() queues a Job holding the
 * picture hashes, and next() drops those already uploaded, then starts a request for the first
 * missing hash or joins one already running for it. start()'s finished handler records a good
 * result in known and in the store. The job's own handler then calls next() again, or end() with
 * errors. Finally, end() removes the job and calls done or failed. forSite(), keepReferences() and
 * localText() swap between local references and site addresses, using only uploads already
 * recorded.
 */
#include "sync/imageuploads.h"

#include "api/apirequest.h"
#include "api/wordpressapi.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcSync)

namespace {

// The address goes into the post's HTML as an attribute value: one that could end the
// attribute, or is no web address at all, is not used.
bool isUsableAddress(const QString &address)
{
    // Rejects whitespace, both quote marks, angle brackets and backslashes anywhere in the
    // address.
    static const QRegularExpression unsafe(QStringLiteral("[\\s\"'<>\\\\]"));
    const QUrl url(address, QUrl::StrictMode);
    // A strict URL with a host and an http or https scheme passes, so a javascript: address fails
    // on its scheme.
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !address.contains(unsafe);
}

} // namespace

ImageUploads::ImageUploads(WordPressAPI *client, PostImages *images, int siteId, QObject *parent)
    : QObject(parent)
    , api(client)
    , store(images)
    , site(siteId)
{ }

QStringList ImageUploads::picturesOf(const Post &post)
{
    // Text references come first, and the featured picture is added only when the text does not
    // already name it.
    QStringList hashes = PostImages::referencedIn(post.getContent());
    const QString featured = PostImages::hashOf(post.getFeaturedImageUrl());
    if (!featured.isEmpty() && !hashes.contains(featured))
        hashes.append(featured);
    return hashes;
}

std::optional<PostImages::Upload> ImageUploads::uploaded(const QString &sha256)
{
    // known is checked before the store, so an upload this run saw counts even when the store
    // failed to record it.
    const auto found = known.constFind(sha256);
    if (found != known.cend())
        return *found;
    return store->upload(site, sha256);
}

bool ImageUploads::allUploaded(const Post &post)
{
    const QStringList hashes = picturesOf(post);
    return std::all_of(hashes.cbegin(), hashes.cend(),
        [this](const QString &hash) { return uploaded(hash).has_value(); });
}

bool ImageUploads::isUploading(int localId, quint64 tag) const
{
    return std::any_of(jobs.cbegin(), jobs.cend(), [localId, tag](const std::shared_ptr<Job> &job) {
        // A post never stored has local id -1, so it is matched by its tag instead.
        return localId != -1 ? job->localId == localId : job->tag == tag;
    });
}

void ImageUploads::upload(const Post &post, quint64 tag, std::function<void()> done,
    std::function<void(const QStringList &errors)> failed)
{
    auto job = std::make_shared<Job>();
    job->localId = post.getId();
    job->tag = tag;
    job->pending = picturesOf(post);
    job->done = std::move(done);
    job->failed = std::move(failed);
    jobs.append(job);
    qCDebug(lcSync) << "上传文章中的图片: 本地ID=" << post.getId()
                    << "图片数=" << job->pending.size();
    // When every picture is already uploaded, done runs before upload() returns.
    next(job);
}

void ImageUploads::next(const std::shared_ptr<Job> &job)
{
    while (!job->pending.isEmpty() && uploaded(job->pending.constFirst()))
        job->pending.removeFirst();
    if (job->pending.isEmpty()) {
        end(job, {});
        return;
    }
    const QString hash = job->pending.constFirst();
    // running holds QPointers, so a deleted request reads as null and a fresh upload starts for
    // that hash.
    ApiRequest *request = running.value(hash);
    if (!request) {
        QStringList errors;
        request = start(hash, &errors);
        if (!request) {
            // From the event loop, as a refused request fails: the caller has connected by then.
            QMetaObject::invokeMethod(
                this, [this, job, errors] { end(job, errors); }, Qt::QueuedConnection);
            return;
        }
    }
    // Connected after start()'s own handler: by the time this runs, the outcome is known.
    connect(request, &ApiRequest::finished, this, [this, job, request, hash] {
        // Only start()'s handler fills known, so this is false when the request failed or the
        // site's address was rejected.
        if (uploaded(hash)) {
            next(job);
            return;
        }
        QStringList errors = request->errors();
        // A request with no errors reached here because its address was unusable.
        if (errors.isEmpty())
            errors << tr("站点返回的图片地址无法使用：%1").arg(request->mediaUrl());
        end(job, errors);
    });
}

ApiRequest *ImageUploads::start(const QString &sha256, QStringList *errors)
{
    const std::optional<PostImages::Image> picture = store->image(sha256);
    if (!picture) {
        *errors << tr("文章中的图片在本机数据库中找不到：%1").arg(PostImages::reference(sha256));
        return nullptr;
    }
    qCDebug(lcSync) << "上传图片:" << picture->fileName << "大小:" << picture->bytes.size();
    ApiRequest *request = api->uploadMediaData(picture->bytes, picture->fileName, picture->mimeType,
        QFileInfo(picture->fileName).completeBaseName());
    // Recorded before any reply can arrive, so another job naming the same picture joins this
    // request.
    running.insert(sha256, request);
    connect(request, &ApiRequest::finished, this, [this, request, sha256] {
        // Removed on every outcome, so a later attempt can start a new upload for the hash.
        running.remove(sha256);
        if (request->hasFailed())
            return;
        const QString address = request->mediaUrl();
        if (!isUsableAddress(address)) {
            qCWarning(lcSync) << "站点返回的图片地址无法使用:" << address;
            return;
        }
        const PostImages::Upload upload { request->mediaId(), address };
        known.insert(sha256, upload);
        if (!store->recordUpload(site, sha256, upload))
            qCWarning(lcSync) << "无法保存图片的上传记录，下次同步会再次上传:" << sha256;
    });
    return request;
}

void ImageUploads::end(const std::shared_ptr<Job> &job, const QStringList &errors)
{
    // The job is gone before the callbacks run, so isUploading() and isBusy() already reflect its
    // end inside them.
    jobs.removeAll(job);
    if (errors.isEmpty()) {
        job->done();
        return;
    }
    qCWarning(lcSync) << "图片上传失败，文章没有发送: 本地ID=" << job->localId;
    job->failed(errors + QStringList { tr("文章中的图片没有全部上传到站点，文章没有发送。") });
}

Post ImageUploads::forSite(const Post &post)
{
    QHash<QString, QString> addresses;
    Post outgoing = post;
    for (const QString &hash : picturesOf(post)) {
        if (const auto upload = uploaded(hash))
            addresses.insert(hash, upload->sourceUrl);
    }
    outgoing.setContent(PostImages::withAddresses(post.getContent(), addresses));
    // A featured picture that is not uploaded keeps its local address and media id.
    const QString featured = PostImages::hashOf(post.getFeaturedImageUrl());
    if (!featured.isEmpty()) {
        if (const auto upload = uploaded(featured)) {
            outgoing.setFeaturedImageUrl(upload->sourceUrl);
            outgoing.setFeaturedMediaId(upload->mediaId);
        }
    }
    return outgoing;
}

void ImageUploads::keepReferences(const Post &local, Post &stored)
{
    stored.setContent(localText(local, stored.getContent()));
    const QString featured = PostImages::hashOf(local.getFeaturedImageUrl());
    if (!featured.isEmpty()) {
        if (const auto upload = uploaded(featured)) {
            // The stored row keeps the local featured reference but takes the media id from the
            // upload.
            stored.setFeaturedImageUrl(local.getFeaturedImageUrl());
            stored.setFeaturedMediaId(upload->mediaId);
        }
    }
}

QString ImageUploads::localText(const Post &local, const QString &siteText)
{
    QString content = siteText;
    // Only the references in local's text are mapped back; the featured picture is handled by
    // keepReferences().
    for (const QString &hash : PostImages::referencedIn(local.getContent())) {
        const auto upload = uploaded(hash);
        if (!upload)
            continue;
        // Only the whole address: a longer one that starts the same (a resized copy with a
        // query, say) is another picture.
        const QRegularExpression address(
            QRegularExpression::escape(upload->sourceUrl) + QStringLiteral("(?=[\\s\"'<>)]|$)"));
        content.replace(address, PostImages::reference(hash));
    }
    return content;
}
