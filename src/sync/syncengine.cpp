#include "sync/syncengine.h"

#include "api/apirequest.h"
#include "storage/databasemanager.h"
#include "sync/imageuploads.h"
#include "sync/siteterms.h"

#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <memory>
#include <optional>

Q_LOGGING_CATEGORY(lcSync, "quillmate.sync")

namespace {

// A term the site renamed keeps its local row under the new name, so that the posts linked to
// it keep it and posts not sent yet do not bring the old name back. When the new name is a
// local term already, the two stay apart and the site's id moves to that one.
template <typename Term>
void renameByRemoteId(DatabaseManager *store, TermDirectory::Kind kind,
    const QList<ReplyParser::RemoteTerm> &terms, const QList<Term> &local,
    bool (DatabaseManager::*save)(Term &))
{
    QSet<QString> names;
    for (const Term &term : local)
        names.insert(term.getName());
    TermDirectory *directory = store->termDirectory();
    for (const ReplyParser::RemoteTerm &term : terms) {
        const std::optional<QString> known = directory->termName(kind, term.id);
        if (!known || *known == term.name || names.contains(term.name))
            continue;
        Term old(-1, *known);
        if (!(store->*save)(old))
            continue;
        Term renamed(old.getId(), term.name);
        if ((store->*save)(renamed)) {
            qCDebug(lcSync) << "站点上的名称已更改: ID=" << term.id << *known << "->" << term.name;
            names.remove(*known);
            names.insert(term.name);
        }
    }
}

// Points the store at the site an answer belongs to while it is stored, and back at the site
// the user chose once the scope ends; nothing else runs in between. Not valid when that site
// is gone.
class SiteScope final
{
public:
    SiteScope(DatabaseManager *siteStore, int siteId)
        : store(siteStore)
        , shown(siteStore->currentSite())
        , entered(siteId == shown || siteStore->setCurrentSite(siteId))
    {
        if (siteId != shown && entered)
            qCDebug(lcSync) << "站点已切换，结果保存到原来的站点: ID=" << siteId;
    }
    ~SiteScope()
    {
        if (store->currentSite() != shown)
            store->setCurrentSite(shown);
    }
    SiteScope(const SiteScope &) = delete;
    SiteScope &operator=(const SiteScope &) = delete;

    bool isValid() const { return entered; }

private:
    DatabaseManager *store;
    int shown;
    bool entered;
};

QString fetchSiteLeftText()
{
    return SyncEngine::tr("站点已切换，已放弃这次获取的结果。");
}

QString sendSiteLeftText()
{
    return SyncEngine::tr("站点已切换，文章没有发送。");
}

} // namespace

SyncEngine::SyncEngine(
    WordPressAPI *client, DatabaseManager *database, int siteId, QObject *parent)
    : QObject(parent)
    , api(client)
    , store(database)
    , site(siteId)
{
    qRegisterMetaType<SyncEngine::FetchResult>();
    // The client names the site's term ids, and finds the ids of term names, in the store.
    api->setTermDirectory(store->termDirectory());
    pictures = new ImageUploads(api, store->images(), site, this);
}

SyncEngine::~SyncEngine()
{
    // Answers still on their way have nowhere to go.
    for (const QPointer<ApiRequest> &request : std::as_const(ownRequests)) {
        if (request)
            request->disconnect(this);
    }
}

QList<Post> SyncEngine::namedByKnownTerms(
    const QList<ReplyParser::RemotePost> &remote, const QList<Post> &mapped)
{
    // The client maps each post of the answer in its order, one for one.
    if (remote.size() != mapped.size())
        return mapped;
    QHash<int, QString> categories;
    QHash<int, QString> tags;
    TermDirectory *directory = store->termDirectory();
    directory->beginLookups();
    for (const ReplyParser::RemotePost &post : remote) {
        for (const int id : post.categoryIds) {
            if (categories.contains(id))
                continue;
            if (const auto name = directory->termName(TermDirectory::Kind::Category, id))
                categories.insert(id, *name);
        }
        for (const int id : post.tagIds) {
            if (tags.contains(id))
                continue;
            if (const auto name = directory->termName(TermDirectory::Kind::Tag, id))
                tags.insert(id, *name);
        }
    }
    directory->endLookups();
    QList<Post> named;
    named.reserve(mapped.size());
    for (qsizetype i = 0; i < mapped.size(); ++i)
        named.append(SiteTerms::withKnownTerms(mapped.at(i), remote.at(i), categories, tags));
    return named;
}

void SyncEngine::followProgress(ApiRequest *request, WordPressAPI::Collection collection)
{
    // A fetch that fails ends its progress with no pages to come.
    auto done = std::make_shared<qint64>(0);
    connect(request, &ApiRequest::progress, this,
        [this, collection, done](qint64 pagesDone, qint64 pagesTotal) {
            *done = pagesDone;
            emit fetchProgress(collection, int(pagesDone), int(pagesTotal));
        });
    connect(request, &ApiRequest::failed, this, [this, collection, done] {
        if (*done > 0)
            emit fetchProgress(collection, int(*done), 0);
    });
}

void SyncEngine::fetch()
{
    if (fetching) {
        qCDebug(lcSync) << "获取已在进行中";
        return;
    }
    fetching = true;
    cancelling = false;
    fetchSite = site;
    fetchSiteGone = false;
    fetchErrors.clear();
    fetchRequests.clear();
    ownRequests.removeAll(nullptr);
    termListsRunning = 2;

    ApiRequest *categories = api->fetchCategories();
    ApiRequest *tags = api->fetchTags();
    followProgress(categories, WordPressAPI::Collection::Categories);
    followProgress(tags, WordPressAPI::Collection::Tags);
    for (ApiRequest *request : { categories, tags }) {
        fetchRequests.append(request);
        ownRequests.append(request);
        connect(request, &ApiRequest::failed, this,
            [this](const QStringList &errors) { fetchErrors.append(errors); });
        connect(request, &ApiRequest::finished, this, [this, request] { termListEnded(request); });
    }
    connect(categories, &ApiRequest::succeeded, this, [this, categories] {
        if (!fetchSiteLeft())
            storeCategories(categories->remoteTerms());
    });
    connect(tags, &ApiRequest::succeeded, this, [this, tags] {
        if (!fetchSiteLeft())
            storeTags(tags->remoteTerms());
    });
}

bool SyncEngine::fetchSiteLeft()
{
    if (fetchSiteGone)
        return true;
    if (store->currentSite() == fetchSite)
        return false;
    qCWarning(lcSync) << "站点已切换，放弃获取的结果: 获取的站点=" << fetchSite
                      << "当前站点=" << store->currentSite();
    fetchSiteGone = true;
    return true;
}

void SyncEngine::cancelFetch()
{
    if (!fetching)
        return;
    qCDebug(lcSync) << "取消获取";
    cancelling = true;
    termListsRunning = 0;
    const QList<QPointer<ApiRequest>> running = fetchRequests;
    for (const QPointer<ApiRequest> &request : running) {
        if (request)
            request->abort();
    }
}

void SyncEngine::termListEnded(ApiRequest *request)
{
    fetchRequests.removeAll(request);
    if (cancelling) {
        // Cancelled while the lists were under way: the posts are not asked for.
        if (fetchRequests.isEmpty()) {
            fetching = false;
            emit fetchCancelled();
        }
        return;
    }
    if (--termListsRunning > 0)
        return;
    // The client now talks to the other site: its posts are not asked for.
    if (fetchSiteLeft()) {
        fetching = false;
        emit fetchFailed(fetchErrors + QStringList { fetchSiteLeftText() });
        return;
    }
    fetchPosts();
}

void SyncEngine::fetchPosts()
{
    ApiRequest *posts = api->fetchPosts();
    followProgress(posts, WordPressAPI::Collection::Posts);
    fetchRequests.append(posts);
    ownRequests.append(posts);
    connect(posts, &ApiRequest::succeeded, this, [this, posts] {
        fetching = false;
        // Their terms were named by the other site's: nothing of them is stored.
        if (fetchSiteLeft()) {
            emit fetchFailed(fetchErrors + QStringList { fetchSiteLeftText() });
            return;
        }
        FetchResult result
            = storeFetchedPosts(namedByKnownTerms(posts->remotePosts(), posts->mappedPosts()));
        result.skipped = posts->skippedItems();
        emit fetchFinished(result, fetchErrors);
    });
    connect(posts, &ApiRequest::failed, this, [this](const QStringList &errors) {
        fetching = false;
        if (cancelling) {
            emit fetchCancelled();
            return;
        }
        fetchErrors.append(errors);
        emit fetchFailed(fetchErrors);
    });
    connect(posts, &ApiRequest::finished, this, [this, posts] { fetchRequests.removeAll(posts); });
}

void SyncEngine::storeCategories(const QList<ReplyParser::RemoteTerm> &terms)
{
    qCDebug(lcSync) << "接收到" << terms.size() << "个分类";
    renameByRemoteId<Category>(store, TermDirectory::Kind::Category, terms,
        store->getAllCategories(), &DatabaseManager::saveCategory);
    QList<int> siteIds;
    for (const ReplyParser::RemoteTerm &term : terms) {
        siteIds.append(term.id);
        qCDebug(lcSync) << "保存分类: ID=" << term.id << "名称=" << term.name;
        // Stored by name: a name already known keeps its local id, and learns the site's id.
        Category local(-1, term.name);
        if (store->saveCategory(local))
            store->setCategoryRemoteId(local.getId(), term.id);
    }
    // The whole list: a recorded id that is not in it belongs to a category the site deleted.
    store->keepCategoryRemoteIds(siteIds);
    emit termsChanged();
}

void SyncEngine::storeTags(const QList<ReplyParser::RemoteTerm> &terms)
{
    qCDebug(lcSync) << "接收到" << terms.size() << "个标签";
    renameByRemoteId<Tag>(
        store, TermDirectory::Kind::Tag, terms, store->getAllTags(), &DatabaseManager::saveTag);
    QList<int> siteIds;
    for (const ReplyParser::RemoteTerm &term : terms) {
        siteIds.append(term.id);
        qCDebug(lcSync) << "保存标签: ID=" << term.id << "名称=" << term.name;
        Tag local(-1, term.name);
        if (store->saveTag(local))
            store->setTagRemoteId(local.getId(), term.id);
    }
    store->keepTagRemoteIds(siteIds);
    emit termsChanged();
}

// Terms a send made on the site (or found there) are the site's from then on, whatever
// becomes of the post; they are stored before the answer, which names them by their ids.
void SyncEngine::storeMadeTerms(ApiRequest *request, int siteId)
{
    const SiteScope scope(store, siteId);
    if (!scope.isValid())
        return;
    for (const ReplyParser::RemoteTerm &term : request->madeCategories()) {
        qCDebug(lcSync) << "站点已有分类: ID=" << term.id << "名称=" << term.name;
        Category local(-1, term.name);
        if (store->saveCategory(local))
            store->setCategoryRemoteId(local.getId(), term.id);
    }
    for (const ReplyParser::RemoteTerm &term : request->madeTags()) {
        qCDebug(lcSync) << "站点已有标签: ID=" << term.id << "名称=" << term.name;
        Tag local(-1, term.name);
        if (store->saveTag(local))
            store->setTagRemoteId(local.getId(), term.id);
    }
}

SyncEngine::FetchResult SyncEngine::storeFetchedPosts(const QList<Post> &posts)
{
    qCDebug(lcSync).nospace() << "从API接收到 " << posts.size() << " 篇文章，开始保存到数据库...";
    FetchResult result;
    // One transaction for the whole fetch: it is stored at once or not at all. Should the
    // batch not start (the store is not open), each post is still stored on its own.
    const bool batched = store->beginBatch();
    for (const Post &post : posts) {
        qCDebug(lcSync) << "处理文章: ID=" << post.getId() << "标题=" << post.getTitle()
                        << "状态=" << static_cast<int>(post.getStatus());
        Post copy = post;
        // A post fetched before is the same post again: it updates its local copy rather
        // than adding another, unless that copy holds changes not sent to the site yet.
        bool found = false;
        const int localId = store->findPostIdByRemoteId(post.getRemoteId(), &found);
        bool read = found;
        const bool unsent = read && localId != -1 && store->hasUnsentChanges(localId, &read);
        if (!read) {
            ++result.failed;
            result.failure = store->lastErrorText();
            qCWarning(lcSync) << "保存文章失败: ID=" << post.getId() << "标题=" << post.getTitle();
            continue;
        }
        if (unsent) {
            qCDebug(lcSync) << "保留有未同步修改的本地文章: 本地ID=" << localId
                            << "远程ID=" << post.getRemoteId();
            ++result.keptUnsent;
            continue;
        }
        if (localId != -1) {
            // The site sends its author as a number and the featured image as a media id; the
            // local copy's name and image address stay unless the site sent its own.
            const Post local = store->getPostById(localId);
            copy.setId(localId);
            if (copy.getAuthor().isEmpty())
                copy.setAuthor(local.getAuthor());
            // The image address belongs to the media id it was shown for (when known).
            if (copy.getFeaturedImageUrl().isEmpty()
                && (local.getFeaturedMediaId() < 0
                    || local.getFeaturedMediaId() == copy.getSiteFeaturedMediaId()))
                copy.setFeaturedImageUrl(local.getFeaturedImageUrl());
        }
        copy.setFeaturedMediaId(copy.getSiteFeaturedMediaId());
        if (store->savePost(copy)) {
            ++result.stored;
            if (localId != -1)
                result.updatedIds.append(localId);
        } else {
            ++result.failed;
            result.failure = store->lastErrorText();
            qCWarning(lcSync) << "保存文章失败: ID=" << post.getId() << "标题=" << post.getTitle();
        }
    }
    result.committed = !batched || store->commitBatch();
    if (!result.committed) {
        result.failure = store->lastErrorText();
        result.failed += result.stored;
        result.stored = 0;
        result.updatedIds.clear();
    }
    qCDebug(lcSync).nospace() << "成功保存 " << result.stored << " 篇文章到数据库";
    return result;
}

bool SyncEngine::isSending(int localId, quint64 tag) const
{
    if (pictures->isUploading(localId, tag))
        return true;
    return std::any_of(sending.cbegin(), sending.cend(), [localId, tag](const Sending &s) {
        return s.request && (localId != -1 ? s.localId == localId : s.tag == tag);
    });
}

bool SyncEngine::belongsHere(const Post &post, quint64 tag)
{
    const int siteId = post.getId() == -1 ? -1 : store->siteOfPost(post.getId());
    // A post without a row (never stored, or deleted meanwhile) is the current site's.
    if (siteId == -1 || siteId == site)
        return true;
    qCWarning(lcSync) << "文章属于另一个站点，没有发送: 本地ID=" << post.getId()
                      << "文章的站点=" << siteId << "当前站点=" << store->currentSite();
    // From the event loop, as a refused request fails: the caller has connected by then.
    QMetaObject::invokeMethod(
        this,
        [this, tag] {
            emit sendFailed(tag, { tr("这篇文章属于另一个站点，没有发送到当前站点。") });
        },
        Qt::QueuedConnection);
    return false;
}

void SyncEngine::send(const Post &post, quint64 tag)
{
    if (!belongsHere(post, tag))
        return;
    // Without the time of the site's last change there is nothing to compare with (posts
    // stored before it was kept): the update goes out as it always did.
    if (!post.hasRemoteId() || !post.getSiteModified().isValid()) {
        sendNow(post, tag);
        return;
    }
    qCDebug(lcSync) << "检查站点上的文章是否已更改: 远程ID=" << post.getRemoteId();
    ApiRequest *check = api->fetchPost(post.getRemoteId());
    ownRequests.removeAll(nullptr);
    ownRequests.append(check);
    const int siteId = site;
    // The client talks to another site by the time the answer comes: nothing is sent there.
    const auto siteLeft = [this, siteId] {
        if (store->currentSite() == siteId)
            return false;
        qCWarning(lcSync) << "站点已切换，文章没有发送: 文章的站点=" << siteId
                          << "当前站点=" << store->currentSite();
        return true;
    };
    connect(check, &ApiRequest::succeeded, this, [this, check, post, tag, siteLeft] {
        if (siteLeft()) {
            emit sendFailed(tag, { sendSiteLeftText() });
            return;
        }
        const ReplyParser::RemotePost remote = check->remotePost();
        if (remote.modifiedGmt.isValid() && remote.modifiedGmt != post.getSiteModified()) {
            qCDebug(lcSync) << "站点上的文章在上次获取后已更改: 远程ID=" << remote.id
                            << "本地记录=" << post.getSiteModified()
                            << "站点=" << remote.modifiedGmt;
            emit conflict(
                tag, post, namedByKnownTerms({ remote }, { check->mappedPost() }).constFirst());
            return;
        }
        sendNow(post, tag);
    });
    connect(check, &ApiRequest::failed, this,
        [this, check, post, tag, siteLeft](const QStringList &errors) {
            if (siteLeft()) {
                emit sendFailed(tag, errors + QStringList { sendSiteLeftText() });
                return;
            }
            if (check->httpStatus() == 404) {
                qCDebug(lcSync) << "站点上的文章已不存在: 远程ID=" << post.getRemoteId();
                emit remoteMissing(tag, post);
                return;
            }
            emit sendFailed(tag,
                errors
                    + QStringList { tr("无法确认站点上的文章是否已被修改，文章没有发送到站点。") });
        });
}

void SyncEngine::sendOverwriting(const Post &post, quint64 tag)
{
    sendNow(post, tag);
}

void SyncEngine::sendAsNew(const Post &post, quint64 tag)
{
    Post fresh = post;
    // Who may see it stays as it was; what the site knew of its old copy is gone with it.
    fresh.setRemoteId(-1);
    fresh.setSiteModified(QDateTime());
    fresh.setSiteFeaturedMediaId(-1);
    sendNow(fresh, tag);
}

Post SyncEngine::takeSiteVersion(int localId, const Post &siteVersion)
{
    const Post local = store->getPostById(localId);
    Post stored = siteVersion;
    if (local.getId() == -1) {
        stored.setId(-1);
        return stored;
    }
    stored.setId(localId);
    // As a fetch does: the site sends its author as a number and the image as a media id.
    if (stored.getAuthor().isEmpty())
        stored.setAuthor(local.getAuthor());
    if (local.getFeaturedMediaId() < 0
        || local.getFeaturedMediaId() == stored.getSiteFeaturedMediaId())
        stored.setFeaturedImageUrl(local.getFeaturedImageUrl());
    stored.setFeaturedMediaId(stored.getSiteFeaturedMediaId());
    if (!store->savePost(stored) || !store->setUnsentChanges(localId, false)) {
        qCWarning(lcSync) << "保存站点版本失败: 本地ID=" << localId;
        stored.setId(-1);
        return stored;
    }
    // The site's version has no terms where the local one had some: those links go too.
    if (stored.getCategories().isEmpty())
        store->removePostCategories(localId);
    if (stored.getTags().isEmpty())
        store->removePostTags(localId);
    return store->getPostById(localId);
}

void SyncEngine::sendNow(const Post &post, quint64 tag)
{
    if (!belongsHere(post, tag))
        return;
    // The pictures the post names go to the site first; the post follows with their addresses.
    if (!pictures->allUploaded(post)) {
        pictures->upload(
            post, tag, [this, post, tag] { sendNow(post, tag); },
            [this, tag](const QStringList &errors) { emit sendFailed(tag, errors); });
        return;
    }
    ApiRequest *request = nullptr;
    // A post the site already has is always sent as an update of that copy, a local draft
    // too: sending it as new would add another copy on the site each time.
    if (post.hasRemoteId()) {
        qCDebug(lcSync) << "更新远程文章: 本地ID=" << post.getId()
                        << "远程ID=" << post.getRemoteId();
        request = api->updatePost(pictures->forSite(post));
    } else {
        qCDebug(lcSync) << "创建远程文章: 本地ID=" << post.getId();
        request = api->createPost(pictures->forSite(post));
    }
    ownRequests.removeAll(nullptr);
    ownRequests.append(request);
    const int siteId = site;
    sending.append({ request, post.getId(), tag, siteId });
    connect(request, &ApiRequest::termMade, this,
        [this, request, siteId] { storeMadeTerms(request, siteId); });
    connect(request, &ApiRequest::finished, this, [this, request] {
        sending.erase(
            std::remove_if(sending.begin(), sending.end(),
                [request](const Sending &s) { return !s.request || s.request == request; }),
            sending.end());
    });
    // What the answer belongs to travels with the request, not in a member: two sends may be
    // under way at once, and their answers may come in any order.
    connect(request, &ApiRequest::succeeded, this,
        [this, request, post, tag, siteId] { applyAnswer(request, post, tag, siteId); });
    connect(request, &ApiRequest::failed, this,
        [this, request, post, tag, siteId](const QStringList &errors) {
            // Deleted on the site between the check and the update, or never checked; asking
            // whether to send it anew makes sense only while its site is the current one.
            if (request->kind() == ApiRequest::Kind::UpdatePost && request->httpStatus() == 404
                && store->currentSite() == siteId) {
                emit remoteMissing(tag, post);
                return;
            }
            emit sendFailed(tag, errors);
        });
}

// Stores the site's version of a sent post over the row it was sent for, in the site it was
// sent to.
void SyncEngine::applyAnswer(ApiRequest *request, const Post &sent, quint64 tag, int siteId)
{
    const bool updated = request->kind() == ApiRequest::Kind::UpdatePost;
    const ReplyParser::RemotePost remote = request->remotePost();
    const Post answer = request->mappedPost();
    Post stored = answer;
    // What the answer leaves out is what was sent: a thin answer must not empty the post.
    if (!remote.hasTitle)
        stored.setTitle(sent.getTitle());
    if (!remote.hasContent)
        stored.setContent(sent.getContent());
    if (!remote.hasExcerpt)
        stored.setExcerpt(sent.getExcerpt());
    if (!remote.date.isValid() && !remote.dateGmt.isValid())
        stored.setPublishDate(sent.getPublishDate());
    if (remote.status.isEmpty())
        stored.setSiteStatus(sent.getSiteStatus());
    if (!remote.hasCategories)
        stored.setCategories(sent.getCategories());
    if (!remote.hasTags)
        stored.setTags(sent.getTags());
    if (remote.status.isEmpty())
        stored.setStatus(sent.getStatus());
    stored.setFeaturedMediaId(sent.getFeaturedMediaId());
    Post reported = answer;
    if (store->currentSite() != siteId) {
        // The answer's term ids were named by the current site's terms; the site holds the
        // ones that were sent.
        for (Post *post : { &stored, &reported }) {
            post->setCategories(sent.getCategories());
            post->setTags(sent.getTags());
        }
    }

    // Ends before postSent(): whoever reloads then reads the site the user chose.
    std::optional<SiteScope> scope;
    scope.emplace(store, siteId);
    bool keep = scope->isValid();
    if (!keep)
        qCWarning(lcSync) << "文章的站点已不存在，不保存远程结果: 站点=" << siteId;
    const int localId = sent.getId();
    if (keep && localId != -1) {
        const Post row = store->getPostById(localId);
        if (row.getId() == -1) {
            // Deleted here while the request ran; storing it would bring it back.
            qCDebug(lcSync) << "本地文章已不存在，不保存远程结果: 本地ID=" << localId;
            keep = false;
        } else {
            if (updated)
                qCDebug(lcSync) << "更新文章: 本地ID=" << localId << "远程ID=" << remote.id;
            else
                qCDebug(lcSync).nospace() << "为当前文章设置远程ID: " << remote.id;
            // A fetch that ran while the post was being created may have stored the site's new
            // post as a row of its own; this row is that post, the other one a copy.
            const int copy = store->findPostIdByRemoteId(remote.id);
            if (!updated && copy != -1 && copy != localId) {
                qCDebug(lcSync) << "删除获取时重复保存的文章: 本地ID=" << copy
                                << "远程ID=" << remote.id;
                store->deletePost(copy);
            }
            // The reply carries neither the author's name nor the featured image.
            stored.setId(localId);
            stored.setAuthor(row.getAuthor());
            stored.setFeaturedImageUrl(row.getFeaturedImageUrl());
        }
    } else if (keep) {
        // Sent before it was ever stored: the site's version becomes its first row.
        stored.setAuthor(sent.getAuthor());
        stored.setFeaturedImageUrl(sent.getFeaturedImageUrl());
    }
    pictures->keepReferences(sent, stored);
    // The site holds what was sent now: a later fetch may bring its version here again.
    if (keep && store->savePost(stored)) {
        store->setUnsentChanges(stored.getId(), false);
        // The store keeps a post's links when its list is empty; here the post has none left
        // (an answer naming only terms unknown here says nothing of the kind).
        if (stored.getCategories().isEmpty()
            && (sent.getCategories().isEmpty()
                || (remote.hasCategories && remote.categoryIds.isEmpty())))
            store->removePostCategories(stored.getId());
        if (stored.getTags().isEmpty()
            && (sent.getTags().isEmpty() || (remote.hasTags && remote.tagIds.isEmpty())))
            store->removePostTags(stored.getId());
    } else {
        if (keep)
            qCWarning(lcSync) << "保存远程结果失败: 本地ID=" << localId << "远程ID=" << remote.id;
        stored.setId(-1);
    }
    scope.reset();
    emit postSent(tag, stored, reported, updated);
}

void SyncEngine::deleteRemote(int localId, int remoteId)
{
    ApiRequest *request = api->deletePost(remoteId);
    ownRequests.removeAll(nullptr);
    ownRequests.append(request);
    const int siteId = site;
    connect(request, &ApiRequest::succeeded, this, [this, localId, remoteId, siteId] {
        // The local row went before the request did, so nothing is stored either way: the post
        // is gone from the site it was deleted on, whichever site is current now.
        if (store->currentSite() != siteId)
            qCDebug(lcSync) << "站点已切换，删除已在原来的站点完成: 站点=" << siteId
                            << "远程ID=" << remoteId;
        emit remoteDeleted(localId, remoteId);
    });
    connect(request, &ApiRequest::failed, this,
        [this, localId](const QStringList &errors) { emit deleteFailed(localId, errors); });
}

bool SyncEngine::isBusy() const
{
    if (fetching || !sending.isEmpty() || pictures->isBusy())
        return true;
    return std::any_of(ownRequests.cbegin(), ownRequests.cend(),
        [](const QPointer<ApiRequest> &request) { return request && !request->isFinished(); });
}
