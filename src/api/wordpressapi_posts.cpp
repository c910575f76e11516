/*
 * Sends the WordPress REST requests for one post or page: fetching it for editing, creating it,
 * and updating it. Each public call makes an ApiRequest handle and returns it at once. Missing
 * address, API URL, id or authorization refuses the handle straight away, and otherwise the reply
 * is handled later. Creating or updating first turns category and tag names into site ids through
 * a shared PendingPost: names with no known id are created on the site, and the post goes out only
 * after every term request has answered with an id, or is given up when one fails. Replies are
 * unlinked with takeRequest, checked for status and read with ReplyParser before the handle
 * finishes, and created terms and posts are also announced by signals.
 */
#include "api/wordpressapi.h"
#include "api/wordpressapi_p.h"

#include "api/siteaddress.h"
#include "api/sitepost.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

using namespace WordPressApiPrivate;

namespace {

// The status the caller gave the post for the site; a post without one goes by its draft box.
QString statusForSite(const Post &post)
{
    // A status chosen for the site wins; only SiteStatus::None falls back to the local box, where
    // Published becomes "publish" and anything else "draft".
    if (post.getSiteStatus() != SiteStatus::None)
        return siteStatusWord(post.getSiteStatus());
    return post.getStatus() == PostStatus::Published ? QStringLiteral("publish")
                                                     : QStringLiteral("draft");
}

// The site reads date_gmt as UTC, without an offset.
QString siteDate(const QDateTime &date)
{
    // The zone is dropped after converting, so 08:00 at UTC+8 goes out as 00:00:00 of the same
    // day.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

} // namespace

ApiRequest *WordPressAPI::fetchPost(int postId)
{
    return fetchItem(postId, PostType::Post);
}

ApiRequest *WordPressAPI::fetchPage(int pageId)
{
    return fetchItem(pageId, PostType::Page);
}

ApiRequest *WordPressAPI::fetchItem(int postId, PostType type)
{
    auto *handle = new ApiRequest(ApiRequest::Kind::FetchPost, this);
    // A refused site address is checked first, so its message wins over every later check.
    if (!addressRefusal.isEmpty())
        return refuse(handle, addressRefusal);
    // Ids below 1 are refused, so 0 and negative ids never reach the network.
    if (apiUrl.isEmpty() || postId < 1)
        return refuse(handle, tr("API URL 没有设置或无效的远程文章ID"));
    const QByteArray authorization = authorizationHeader();
    if (authorization.isEmpty())
        return refuse(handle, tr("认证信息未设置，无法获取文章"));

    // The id is appended right after the route, whereas creation chops the route's last character
    // to reach the collection itself.
    QUrl url(apiUrl + routeOf(type) + QString::number(postId));
    // The edit context makes the site return raw fields, which the editor needs rather than
    // rendered HTML.
    url.setQuery(QStringLiteral("context=edit"));
    qCDebug(lcApi) << "获取文章 API URL:" << url.toString();
    QNetworkRequest request(url);
    request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    QNetworkReply *reply = networkManager->get(request);
    // Links the reply to the handle, so the finish handler can find it again with takeRequest.
    watch(reply, handle, QStringLiteral("SSL错误: "));
    connect(reply, &QNetworkReply::finished, this,
        [this, reply, type] { onPostFetched(reply, type); });
    return handle;
}

void WordPressAPI::onPostFetched(QNetworkReply *reply, PostType type)
{
    // Null when no handle is linked any more; the body is still read and the reply scheduled for
    // deletion before returning.
    ApiRequest *request = takeRequest(reply);
    const int status = statusOf(reply);
    const QByteArray body = readTracedReply(reply, "获取文章 HTTP状态码:");
    reply->deleteLater();
    if (!request)
        return;
    request->statusCode = status;
    if (endedInTransferError(reply, request, true))
        return;

    QString failure;
    ReplyParser::PostObject answer;
    if (!isSuccess(status)) {
        failure = tr("获取文章失败，HTTP错误: %1").arg(status) + serverMessageSuffix(body);
    } else {
        // The body is parsed only after a success status; an error status reports the server's own
        // message instead.
        answer = ReplyParser::parsePost(body);
        if (answer.problem != ReplyParser::Problem::None)
            failure = tr("无法识别站点的回复：其中没有有效的文章。");
    }
    if (!failure.isEmpty()) {
        qCWarning(lcApi).noquote() << failure;
        report(request, failure);
        request->finish();
        return;
    }
    request->post = answer.post;
    // The type word comes from the route that was asked, not from the reply.
    request->post.type = postTypeWord(type);
    request->finish();
}

ApiRequest *WordPressAPI::createPost(const Post &post, const TermIds &known)
{
    return sendPost(post, known, PostReplyKind::Created);
}

ApiRequest *WordPressAPI::updatePost(const Post &post, const TermIds &known)
{
    return sendPost(post, known, PostReplyKind::Updated);
}

ApiRequest *WordPressAPI::sendPost(const Post &post, const TermIds &known, PostReplyKind kind)
{
    const bool creating = kind == PostReplyKind::Created;
    auto *handle = new ApiRequest(
        creating ? ApiRequest::Kind::CreatePost : ApiRequest::Kind::UpdatePost, this);
    // Creating needs only the API URL; updating also needs the post's remote id to address it.
    if (!addressRefusal.isEmpty())
        return refuse(handle, addressRefusal);
    if (creating && apiUrl.isEmpty())
        return refuse(handle, tr("API URL 没有设置"));
    if (!creating && (apiUrl.isEmpty() || !post.hasRemoteId()))
        return refuse(handle, tr("API URL 没有设置或无效的远程文章ID"));

    const QString route = routeOf(post.getType());
    // Creating posts to the collection, and updating puts to the item, e.g. the route followed by
    // "42".
    const QString urlText = creating ? apiUrl + route.chopped(1)
                                     : apiUrl + route + QString::number(post.getRemoteId());
    if (creating)
        qCDebug(lcApi) << "发布文章 API URL:" << urlText;
    else
        qCDebug(lcApi) << "更新文章 API URL:" << urlText;

    QNetworkRequest request { QUrl(urlText) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray authorization = authorizationHeader();
    // Checked only after the URL is built, so the log still shows where the post would have gone.
    if (authorization.isEmpty()) {
        qCWarning(lcApi) << "警告: 未设置认证信息";
        return refuse(handle,
            creating ? tr("认证信息未设置，无法发布文章") : tr("认证信息未设置，无法更新文章"));
    }
    request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    qCDebug(lcApi) << "已添加认证头";

    // Shared because each term reply's lambda holds a copy; the state lives until the last of them
    // is gone.
    auto pending = std::make_shared<PendingPost>();
    pending->post = post;
    pending->known = known;
    pending->kind = kind;
    pending->request = request;
    pending->handle = handle;

    // A term goes to the site under the site's id for it. Names the site has not given an id
    // for yet are created there first; the post follows once every one of them has its id.
    // A page has neither.
    if (!post.isPage()) {
        resolveTerms(pending, Collection::Categories);
        resolveTerms(pending, Collection::Tags);
    }
    // No term request was started (a page, or every name already had an id), so the post goes now;
    // otherwise the last term reply sends it.
    if (pending->termReplies.isEmpty())
        sendPendingPost(*pending);
    return handle;
}

void WordPressAPI::resolveTerms(const std::shared_ptr<PendingPost> &pending, Collection collection)
{
    const bool category = collection == Collection::Categories;
    const bool creating = pending->kind == PostReplyKind::Created;
    QList<PendingPost::Term> &list = category ? pending->categories : pending->tags;
    const QStringList names = category ? pending->post.getCategories() : pending->post.getTags();
    for (const QString &name : names) {
        // An unknown name reads as 0. With known tags {"Qt": 7} and tags Qt and News, the list
        // becomes [Qt 7, News 0] and only News is created.
        const int remoteId = (category ? pending->known.categories : pending->known.tags).value(name);
        list.append({ name, std::max(remoteId, 0) });
        if (remoteId > 0) {
            if (creating)
                qCDebug(lcApi) << (category ? "添加分类ID:" : "添加标签ID:") << remoteId
                               << "名称:" << name;
        } else {
            if (creating)
                qCWarning(lcApi).noquote() << (category ? QStringLiteral("警告: 找不到分类 '")
                                                        : QStringLiteral("警告: 找不到标签 '"))
                        + name + QStringLiteral("' 的ID");
            // A name listed twice starts two requests; whichever answers first fills every entry
            // with that name.
            createTerm(pending, collection, name);
        }
    }
}

void WordPressAPI::createTerm(
    const std::shared_ptr<PendingPost> &pending, Collection collection, const QString &name)
{
    const bool category = collection == Collection::Categories;
    // The term collection sits directly under the API URL, e.g. apiUrl + "tags".
    QNetworkRequest request { QUrl(
        apiUrl + (category ? QLatin1String("categories") : QLatin1String("tags"))) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), authorizationHeader());
    const QByteArray json = QJsonDocument(
        QJsonObject { { QStringLiteral("name"),
            name } }).toJson(QJsonDocument::Compact);
    if (category)
        qCDebug(lcApi) << "在站点上创建分类:" << name;
    else
        qCDebug(lcApi) << "在站点上创建标签:" << name;

    QNetworkReply *reply = networkManager->post(request, json);
    // Registered before the reply can finish; an empty list is what lets the post go.
    pending->termReplies.append(reply);
    watch(reply, pending->handle, QStringLiteral("SSL错误: "));
    // The site answers a name it already has with 400 "term_exists" and that term's id; the
    // completion handler needs that body, and it reports every other 400 itself.
    disconnect(reply, &QNetworkReply::errorOccurred, this, &WordPressAPI::handleNetworkError);
    // Every status other than 400 is still reported here, with the reply's body.
    connect(reply, &QNetworkReply::errorOccurred, this, [this, reply] {
        if (statusOf(reply) != 400)
            reportNetworkError(reply, readBody(reply));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, pending, collection, name] {
        onTermCreated(reply, pending, collection, name);
    });
}

void WordPressAPI::onTermCreated(QNetworkReply *reply, const std::shared_ptr<PendingPost> &pending,
    Collection collection, const QString &name)
{
    const bool category = collection == Collection::Categories;
    // Removed first, so the list counts only the terms still outstanding.
    pending->termReplies.removeOne(reply);
    // Unlinks the reply from the handle; the handle itself is reached through pending.
    takeRequest(reply);
    const int status = statusOf(reply);
    const QByteArray body = readBody(reply);
    reply->deleteLater();

    int termId = 0;
    if (isSuccess(status)) {
        // An answer without an id reads as 0 and counts as a failure below.
        termId = QJsonDocument::fromJson(body).object().value(QLatin1String("id")).toInt(0);
    } else if (const ReplyParser::ErrorBody answer = ReplyParser::parseErrorBody(body);
               status == 400 && answer.code == QLatin1String("term_exists")) {
        // The existing term's id is used just as if the term had been created.
        termId = answer.termId;
    } else if (status == 400) {
        // This 400 was not reported by the error handler, which skips 400.
        reportNetworkError(reply, body);
    }

    // An id of 0 or less, from any cause, holds the post back.
    if (termId <= 0) {
        // One failed term is enough to hold the post back; the others are not waited for.
        for (QNetworkReply *other : std::as_const(pending->termReplies)) {
            // Disconnected before aborting, so the aborted replies never run onTermCreated.
            other->disconnect(this);
            takeRequest(other);
            other->abort();
            other->deleteLater();
        }
        pending->termReplies.clear();
        const QString text = category ? tr("无法在站点上创建分类“%1”，文章没有发送到站点。")
                                      : tr("无法在站点上创建标签“%1”，文章没有发送到站点。");
        qCWarning(lcApi).noquote() << text.arg(name);
        report(pending->handle, text.arg(name) + serverMessageSuffix(body));
        // The handle may already be gone, so it is finished only when it still exists.
        if (pending->handle)
            pending->handle->finish();
        return;
    }

    const bool creating = pending->kind == PostReplyKind::Created;
    QList<PendingPost::Term> &named = category ? pending->categories : pending->tags;
    // Every entry carrying that name takes the id, which covers names listed twice.
    for (PendingPost::Term &term : named) {
        if (term.name == name)
            term.id = termId;
    }
    // The term is the site's now, whatever becomes of the post: its request says so.
    if (pending->handle) {
        (category ? pending->handle->categoriesMade : pending->handle->tagsMade)
            .append({ termId, name });
        emit pending->handle->termMade();
    }
    if (category) {
        if (creating)
            qCDebug(lcApi) << "添加分类ID:" << termId << "名称:" << name;
        emit categoryCreated(Category(termId, name));
    } else {
        if (creating)
            qCDebug(lcApi) << "添加标签ID:" << termId << "名称:" << name;
        emit tagCreated(Tag(termId, name));
    }
    // The last outstanding term sends the post; earlier ones only record their ids.
    if (pending->termReplies.isEmpty())
        sendPendingPost(*pending);
}

void WordPressAPI::sendPendingPost(const PendingPost &pending)
{
    const Post &post = pending.post;
    const bool creating = pending.kind == PostReplyKind::Created;

    QJsonObject body;
    body.insert(
        QStringLiteral("title"), QJsonObject { { QStringLiteral("raw"), post.getTitle() } });
    body.insert(
        QStringLiteral("content"), QJsonObject { { QStringLiteral("raw"), post.getContent() } });
    body.insert(
        QStringLiteral("excerpt"), QJsonObject { { QStringLiteral("raw"), post.getExcerpt() } });
    body.insert(QStringLiteral("status"), statusForSite(post));
    if (post.getPublishDate().isValid())
        body.insert(QStringLiteral("date_gmt"), siteDate(post.getPublishDate()));

    const bool page = post.isPage();
    QJsonArray categoryIds;
    // By now every id is positive: a term still at 0 would have stopped the post in onTermCreated.
    for (const PendingPost::Term &term : pending.categories)
        categoryIds.append(term.id);
    // The site keeps what an update leaves out: an empty list is what removes the last term.
    if (!page && (!creating || !categoryIds.isEmpty()))
        body.insert(QStringLiteral("categories"), categoryIds);
    QJsonArray tagIds;
    for (const PendingPost::Term &term : pending.tags)
        tagIds.append(term.id);
    // Creating with no tags leaves the field out; updating sends [] so the site drops the old
    // tags.
    if (!page && (!creating || !tagIds.isEmpty()))
        body.insert(QStringLiteral("tags"), tagIds);
    // A page's place always goes: the page was fetched with the site's, so the two are the
    // user's whole word on it (parent 0 takes the page to the top level).
    if (page) {
        // A negative parent id is sent as 0, e.g. -1 puts the page at the top level.
        body.insert(QStringLiteral("parent"), std::max(post.getParentId(), 0));
        body.insert(QStringLiteral("menu_order"), post.getMenuOrder());
    }

    // Only a change goes out (0 removes the image): the site refuses to set the image a post
    // already has.
    if (creating ? post.getFeaturedMediaId() > 0
                 : post.getFeaturedMediaId() >= 0
                && post.getFeaturedMediaId() != post.getSiteFeaturedMediaId())
        body.insert(QStringLiteral("featured_media"), post.getFeaturedMediaId());

    // The post's settings go only when set here: an unset one leaves the site's value.
    if (!post.getSlug().isEmpty())
        body.insert(QStringLiteral("slug"), post.getSlug());
    // Sticky is sent only when the user set it, so false unsticks and unset leaves the site's
    // value.
    if (post.getSticky() && !page)
        body.insert(QStringLiteral("sticky"), *post.getSticky());
    // A set password goes even when empty, so an empty one is sent as it stands.
    if (post.getPassword())
        body.insert(QStringLiteral("password"), *post.getPassword());
    if (post.getCommentStatus() != CommentStatus::Unset)
        body.insert(QStringLiteral("comment_status"),
            PostSettings::commentStatusWord(post.getCommentStatus()));
    if (post.getPostFormat() != PostFormat::Unset && !page)
        body.insert(QStringLiteral("format"), PostSettings::postFormatWord(post.getPostFormat()));

    // Built before masking, so the request carries the real password and only the log copy is
    // masked.
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Indented);
    // The post's password is a secret too: the log shows that one is sent, not which.
    QJsonObject logged = body;
    if (logged.contains(QLatin1String("password")))
        logged.insert(QStringLiteral("password"), QStringLiteral("***"));
    const QString loggedJson = QString::fromUtf8(QJsonDocument(logged).toJson(QJsonDocument::Indented));
    if (creating)
        qCDebug(lcApi) << "发送POST请求数据:" << loggedJson;
    else
        qCDebug(lcApi) << "发送PUT请求数据:" << loggedJson;

    // Copied out of pending because the send lambda may run after the unstick reply, when pending
    // may no longer exist.
    const PostReplyKind kind = pending.kind;
    const PostType type = post.getType();
    const QNetworkRequest request = pending.request;
    QPointer<ApiRequest> handle = pending.handle;
    // The handle going away between requests drops the post without sending it.
    const auto send = [this, request, json, creating, handle, kind, type] {
        if (!handle)
            return;
        // Creating posts to the collection URL; updating puts to the item URL built in sendPost.
        QNetworkReply *reply = creating ? networkManager->post(request, json)
                                        : networkManager->put(request, json);
        watch(reply, handle, QStringLiteral("SSL错误: "));
        connect(reply, &QNetworkReply::finished, this,
            [this, reply, kind, type] { handlePostReply(reply, kind, type); });
    };

    // WordPress checks a new password against whether the post is sticky before it unsticks
    // it, and refuses both with 400. A post unstuck here that gets a password goes unstuck
    // first, on a request of its own; its failure is the update's.
    const bool unstickFirst = !creating && !page && post.getSticky() == std::optional<bool>(false)
        && !post.getPassword().value_or(QString()).isEmpty();
    // The usual case: the post goes in one request.
    if (!unstickFirst) {
        send();
        return;
    }
    qCDebug(lcApi) << "先取消置顶，再设置密码";
    // The same URL and headers as the update, with only {"sticky": false} as the body.
    QNetworkReply *unstick = networkManager->put(request,
        QJsonDocument(QJsonObject { { QStringLiteral("sticky"), false } })
            .toJson(QJsonDocument::Compact));
    watch(unstick, handle, QStringLiteral("SSL错误: "));
    connect(unstick, &QNetworkReply::finished, this, [this, unstick, kind, type, send] {
        // A failed unstick is handled as the update's reply, so its error is the update's.
        if (unstick->error() != QNetworkReply::NoError || !isSuccess(statusOf(unstick))) {
            handlePostReply(unstick, kind, type);
            return;
        }
        // The handle is unlinked and the body read and discarded before the real update goes.
        ApiRequest *ongoing = takeRequest(unstick);
        readBody(unstick);
        unstick->deleteLater();
        // An abort arriving between the two requests ends the handle without sending the update.
        if (ongoing && ongoing->wasAborted()) {
            ongoing->addError(tr("操作已取消"));
            ongoing->finish();
            return;
        }
        send();
    });
}

void WordPressAPI::onPostCreated()
{
    // These slots know only the sender, so they always treat the reply as a post, never a page.
    handlePostReply(qobject_cast<QNetworkReply *>(sender()), PostReplyKind::Created, PostType::Post);
}

void WordPressAPI::onPostUpdated()
{
    handlePostReply(qobject_cast<QNetworkReply *>(sender()), PostReplyKind::Updated, PostType::Post);
}

void WordPressAPI::handlePostReply(QNetworkReply *reply, PostReplyKind kind, PostType type)
{
    const bool created = kind == PostReplyKind::Created;
    // Only a sender that is not a reply gets here; with no handle to report to, the error goes out
    // as a signal.
    if (!reply) {
        emit error(tr("无效的网络回复对象"));
        return;
    }
    ApiRequest *request = takeRequest(reply);

    // Status and body are read before the reply is scheduled for deletion, and the status is
    // stored even for a transfer error.
    const int status = statusOf(reply);
    const QByteArray body
        = readTracedReply(reply, created ? "创建文章 HTTP状态码:" : "更新文章 HTTP状态码:");
    reply->deleteLater();
    if (request)
        request->statusCode = status;
    if (endedInTransferError(reply, request, true))
        return;

    // Logs, reports and finishes the handle in one place; every failure below ends through it.
    auto fail = [this, request](const QString &message) {
        qCWarning(lcApi).noquote() << message;
        report(request, message);
        if (request)
            request->finish();
    };
    if (!isSuccess(status)) {
        const QString text
            = created ? tr("创建文章失败，HTTP错误: %1") : tr("更新文章失败，HTTP错误: %1");
        fail(text.arg(status) + serverMessageSuffix(body));
        return;
    }

    const ReplyParser::PostObject answer = ReplyParser::parsePost(body);
    if (answer.problem != ReplyParser::Problem::None) {
        // Taking an answer without the post's id would store an empty post over the user's
        // words and forget which site post it is.
        fail(unreadableObject(answer.problem, answer.detail, tr("无效的响应格式，预期是文章对象"),
            tr("无法识别站点的回复：其中没有有效的文章ID。本地文章保持不变。")));
        return;
    }

    ReplyParser::RemotePost remote = answer.post;
    // As with fetching, the type word comes from the caller, not the reply.
    remote.type = postTypeWord(type);
    qCDebug(lcApi) << "WordPress返回的远程ID:" << remote.id;
    // The signal carries a converted local Post, while the handle keeps the raw remote object.
    const Post post = SitePost::toPost(remote);
    if (request)
        request->post = remote;
    if (created)
        emit postCreated(post);
    else
        emit postUpdated(post);
    if (request)
        request->finish();
}
