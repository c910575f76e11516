#include "sync/syncengine.h"

#include "api/apirequest.h"
#include "markdown/markdownconverter.h"
#include "storage/databasemanager.h"
#include "sync/imageuploads.h"
#include "sync/outgoingcontent.h"
#include "sync/postfate.h"

#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

Q_LOGGING_CATEGORY(lcSync, "quillmate.sync")

namespace {

// A term the site renamed keeps its local row under the new name, so that the posts linked to
// it keep it and posts not sent yet do not bring the old name back. When the new name is a
// local term already, the two stay apart and the site's id moves to that one.
// knownById: the local names of the site's term ids.
template <typename Term, typename Save>
void renameByRemoteId(const QHash<int, QString> &knownById,
    const QList<ReplyParser::RemoteTerm> &terms, const QList<Term> &local, Save save)
{
    QSet<QString> names;
    for (const Term &term : local)
        names.insert(term.getName());
    for (const ReplyParser::RemoteTerm &term : terms) {
        const auto known = knownById.constFind(term.id);
        if (known == knownById.cend() || *known == term.name || names.contains(term.name))
            continue;
        Term old(-1, *known);
        if (!save(old))
            continue;
        Term renamed(old.getId(), term.name);
        if (save(renamed)) {
            qCDebug(lcSync) << "站点上的名称已更改: ID=" << term.id << *known << "->" << term.name;
            names.remove(*known);
            names.insert(term.name);
        }
    }
}

// The site's ids of the names, from its names of the ids.
QHash<QString, int> idsByName(const QHash<int, QString> &namesById)
{
    QHash<QString, int> ids;
    for (auto it = namesById.cbegin(); it != namesById.cend(); ++it)
        ids.insert(it.value(), it.key());
    return ids;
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

QList<Post> SyncEngine::fromSite(const QList<ReplyParser::RemotePost> &remote)
{
    // One read of each term list for the whole answer, however many posts it holds.
    const QHash<int, QString> categories = store->categoryNamesBySiteId(site);
    const QHash<int, QString> tags = store->tagNamesBySiteId(site);
    QList<Post> posts;
    posts.reserve(remote.size());
    for (const ReplyParser::RemotePost &post : remote)
        posts.append(PostFate::fromSite(post, categories, tags));
    return posts;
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
            [this](const QStringList &errors) { addFetchErrors(errors); });
        connect(request, &ApiRequest::finished, this, [this, request] { termListEnded(request); });
    }
    connect(categories, &ApiRequest::succeeded, this,
        [this, categories] { storeCategories(categories->remoteTerms()); });
    connect(tags, &ApiRequest::succeeded, this, [this, tags] { storeTags(tags->remoteTerms()); });
}

void SyncEngine::addFetchErrors(const QStringList &errors)
{
    // The lists and the posts refused for the same reason (wrong credentials, say): one line.
    for (const QString &error : errors) {
        if (!fetchErrors.contains(error))
            fetchErrors.append(error);
    }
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
    fetchPosts();
}

void SyncEngine::fetchPosts()
{
    ApiRequest *posts = api->fetchPosts();
    followProgress(posts, WordPressAPI::Collection::Posts);
    fetchRequests.append(posts);
    ownRequests.append(posts);
    // The pages follow the posts rather than run beside them: a site that refuses the posts
    // (wrong credentials, say) would only refuse its pages too.
    connect(posts, &ApiRequest::succeeded, this,
        [this, posts] { fetchPages(posts->remotePosts(), posts->skippedItems()); });
    connect(posts, &ApiRequest::failed, this, [this](const QStringList &errors) {
        fetching = false;
        if (cancelling) {
            emit fetchCancelled();
            return;
        }
        addFetchErrors(errors);
        emit fetchFailed(fetchErrors);
    });
    connect(posts, &ApiRequest::finished, this, [this, posts] { fetchRequests.removeAll(posts); });
}

void SyncEngine::fetchPages(const QList<ReplyParser::RemotePost> &posts, int skipped)
{
    if (cancelling) {
        fetching = false;
        emit fetchCancelled();
        return;
    }
    ApiRequest *pages = api->fetchPages();
    followProgress(pages, WordPressAPI::Collection::Pages);
    fetchRequests.append(pages);
    ownRequests.append(pages);
    const auto finish = [this, posts, skipped](const QList<ReplyParser::RemotePost> &pageItems,
                            int pagesSkipped) {
        fetching = false;
        FetchResult result = storeFetchedPosts(fromSite(posts + pageItems));
        result.skipped = skipped + pagesSkipped;
        emit fetchFinished(result, fetchErrors);
    };
    connect(pages, &ApiRequest::succeeded, this,
        [pages, finish] { finish(pages->remotePosts(), pages->skippedItems()); });
    connect(pages, &ApiRequest::failed, this,
        [this, pages, finish](const QStringList &errors) {
            // Stopped by the user: the posts are not stored either, as the button says.
            if (cancelling) {
                fetching = false;
                emit fetchCancelled();
                return;
            }
            // A site without the pages route (a plugin can take it away) has no pages; any
            // other failure is told beside the posts, which are stored all the same.
            if (pages->httpStatus() != 404)
                addFetchErrors(errors);
            finish({}, 0);
        });
    connect(pages, &ApiRequest::finished, this, [this, pages] { fetchRequests.removeAll(pages); });
}

void SyncEngine::storeCategories(const QList<ReplyParser::RemoteTerm> &terms)
{
    qCDebug(lcSync) << "接收到" << terms.size() << "个分类";
    renameByRemoteId<Category>(store->categoryNamesBySiteId(site), terms,
        store->getAllCategories(site),
        [this](Category &category) { return store->saveCategory(site, category); });
    QList<int> siteIds;
    for (const ReplyParser::RemoteTerm &term : terms) {
        siteIds.append(term.id);
        qCDebug(lcSync) << "保存分类: ID=" << term.id << "名称=" << term.name;
        // Stored by name: a name already known keeps its local id, and learns the site's id.
        Category local(-1, term.name);
        if (store->saveCategory(site, local))
            store->setCategoryRemoteId(local.getId(), term.id);
    }
    // The whole list: a recorded id that is not in it belongs to a category the site deleted.
    store->keepCategoryRemoteIds(site, siteIds);
    emit termsChanged();
}

void SyncEngine::storeTags(const QList<ReplyParser::RemoteTerm> &terms)
{
    qCDebug(lcSync) << "接收到" << terms.size() << "个标签";
    renameByRemoteId<Tag>(store->tagNamesBySiteId(site), terms, store->getAllTags(site),
        [this](Tag &tag) { return store->saveTag(site, tag); });
    QList<int> siteIds;
    for (const ReplyParser::RemoteTerm &term : terms) {
        siteIds.append(term.id);
        qCDebug(lcSync) << "保存标签: ID=" << term.id << "名称=" << term.name;
        Tag local(-1, term.name);
        if (store->saveTag(site, local))
            store->setTagRemoteId(local.getId(), term.id);
    }
    store->keepTagRemoteIds(site, siteIds);
    emit termsChanged();
}

// Terms a send made on the site (or found there) are the site's from then on, whatever
// becomes of the post; they are stored before the answer, which names them by their ids.
void SyncEngine::storeMadeTerms(ApiRequest *request, int siteId)
{
    for (const ReplyParser::RemoteTerm &term : request->madeCategories()) {
        qCDebug(lcSync) << "站点已有分类: ID=" << term.id << "名称=" << term.name;
        Category local(-1, term.name);
        if (store->saveCategory(siteId, local))
            store->setCategoryRemoteId(local.getId(), term.id);
    }
    for (const ReplyParser::RemoteTerm &term : request->madeTags()) {
        qCDebug(lcSync) << "站点已有标签: ID=" << term.id << "名称=" << term.name;
        Tag local(-1, term.name);
        if (store->saveTag(siteId, local))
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
        // A post fetched before is the same post again: it updates its local copy rather
        // than adding another, unless that copy holds changes not sent to the site yet.
        bool found = false;
        const int localId
            = store->findPostIdByRemoteId(site, post.getRemoteId(), post.getType(), &found);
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
        Post copy = PostFate::merged(post,
            localId != -1 ? std::optional<Post>(store->getPostById(localId)) : std::nullopt);
        if (store->savePost(site, copy, {})) {
            ++result.stored;
            if (copy.getType() == PostType::Page)
                ++result.storedPages;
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
        result.storedPages = 0;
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
                      << "文章的站点=" << siteId << "引擎的站点=" << site;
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
    ApiRequest *check = post.isPage() ? api->fetchPage(post.getRemoteId())
                                      : api->fetchPost(post.getRemoteId());
    ownRequests.removeAll(nullptr);
    ownRequests.append(check);
    connect(check, &ApiRequest::succeeded, this, [this, check, post, tag] {
        const ReplyParser::RemotePost remote = check->remotePost();
        if (PostFate::changedOnSite(post.getSiteModified(), remote.modifiedGmt)) {
            qCDebug(lcSync) << "站点上的文章在上次获取后已更改: 远程ID=" << remote.id
                            << "本地记录=" << post.getSiteModified()
                            << "站点=" << remote.modifiedGmt;
            emit conflict(tag, post, fromSite({ remote }).constFirst());
            return;
        }
        sendNow(post, tag);
    });
    connect(check, &ApiRequest::failed, this,
        [this, check, post, tag](const QStringList &errors) {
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
    if (local.getId() == -1) {
        Post gone = siteVersion;
        gone.setId(-1);
        return gone;
    }
    // As a fetch does: the site sends its author as a number and the image as a media id.
    Post stored = PostFate::merged(siteVersion, local);
    DatabaseManager::PostSave also;
    also.unsent = false;
    // The site's version has no terms where the local one had some: those links go too.
    also.clearCategories = stored.getCategories().isEmpty();
    also.clearTags = stored.getTags().isEmpty();
    if (!store->savePost(site, stored, also)) {
        qCWarning(lcSync) << "保存站点版本失败: 本地ID=" << localId;
        stored.setId(-1);
        return stored;
    }
    return store->getPostById(localId);
}

void SyncEngine::sendNow(const Post &post, quint64 tag)
{
    if (!belongsHere(post, tag))
        return;
    // The site gets HTML; a Markdown post's row keeps its Markdown.
    QString refusal;
    std::optional<Post> outgoing = OutgoingContent::forSite(post, &refusal);
    if (!outgoing) {
        qCWarning(lcSync).noquote() << refusal;
        QMetaObject::invokeMethod(
            this, [this, tag, refusal] { emit sendFailed(tag, { refusal }); },
            Qt::QueuedConnection);
        return;
    }
    // The pictures the post names go to the site first; the post follows with their addresses.
    if (!pictures->allUploaded(post)) {
        pictures->upload(
            post, tag, [this, post, tag] { sendNow(post, tag); },
            [this, tag](const QStringList &errors) { emit sendFailed(tag, errors); });
        return;
    }
    ApiRequest *request = nullptr;
    // The client sends the status the post's fate gives it.
    outgoing->setSiteStatus(PostFate::statusToSend(post.getStatus(), post.getSiteStatus()));
    // The site's ids of the post's terms, as this computer knows them; the client makes the
    // others on the site first.
    const WordPressAPI::TermIds known { idsByName(store->categoryNamesBySiteId(site)),
        idsByName(store->tagNamesBySiteId(site)) };
    // A post the site already has is always sent as an update of that copy, a local draft
    // too: sending it as new would add another copy on the site each time.
    if (post.hasRemoteId()) {
        qCDebug(lcSync) << "更新远程文章: 本地ID=" << post.getId()
                        << "远程ID=" << post.getRemoteId();
        request = api->updatePost(pictures->forSite(*outgoing), known);
    } else {
        qCDebug(lcSync) << "创建远程文章: 本地ID=" << post.getId();
        request = api->createPost(pictures->forSite(*outgoing), known);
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
        [this, request, post, tag](const QStringList &errors) {
            // Deleted on the site between the check and the update, or never checked.
            if (request->kind() == ApiRequest::Kind::UpdatePost && request->httpStatus() == 404) {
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
    const QHash<int, QString> categories = store->categoryNamesBySiteId(siteId);
    const QHash<int, QString> tags = store->tagNamesBySiteId(siteId);
    const Post reported = PostFate::fromSite(remote, categories, tags);

    const int localId = sent.getId();
    std::optional<Post> row;
    if (localId != -1) {
        const Post stored = store->getPostById(localId);
        if (stored.getId() == -1) {
            // Deleted here while the request ran; storing it would bring it back.
            qCDebug(lcSync) << "本地文章已不存在，不保存远程结果: 本地ID=" << localId;
            Post gone = reported;
            gone.setId(-1);
            emit postSent(tag, gone, reported, updated);
            return;
        }
        row = stored;
    }
    // What the site holds of the text, with this post's pictures named as they are here, so that
    // it compares with what was written here.
    ReplyParser::RemotePost here = remote;
    if (remote.hasContent)
        here.content = pictures->localText(sent, remote.content);
    PostFate::Answer answer = PostFate::answered(sent, row, here, categories, tags);
    pictures->keepReferences(sent, answer.post);
    // A later fetch brings the site's text with the pictures' addresses: that is what the hash
    // of a Markdown post's HTML is to match.
    if (answer.post.getContentFormat() == ContentFormat::Markdown && remote.hasRawContent)
        answer.post.setSentHtmlHash(MarkdownConverter::htmlHash(remote.content));
    DatabaseManager::PostSave also;
    // The site holds what was sent now: a later fetch may bring its version here again.
    also.unsent = false;
    also.clearCategories = answer.noCategories;
    also.clearTags = answer.noTags;
    if (updated) {
        qCDebug(lcSync) << "更新文章: 本地ID=" << localId << "远程ID=" << remote.id;
    } else {
        qCDebug(lcSync).nospace() << "为当前文章设置远程ID: " << remote.id;
        // A fetch that ran while the post was being created may have stored the site's new
        // post as a row of its own; this row is that post, the other one a copy.
        also.deleteCopy = store->findPostIdByRemoteId(siteId, remote.id, sent.getType());
        if (also.deleteCopy != -1 && also.deleteCopy != localId)
            qCDebug(lcSync) << "删除获取时重复保存的文章: 本地ID=" << also.deleteCopy
                            << "远程ID=" << remote.id;
    }
    if (!store->site(siteId) || !store->savePost(siteId, answer.post, also)) {
        // The site holds the post now, but this computer does not know it: the next send
        // would make a second copy there. Never told as success.
        qCWarning(lcSync) << "保存远程结果失败: 本地ID=" << localId << "远程ID=" << remote.id;
        const QString reason = store->lastErrorText();
        emit sendFailed(tag,
            { tr("站点已收到这篇文章（远程ID: %1），但本机未能保存站点的回复：%2\n"
                 "本机的文章没有记下站点上的这份副本。请先获取文章，再同步这篇文章，"
                 "否则站点上会多出一份。")
                    .arg(remote.id)
                    .arg(reason.isEmpty() ? tr("站点已不存在") : reason) });
        return;
    }
    emit postSent(tag, answer.post, reported, updated);
}

void SyncEngine::deleteRemote(int localId, int remoteId)
{
    deleteRemote(localId, remoteId, PostType::Post);
}

void SyncEngine::deleteRemote(int localId, int remoteId, PostType type)
{
    ApiRequest *request
        = type == PostType::Page ? api->deletePage(remoteId) : api->deletePost(remoteId);
    ownRequests.removeAll(nullptr);
    ownRequests.append(request);
    // The local row went before the request did, so nothing is stored either way.
    connect(request, &ApiRequest::succeeded, this,
        [this, localId, remoteId] { emit remoteDeleted(localId, remoteId); });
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
