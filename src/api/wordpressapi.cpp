#include "api/wordpressapi.h"
#include "api/sitepost.h"
#include "api/wordpressapi_p.h"

#include "api/siteaddress.h"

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

Q_LOGGING_CATEGORY(lcApi, "quillmate.api")

// Log lines are written as the fixed text followed by the values, one space apart, in the
// debug stream's default form (strings quoted). Neither the password nor the Authorization
// value is ever streamed: "已添加认证头" stands for the header.

using namespace WordPressApiPrivate;

QString WordPressApiPrivate::unreadableObject(const ReplyParser::Problem problem,
    const QString &detail, const QString &notAnObject, const QString &otherwise)
{
    if (problem == ReplyParser::Problem::NotJson)
        return WordPressAPI::tr("JSON解析错误: ") + detail;
    return problem == ReplyParser::Problem::NotAnObject ? notAnObject : otherwise;
}

namespace {

// Set on a transfer that the client stopped because it made no progress.
const char *const timedOutProperty = "quillmateTimedOut";
// The most the site gives in one page.
constexpr int pageSize = 100;

} // namespace

WordPressAPI::WordPressAPI(const SiteConnection &connection, QObject *parent)
    : QObject(parent)
    , site(connection)
    , username(connection.username)
    , password(connection.password)
    , networkManager(new QNetworkAccessManager(this))
{
    setApiUrl(connection.address);
    // Every redirect goes through guardRedirects(): Qt copies all headers, Authorization
    // included, onto the redirected request, so an unchecked redirect to another host would
    // hand that host the user's password.
    networkManager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

bool WordPressAPI::isSafeRedirect(const QUrl &from, const QUrl &to)
{
    if (from.host().compare(to.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString fromScheme = from.scheme().toLower();
    const QString toScheme = to.scheme().toLower();
    // Moving up from HTTP to HTTPS on the same host is how sites force TLS; the port changes
    // with it. Anything else must stay on the same scheme and port.
    if (fromScheme == QLatin1String("http") && toScheme == QLatin1String("https"))
        return true;
    return fromScheme == toScheme && from.port(-1) == to.port(-1);
}

void WordPressAPI::guardRedirects(QNetworkReply *reply)
{
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &target) {
        // The site as the request named it: reply->url() already names the new target here.
        const QUrl from = reply->request().url();
        if (isSafeRedirect(from, target)) {
            emit reply->redirectAllowed();
            return;
        }
        const QString message = tr(
            "站点把请求转到了另一个地址，为保护密码已停止发送：%1\n请在设置中填写站点的实际地址。")
                                    .arg(target.toString());
        qCWarning(lcApi) << "拒绝重定向:" << from.toString() << "->" << target.toString();
        // This message replaces the generic "operation canceled" one that the abort would give.
        disconnect(reply, &QNetworkReply::errorOccurred, this, nullptr);
        report(requests.value(reply), message);
        reply->abort();
    });
}

WordPressAPI::~WordPressAPI()
{
    if (networkManager) {
        const QList<QNetworkReply *> replies = networkManager->findChildren<QNetworkReply *>();
        for (QNetworkReply *reply : replies) {
            if (!reply->isRunning())
                continue;
            qCDebug(lcApi) << "取消未完成的网络请求:" << reply->url().toString();
            // A client that is going away reports nothing about requests it cancelled itself.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
    // The manager and the aborted replies are children: they go with the client, without an
    // event loop run from here (a client may go while its window is handling an event).
}

void WordPressAPI::setApiUrl(const QString &url)
{
    qCDebug(lcApi) << "原始API URL:" << SiteAddress::withoutCredentials(url);
    const SiteAddress address = SiteAddress::check(url);
    // A refused address leaves no base at all: no request, and so no password, goes there.
    addressRefusal.clear();
    if (!address.isAccepted()) {
        qCWarning(lcApi) << "站点地址被拒绝:" << address.message();
        // No address at all keeps its own words ("API URL 没有设置").
        if (!url.trimmed().isEmpty())
            addressRefusal = address.message();
    }
    apiUrl = address.apiBase().toString(QUrl::FullyEncoded);
    qCDebug(lcApi) << "处理后的API基础URL:" << apiUrl;
}

void WordPressAPI::setTransferTimeout(int milliseconds)
{
    timeoutMs = milliseconds;
}

QByteArray WordPressAPI::authorizationHeader() const
{
    if (username.isEmpty() || password.isEmpty())
        return {};
    const QString credentials = username + QLatin1Char(':') + password;
    return QByteArrayLiteral("Basic ") + credentials.toUtf8().toBase64();
}

void WordPressAPI::report(ApiRequest *request, const QString &message)
{
    if (request)
        request->addError(message);
    emit error(message);
}

ApiRequest *WordPressAPI::refuse(ApiRequest *request, const QString &message)
{
    report(request, message);
    QMetaObject::invokeMethod(
        request, [request] { request->finish(); }, Qt::QueuedConnection);
    return request;
}

void WordPressAPI::watch(QNetworkReply *reply, ApiRequest *request, const QString &sslPrefix)
{
    requests.insert(reply, request);
    request->track(reply);
    guardRedirects(reply);
    connect(reply, &QNetworkReply::errorOccurred, this, &WordPressAPI::handleNetworkError);
    // Fetches and deletions say what went wrong in their transfer error alone.
    if (!sslPrefix.isEmpty()) {
        connect(reply, &QNetworkReply::sslErrors, this,
            [this, reply, sslPrefix](const QList<QSslError> &errors) {
                reportSslErrors(requests.value(reply), sslPrefix, errors);
            });
    }
    // A transfer that makes no progress for the timeout is stopped. Qt's own transfer timeout
    // ends it exactly as an abort does, which would leave the user's message unexplained.
    auto *idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(timeoutMs);
    connect(idle, &QTimer::timeout, this, [reply] {
        if (!reply->isRunning())
            return;
        reply->setProperty(timedOutProperty, true);
        reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, idle, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::uploadProgress, idle, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::finished, idle, &QTimer::stop);
    idle->start();
    // A reply that announces or brings more than any real answer holds is stopped before it
    // fills the memory. Qt's network thread reads the socket as fast as the site sends, while
    // the checks here run only when the event loop gets to them: on a busy machine an endless
    // body could pile up hundreds of megabytes first. With a bounded read buffer Qt stops
    // reading until the body is taken out here, where it is counted against the cap.
    reply->setReadBufferSize(readChunkBytes);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply->property(oversizedProperty).toBool())
            return;
        QByteArray &body = bodies[reply];
        body += reply->read(maxReplyBytes + 1 - body.size());
        if (body.size() > maxReplyBytes)
            refuseOversized(reply);
    });
    connect(reply, &QObject::destroyed, this, [this, reply] { bodies.remove(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this,
        [this, reply](qint64 received, qint64 total) {
            if (received > maxReplyBytes || total > maxReplyBytes)
                refuseOversized(reply);
        });
}

void WordPressAPI::refuseOversized(QNetworkReply *reply)
{
    // Progress is told from the network thread: on a fast link the whole body may be in by
    // now, and the transfer over. It is refused all the same, once.
    if (reply->property(oversizedProperty).toBool())
        return;
    reply->setProperty(oversizedProperty, true);
    bodies.remove(reply);
    const QString message = tr("站点 %1 的回复过大（超过 %2 MB），已停止接收。")
                                .arg(reply->request().url().host())
                                .arg(maxReplyBytes / (1024 * 1024));
    qCWarning(lcApi) << "回复过大，停止接收:" << reply->request().url().toString();
    disconnect(reply, &QNetworkReply::errorOccurred, this, nullptr);
    report(requests.value(reply), message);
    reply->abort();
}

// An aborted reply is closed; reading it would only earn a warning from Qt. A reply refused
// for its size is not read either, even when it arrived whole before it could be stopped.
QByteArray WordPressAPI::readBody(QNetworkReply *reply)
{
    QByteArray body = bodies.take(reply);
    if (!reply->isOpen() || reply->property(oversizedProperty).toBool())
        return {};
    body += reply->readAll();
    return body;
}

ApiRequest *WordPressAPI::takeRequest(QNetworkReply *reply)
{
    ApiRequest *request = requests.take(reply);
    if (request)
        request->untrack(reply);
    return request;
}

ApiRequest *WordPressAPI::fetchPosts()
{
    return fetchItems(Collection::Posts);
}

ApiRequest *WordPressAPI::fetchPages()
{
    return fetchItems(Collection::Pages);
}

ApiRequest *WordPressAPI::fetchItems(Collection collection)
{
    const bool pages = collection == Collection::Pages;
    auto *request
        = new ApiRequest(pages ? ApiRequest::Kind::FetchPages : ApiRequest::Kind::FetchPosts, this);
    if (!addressRefusal.isEmpty())
        return refuse(request, addressRefusal);
    if (apiUrl.isEmpty())
        return refuse(request, tr("API URL 没有设置"));

    // The posts path always goes after the base URL: a site whose own address contains
    // "posts" (dailyposts.example, /myposts/) still needs it.
    QString text = apiUrl;
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    text += pages ? QLatin1String("pages") : QLatin1String("posts");

    auto fetch = std::make_shared<PagedFetch>();
    fetch->collection = collection;
    fetch->url = QUrl(text);
    fetch->resultSlot = &WordPressAPI::onPostsReceived;
    fetch->pageOneInQuery = true;
    fetch->request = request;
    if (authorizationHeader().isEmpty()) {
        // A visitor's read: the first page of published posts, as the site shows them.
        fetch->followPages = false;
    } else {
        // The edit context gives the texts as written, and the site refuses it to anyone who
        // may not edit posts: wrong credentials fail here instead of passing for a visitor's
        // read. Every status the user can edit comes along; trashed posts stay out.
        fetch->extraQuery.addQueryItem(QStringLiteral("context"), QStringLiteral("edit"));
        fetch->extraQuery.addQueryItem(
            QStringLiteral("status"), QStringLiteral("publish,future,draft,pending,private"));
        // The site's own order, by date, is not stable for posts of the same second: between
        // two page requests such posts swap places, one comes twice and another never.
        fetch->extraQuery.addQueryItem(QStringLiteral("orderby"), QStringLiteral("id"));
        // Each author's display name comes along with the posts, rather than a user id that no
        // reader of the lists could make sense of.
        fetch->extraQuery.addQueryItem(QStringLiteral("_embed"), QStringLiteral("author"));
    }
    requestPage(fetch, 1);
    return request;
}

void WordPressAPI::requestPage(const std::shared_ptr<PagedFetch> &fetch, int page)
{
    QUrl url = fetch->url;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("per_page"), QString::number(pageSize));
    // The terms' first request has always gone without a page number, which means page 1.
    if (page > 1 || fetch->pageOneInQuery)
        query.addQueryItem(QStringLiteral("page"), QString::number(page));
    for (const QPair<QString, QString> &item : fetch->extraQuery.queryItems())
        query.addQueryItem(item.first, item.second);
    url.setQuery(query);

    const bool posts
        = fetch->collection == Collection::Posts || fetch->collection == Collection::Pages;
    if (posts)
        qCDebug(lcApi) << "获取文章API URL:" << url.toString();

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray authorization = authorizationHeader();
    if (authorization.isEmpty()) {
        if (posts)
            qCWarning(lcApi) << "警告: 未设置认证信息";
    } else {
        request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
        if (posts)
            qCDebug(lcApi) << "已添加认证头";
    }

    QNetworkReply *reply = networkManager->get(request);
    pagedFetches.insert(reply, fetch);
    watch(reply, fetch->request, QString());
    connect(reply, &QNetworkReply::finished, this, fetch->resultSlot);
}

bool WordPressAPI::takePage(QNetworkReply *reply, ApiRequest *request, bool emptyPage)
{
    const std::shared_ptr<PagedFetch> fetch = pagedFetches.take(reply);
    if (!fetch)
        return true;
    ++fetch->pagesDone;
    if (fetch->pagesDone == 1) {
        // The site counts the pages once, with the first; a missing or odd count means one.
        const std::optional<int> total
            = ReplyParser::parsePageCount(reply->rawHeader(QByteArrayLiteral("X-WP-TotalPages")));
        if (!total) {
            const QString message
                = tr("站点声称有 %1 页内容，超过了可信的上限（%2 页），已停止获取。")
                      .arg(
                          QString::fromLatin1(reply->rawHeader(QByteArrayLiteral("X-WP-TotalPages"))
                                                  .trimmed()
                                                  .left(20)))
                      .arg(ReplyParser::maxPages);
            qCWarning(lcApi).noquote() << message;
            report(request, message);
            pagedFetches.insert(reply, fetch);
            failPages(reply, request);
            return false;
        }
        fetch->pagesTotal = fetch->followPages ? *total : 1;
    }
    // An empty page means the site has nothing more, whatever it counted before.
    if (emptyPage)
        fetch->pagesTotal = fetch->pagesDone;
    if (fetch->followPages) {
        emit fetchProgress(fetch->collection, fetch->pagesDone, fetch->pagesTotal);
        if (request)
            emit request->progress(fetch->pagesDone, fetch->pagesTotal);
    }
    if (fetch->pagesDone < fetch->pagesTotal) {
        if (request && request->wasAborted()) {
            pagedFetches.insert(reply, fetch);
            failPages(reply, request);
            return false;
        }
        requestPage(fetch, fetch->pagesDone + 1);
        return false;
    }
    if (request) {
        request->posts = fetch->posts;
        request->terms = fetch->terms;
        request->skipped = fetch->skipped;
    }
    return true;
}

bool WordPressAPI::endedInTransferError(
    QNetworkReply *reply, ApiRequest *request, bool statusMatters)
{
    // A transfer stopped here (a refused redirect, a timeout) has said why already; the status
    // of what came before the stop, a 302 say, is no second cause.
    if (reply->error() == QNetworkReply::NoError
        || (statusMatters && statusOf(reply) != 0
            && reply->error() != QNetworkReply::OperationCanceledError))
        return false;
    if (request && request->messages.isEmpty())
        request->addError(reply->errorString());
    if (pagedFetches.contains(reply))
        failPages(reply, request);
    else if (request)
        request->finish();
    return true;
}

void WordPressAPI::failPages(QNetworkReply *reply, ApiRequest *request)
{
    const std::shared_ptr<PagedFetch> fetch = pagedFetches.take(reply);
    if (fetch && fetch->followPages)
        emit fetchProgress(fetch->collection, fetch->pagesDone, 0);
    if (request) {
        if (request->messages.isEmpty())
            request->addError(tr("获取已取消"));
        request->finish();
    }
}

ApiRequest *WordPressAPI::deletePost(int postId)
{
    return deleteItem(postId, PostType::Post);
}

ApiRequest *WordPressAPI::deletePage(int pageId)
{
    return deleteItem(pageId, PostType::Page);
}

ApiRequest *WordPressAPI::deleteItem(int itemId, PostType type)
{
    auto *handle = new ApiRequest(ApiRequest::Kind::DeletePost, this);
    if (!addressRefusal.isEmpty())
        return refuse(handle, addressRefusal);
    if (apiUrl.isEmpty() || itemId == -1)
        return refuse(handle, tr("API URL 没有设置或无效的文章ID"));

    // Without force the site moves the post to its trash, where it can be restored.
    QNetworkRequest request(QUrl(apiUrl + routeOf(type) + QString::number(itemId)));
    const QByteArray authorization = authorizationHeader();
    if (!authorization.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);

    QNetworkReply *reply = networkManager->deleteResource(request);
    watch(reply, handle, QString());
    connect(reply, &QNetworkReply::finished, this, &WordPressAPI::onPostDeleted);
    return handle;
}

ApiRequest *WordPressAPI::fetchCategories()
{
    return fetchTerms(Collection::Categories, &WordPressAPI::onCategoriesReceived);
}

ApiRequest *WordPressAPI::fetchTags()
{
    return fetchTerms(Collection::Tags, &WordPressAPI::onTagsReceived);
}

ApiRequest *WordPressAPI::fetchTerms(Collection collection, void (WordPressAPI::*resultSlot)())
{
    auto *handle
        = new ApiRequest(collection == Collection::Categories ? ApiRequest::Kind::FetchCategories
                                                              : ApiRequest::Kind::FetchTags,
            this);
    if (!addressRefusal.isEmpty())
        return refuse(handle, addressRefusal);
    if (apiUrl.isEmpty())
        return refuse(handle, tr("API URL 没有设置"));

    auto fetch = std::make_shared<PagedFetch>();
    fetch->collection = collection;
    fetch->url = QUrl(apiUrl
        + (collection == Collection::Categories ? QLatin1String("categories")
                                                : QLatin1String("tags")));
    fetch->resultSlot = resultSlot;
    fetch->request = handle;
    requestPage(fetch, 1);
    return handle;
}

void WordPressAPI::reportSslErrors(
    ApiRequest *request, const QString &prefix, const QList<QSslError> &errors)
{
    QString message = prefix;
    for (const QSslError &sslError : errors)
        message += sslError.errorString() + QLatin1String("; ");
    qCWarning(lcApi) << message;
    report(request, message);
}

QByteArray WordPressAPI::readTracedReply(QNetworkReply *reply, const char *statusLine)
{
    qCDebug(lcApi) << statusLine << statusOf(reply);
    const QByteArray body = readBody(reply);
    qCDebug(lcApi) << "响应数据长度:" << body.size() << "字节";
    if (!body.isEmpty())
        qCDebug(lcApi) << "响应数据预览:" << previewOf(body) << "...";
    return body;
}

void WordPressAPI::onPostsReceived()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        qCWarning(lcApi) << "错误: 无效的网络回复对象";
        return;
    }
    ApiRequest *request = takeRequest(reply);

    qCDebug(lcApi) << "获取文章 HTTP状态码:" << statusOf(reply);
    for (const QNetworkReply::RawHeaderPair &header : reply->rawHeaderPairs())
        qCDebug(lcApi) << "响应头:" << QString::fromUtf8(header.first + '=' + header.second);
    const QByteArray body = readBody(reply);
    qCDebug(lcApi) << "响应数据长度:" << body.size() << "字节";
    if (!body.isEmpty())
        qCDebug(lcApi) << "响应数据预览:" << previewOf(body) << "...";
    reply->deleteLater();
    if (request)
        request->statusCode = statusOf(reply);
    if (endedInTransferError(reply, request, false))
        return;

    ReplyParser::PostList page = ReplyParser::parsePostList(body);
    const std::shared_ptr<PagedFetch> ownFetch = pagedFetches.value(reply);
    const bool pages = ownFetch && ownFetch->collection == Collection::Pages;
    // What the items are is the route's word: a page never passes for a post, nor the reverse.
    for (ReplyParser::RemotePost &item : page.posts)
        item.type = postTypeWord(pages ? PostType::Page : PostType::Post);
    switch (page.problem) {
    case ReplyParser::Problem::None:
        break;
    case ReplyParser::Problem::NotJson:
        qCWarning(lcApi) << "JSON解析错误:" << page.detail;
        report(request,
            looksLikeJson(body) ? tr("JSON解析错误: ") + page.detail
                                : notRestAnswer(reply->request().url()));
        failPages(reply, request);
        return;
    case ReplyParser::Problem::ApiError:
        qCWarning(lcApi) << "API错误:" << page.code << "-" << page.detail;
        report(request, tr("API错误: ") + page.detail);
        failPages(reply, request);
        return;
    default:
        if (const QJsonDocument document = QJsonDocument::fromJson(body); document.isObject()) {
            qCWarning(lcApi) << "响应不是文章数组:"
                             << previewOf(document.toJson(QJsonDocument::Indented)) << "...";
            report(request, tr("响应格式无效，预期是文章数组"));
        } else {
            qCWarning(lcApi) << "无效的响应格式，既不是数组也不是对象";
            report(request, tr("无效的响应格式"));
        }
        failPages(reply, request);
        return;
    }

    if (const std::shared_ptr<PagedFetch> fetch = pagedFetches.value(reply)) {
        fetch->posts.append(page.posts);
        fetch->skipped += page.skipped;
    } else if (request) {
        request->posts = page.posts;
        request->skipped = page.skipped;
    }
    if (page.skipped > 0)
        qCWarning(lcApi) << "跳过没有有效ID的文章:" << page.skipped;
    if (!takePage(reply, request, page.posts.isEmpty() && page.skipped == 0))
        return;
    const QList<ReplyParser::RemotePost> remote = request ? request->posts : page.posts;
    qCDebug(lcApi) << "获取到的文章数量:"
                   << remote.size() + (request ? request->skipped : page.skipped);
    QList<Post> posts;
    posts.reserve(remote.size());
    for (const ReplyParser::RemotePost &post : remote)
        posts.append(SitePost::toPost(post));
    qCDebug(lcApi) << "解析后的文章数量:" << posts.size();
    if (pages)
        emit pagesReceived(posts);
    else
        emit postsReceived(posts);
    if (request)
        request->finish();
}

void WordPressAPI::onPostDeleted()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    ApiRequest *request = takeRequest(reply);
    const QByteArray body = readBody(reply);
    reply->deleteLater();
    if (endedInTransferError(reply, request, false))
        return;

    const ReplyParser::Deletion deletion = ReplyParser::parseDeletion(body);
    if (deletion.problem != ReplyParser::Problem::None) {
        report(request,
            deletion.problem == ReplyParser::Problem::NotDeleted ? tr("删除文章失败")
                                                                 : tr("无效的响应格式"));
        if (request)
            request->finish();
        return;
    }
    if (request)
        request->previousId = deletion.previousId;
    emit postDeleted(deletion.previousId);
    if (request)
        request->finish();
}

bool WordPressAPI::takeTermsPage(
    QNetworkReply *reply, ApiRequest *request, QList<ReplyParser::RemoteTerm> *wholeList)
{
    const QByteArray body = readBody(reply);
    reply->deleteLater();
    if (endedInTransferError(reply, request, false))
        return false;

    const ReplyParser::TermList page = ReplyParser::parseTermList(body);
    if (page.problem != ReplyParser::Problem::None) {
        report(request,
            page.problem == ReplyParser::Problem::NotJson && !looksLikeJson(body)
                ? notRestAnswer(reply->request().url())
                : tr("无效的响应格式"));
        failPages(reply, request);
        return false;
    }
    if (const std::shared_ptr<PagedFetch> fetch = pagedFetches.value(reply)) {
        fetch->terms.append(page.terms);
        fetch->skipped += page.skipped;
    } else if (request) {
        request->terms = page.terms;
    }
    if (!takePage(reply, request, page.terms.isEmpty() && page.skipped == 0))
        return false;
    *wholeList = request ? request->terms : page.terms;
    return true;
}

// The sender's term list once its last page is in, as records, handed out by signal and on
// its request.
template <typename Term>
void WordPressAPI::finishTermFetch(void (WordPressAPI::*received)(const QList<Term> &))
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    ApiRequest *request = takeRequest(reply);
    QList<ReplyParser::RemoteTerm> remote;
    if (!takeTermsPage(reply, request, &remote))
        return;
    QList<Term> records;
    for (const ReplyParser::RemoteTerm &term : remote)
        records.append(Term(term.id, term.name));
    emit(this->*received)(records);
    if (request)
        request->finish();
}

void WordPressAPI::onCategoriesReceived()
{
    finishTermFetch(&WordPressAPI::categoriesReceived);
}

void WordPressAPI::onTagsReceived()
{
    finishTermFetch(&WordPressAPI::tagsReceived);
}

void WordPressAPI::handleNetworkError(QNetworkReply::NetworkError errorCode)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        emit error(tr("未知网络错误"));
        return;
    }
    ApiRequest *request = requests.value(reply);
    if (errorCode == QNetworkReply::OperationCanceledError
        && reply->property(timedOutProperty).toBool()) {
        const QString message = tr("站点 %1 在 %2 秒内没有回应，已停止等待：%3")
                                    .arg(reply->request().url().host())
                                    .arg(timeoutMs / 1000.0)
                                    .arg(reply->request().url().toString(QUrl::RemoveQuery));
        qCWarning(lcApi).noquote() << message;
        report(request, message);
        return;
    }
    // A page of the media library says what went wrong once it has ended (onMediaPage).
    if (request && request->kind() == ApiRequest::Kind::FetchMedia)
        return;
    // Reading consumes the body: the completion handler that runs next finds it empty.
    const QByteArray body = readBody(reply);
    // A fetch refused for its credentials, or sent where no REST API is, says so plainly.
    if (pagedFetches.contains(reply)) {
        if (const QString message = misdirected(reply, body); !message.isEmpty()) {
            qCWarning(lcApi).noquote() << message;
            report(request, message);
            return;
        }
    }
    reportNetworkError(reply, body);
}

void WordPressAPI::reportNetworkError(QNetworkReply *reply, const QByteArray &body)
{
    const int status = statusOf(reply);
    QString message = tr("网络错误 [%1]: %2\nURL: %3\n")
                          .arg(QString::number(status), reply->errorString(),
                              reply->request().url().toString());

    if (!body.isEmpty()) {
        const ReplyParser::ErrorBody error = ReplyParser::parseErrorBody(body);
        if (!error.isObject) {
            message += QStringLiteral("响应内容: ") + excerptOf(body);
        } else {
            if (error.hasMessage)
                message += QStringLiteral("API错误信息: ") + error.message + QLatin1Char('\n');
            if (error.hasCode)
                message += QStringLiteral("错误代码: ") + error.code;
        }
    }

    qCWarning(lcApi) << "API错误详情:" << message;
    report(requests.value(reply), message);
}
