#include "api/wordpressapi.h"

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
#include <QScopedValueRollback>
#include <QSqlDatabase>
#include <QSqlQuery>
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

namespace {

std::unique_ptr<WordPressAPI> theInstance;

constexpr qint64 maxUploadBytes = 50LL * 1024 * 1024;
constexpr int previewBytes = 200;
// The most of an error page that a message or the log repeats.
constexpr int excerptChars = 500;
// Set on a transfer that the client stopped because it made no progress.
const char *const timedOutProperty = "quillmateTimedOut";
// The most the site gives in one page.
constexpr int pageSize = 100;

// The log lines of one side, categories or tags, of a post's term names.
struct TermTexts
{
    const char *counting;
    const char *count;
    const char *found;
    const char *missing;
};

const TermTexts categoryTexts
    = { "处理文章分类，文章ID:", "，分类数量:", "找到分类: ID=", "未找到分类，使用临时名称: ID=" };
const TermTexts tagTexts
    = { "处理文章标签，文章ID:", "，标签数量:", "找到标签: ID=", "未找到标签，使用临时名称: ID=" };

QString previewOf(const QByteArray &body)
{
    return QString::fromUtf8(body.left(previewBytes));
}

// What a message repeats of a body the site sent: the start of it, never megabytes.
QString excerptOf(const QByteArray &body)
{
    const QString text = QString::fromUtf8(body.left(excerptChars * 4));
    if (text.size() <= excerptChars && body.size() <= excerptChars * 4)
        return text;
    return text.left(excerptChars) + QStringLiteral("…");
}

// An aborted reply is closed; reading it would only earn a warning from Qt.
QByteArray readBody(QNetworkReply *reply)
{
    return reply->isOpen() ? reply->readAll() : QByteArray();
}

int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// The server's own explanation of a failed request, when its body still holds one.
QString serverMessageSuffix(const QByteArray &body)
{
    const ReplyParser::ErrorBody error = ReplyParser::parseErrorBody(body);
    if (!error.hasMessage)
        return {};
    return QStringLiteral("\n错误信息: ") + error.message;
}

int statusFromRemote(const ReplyParser::RemotePost &post)
{
    return post.status == QLatin1String("publish") ? 1 : 0;
}

// Characters that would end the quoted file name or the part's header block are written the
// way browsers write them in multipart form data; every other name goes out verbatim.
QString quotedFileName(QString name)
{
    name.replace(QLatin1Char('"'), QLatin1String("%22"));
    name.replace(QLatin1Char('\r'), QLatin1String("%0D"));
    name.replace(QLatin1Char('\n'), QLatin1String("%0A"));
    return name;
}

} // namespace

WordPressAPI *WordPressAPI::instance()
{
    if (!theInstance) {
        theInstance.reset(new WordPressAPI);
        // Whoever forgets release() still gets the client torn down while Qt is alive.
        qAddPostRoutine(&WordPressAPI::release);
    }
    return theInstance.get();
}

void WordPressAPI::release()
{
    theInstance.reset();
}

WordPressAPI::WordPressAPI()
    : networkManager(new QNetworkAccessManager(this))
{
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
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    if (networkManager) {
        networkManager->deleteLater();
        networkManager = nullptr;
    }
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

void WordPressAPI::setCredentials(const QString &username, const QString &password)
{
    this->username = username;
    this->password = password;
}

void WordPressAPI::setTermDirectory(TermDirectory *directory)
{
    terms = directory;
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
    // A reply is read whole once it has finished; one that announces or brings more than any
    // real answer holds is stopped before it fills the memory.
    connect(reply, &QNetworkReply::downloadProgress, this,
        [this, reply](qint64 received, qint64 total) {
            if (received <= maxReplyBytes && total <= maxReplyBytes)
                return;
            if (!reply->isRunning())
                return;
            const QString message = tr("站点 %1 的回复过大（超过 %2 MB），已停止接收。")
                                        .arg(reply->request().url().host())
                                        .arg(maxReplyBytes / (1024 * 1024));
            qCWarning(lcApi) << "回复过大，停止接收:" << reply->request().url().toString();
            disconnect(reply, &QNetworkReply::errorOccurred, this, nullptr);
            report(requests.value(reply), message);
            reply->abort();
        });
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
    auto *request = new ApiRequest(ApiRequest::Kind::FetchPosts, this);
    if (!addressRefusal.isEmpty())
        return refuse(request, addressRefusal);
    if (apiUrl.isEmpty())
        return refuse(request, tr("API URL 没有设置"));

    // The posts path always goes after the base URL: a site whose own address contains
    // "posts" (dailyposts.example, /myposts/) still needs it.
    QString text = apiUrl;
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    text += QLatin1String("posts");

    auto fetch = std::make_shared<PagedFetch>();
    fetch->collection = Collection::Posts;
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

    const bool posts = fetch->collection == Collection::Posts;
    if (posts)
        qCDebug(lcApi) << "获取文章API URL:" << url.toString();

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray authorization = authorizationHeader();
    if (authorization.isEmpty()) {
        if (posts)
            qCDebug(lcApi) << "警告: 未设置认证信息";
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

ApiRequest *WordPressAPI::createPost(const Post &post)
{
    return sendPost(post, PostReplyKind::Created);
}

ApiRequest *WordPressAPI::updatePost(const Post &post)
{
    return sendPost(post, PostReplyKind::Updated);
}

ApiRequest *WordPressAPI::sendPost(const Post &post, PostReplyKind kind)
{
    const bool creating = kind == PostReplyKind::Created;
    auto *handle = new ApiRequest(
        creating ? ApiRequest::Kind::CreatePost : ApiRequest::Kind::UpdatePost, this);
    if (!addressRefusal.isEmpty())
        return refuse(handle, addressRefusal);
    if (creating && apiUrl.isEmpty())
        return refuse(handle, tr("API URL 没有设置"));
    if (!creating && (apiUrl.isEmpty() || !post.hasRemoteId()))
        return refuse(handle, tr("API URL 没有设置或无效的远程文章ID"));

    const QString urlText = creating
        ? apiUrl + QLatin1String("posts")
        : apiUrl + QLatin1String("posts/") + QString::number(post.getRemoteId());
    if (creating)
        qCDebug(lcApi) << "发布文章 API URL:" << urlText;
    else
        qCDebug(lcApi) << "更新文章 API URL:" << urlText;

    QNetworkRequest request { QUrl(urlText) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray authorization = authorizationHeader();
    if (authorization.isEmpty()) {
        qCWarning(lcApi) << "警告: 未设置认证信息";
        return refuse(handle,
            creating ? tr("认证信息未设置，无法发布文章") : tr("认证信息未设置，无法更新文章"));
    }
    request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    qCDebug(lcApi) << "已添加认证头";

    auto pending = std::make_shared<PendingPost>();
    pending->post = post;
    pending->kind = kind;
    pending->request = request;
    pending->handle = handle;

    // A term goes to the site under the site's id for it. Names the site has not given an id
    // for yet are created there first; the post follows once every one of them has its id.
    resolveTerms(pending, Collection::Categories);
    resolveTerms(pending, Collection::Tags);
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
        const int remoteId = terms
            ? terms->remoteTermId(
                category ? TermDirectory::Kind::Category : TermDirectory::Kind::Tag, name)
            : 0;
        list.append({ name, std::max(remoteId, 0) });
        if (remoteId > 0) {
            if (creating)
                qCDebug(lcApi) << (category ? "添加分类ID:" : "添加标签ID:") << remoteId
                               << "名称:" << name;
        } else {
            if (creating)
                qCDebug(lcApi).noquote() << (category ? QStringLiteral("警告: 找不到分类 '")
                                                      : QStringLiteral("警告: 找不到标签 '"))
                        + name + QStringLiteral("' 的ID");
            createTerm(pending, collection, name);
        }
    }
}

void WordPressAPI::createTerm(
    const std::shared_ptr<PendingPost> &pending, Collection collection, const QString &name)
{
    const bool category = collection == Collection::Categories;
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
    pending->termReplies.append(reply);
    watch(reply, pending->handle, QStringLiteral("SSL错误: "));
    // The site answers a name it already has with 400 "term_exists" and that term's id; the
    // completion handler needs that body, and it reports every other 400 itself.
    disconnect(reply, &QNetworkReply::errorOccurred, this, &WordPressAPI::handleNetworkError);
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
    pending->termReplies.removeOne(reply);
    takeRequest(reply);
    const int status = statusOf(reply);
    const QByteArray body = readBody(reply);
    reply->deleteLater();

    int termId = 0;
    if (isSuccess(status)) {
        termId = QJsonDocument::fromJson(body).object().value(QLatin1String("id")).toInt(0);
    } else if (const ReplyParser::ErrorBody answer = ReplyParser::parseErrorBody(body);
               status == 400 && answer.code == QLatin1String("term_exists")) {
        termId = answer.termId;
    } else if (status == 400) {
        reportNetworkError(reply, body);
    }

    if (termId <= 0) {
        // One failed term is enough to hold the post back; the others are not waited for.
        for (QNetworkReply *other : std::as_const(pending->termReplies)) {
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
        if (pending->handle)
            pending->handle->finish();
        return;
    }

    const bool creating = pending->kind == PostReplyKind::Created;
    QList<PendingPost::Term> &terms = category ? pending->categories : pending->tags;
    for (PendingPost::Term &term : terms) {
        if (term.name == name)
            term.id = termId;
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
    body.insert(QStringLiteral("status"),
        post.getStatus() == 1 ? QStringLiteral("publish") : QStringLiteral("draft"));

    QJsonArray categoryIds;
    for (const PendingPost::Term &term : pending.categories)
        categoryIds.append(term.id);
    if (!categoryIds.isEmpty())
        body.insert(QStringLiteral("categories"), categoryIds);
    QJsonArray tagIds;
    for (const PendingPost::Term &term : pending.tags)
        tagIds.append(term.id);
    if (!tagIds.isEmpty())
        body.insert(QStringLiteral("tags"), tagIds);

    if (creating && post.getFeaturedMediaId() > 0)
        body.insert(QStringLiteral("featured_media"), post.getFeaturedMediaId());

    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Indented);
    if (creating)
        qCDebug(lcApi) << "发送POST请求数据:" << QString::fromUtf8(json);
    else
        qCDebug(lcApi) << "发送PUT请求数据:" << QString::fromUtf8(json);

    QNetworkReply *reply = creating ? networkManager->post(pending.request, json)
                                    : networkManager->put(pending.request, json);
    watch(reply, pending.handle, QStringLiteral("SSL错误: "));
    connect(reply, &QNetworkReply::finished, this,
        creating ? &WordPressAPI::onPostCreated : &WordPressAPI::onPostUpdated);
}

ApiRequest *WordPressAPI::deletePost(int postId)
{
    auto *handle = new ApiRequest(ApiRequest::Kind::DeletePost, this);
    if (!addressRefusal.isEmpty())
        return refuse(handle, addressRefusal);
    if (apiUrl.isEmpty() || postId == -1)
        return refuse(handle, tr("API URL 没有设置或无效的文章ID"));

    QUrl url(apiUrl + QLatin1String("posts/") + QString::number(postId));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("force"), QStringLiteral("true"));
    url.setQuery(query);

    QNetworkRequest request(url);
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

ApiRequest *WordPressAPI::uploadMedia(const QString &filePath, const QString &title)
{
    auto *handle = new ApiRequest(ApiRequest::Kind::UploadMedia, this);
    if (!addressRefusal.isEmpty())
        return refuse(handle, addressRefusal);
    if (apiUrl.isEmpty())
        return refuse(handle, tr("API URL未设置"));

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(handle, tr("无法打开文件: ") + filePath);

    const QString urlText = apiUrl + QLatin1String("media");
    qCDebug(lcApi) << "上传媒体 API URL:" << urlText;
    QNetworkRequest request { QUrl(urlText) };

    const QByteArray authorization = authorizationHeader();
    if (authorization.isEmpty())
        return refuse(handle, tr("认证信息未设置，无法上传媒体"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    qCDebug(lcApi) << "已添加认证头";

    const QFileInfo info(filePath);
    if (!info.exists() || !info.isReadable())
        return refuse(handle, tr("文件不存在或无法读取: ") + filePath);
    const qint64 size = info.size();
    if (size > maxUploadBytes) {
        return refuse(handle,
            tr("文件过大，超过50MB的限制: ") + QString::number(double(size) / (1024 * 1024), 'f', 2)
                + QLatin1String("MB"));
    }
    // The file is read once, here, and sent from memory: a file that changes or shrinks while
    // it goes out cannot pull the transfer's data from under it. One byte past the limit is
    // enough to tell a file that grew since it was checked.
    const QByteArray data = file.read(maxUploadBytes + 1);
    if (data.size() > maxUploadBytes) {
        return refuse(handle,
            tr("文件过大，超过50MB的限制: ")
                + QString::number(double(data.size()) / (1024 * 1024), 'f', 2)
                + QLatin1String("MB"));
    }
    if (file.error() != QFileDevice::NoError)
        return refuse(handle, tr("无法打开文件: ") + filePath);
    file.close();
    qCDebug(lcApi)
        << "正在上传文件:" << filePath << "，大小:"
        << QByteArray(QByteArray::number(double(size) / 1024, 'f', 2) + "KB").constData();

    QString mimeType = QMimeDatabase().mimeTypeForFile(filePath).name();
    if (!mimeType.startsWith(QLatin1String("image/"))) {
        mimeType = QLatin1String("image/") + info.suffix().toLower();
        qCDebug(lcApi) << "文件MIME类型不是图片，强制设置为:" << mimeType;
    }
    qCDebug(lcApi) << "文件MIME类型:" << mimeType;

    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, mimeType);
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
        QStringLiteral("form-data; name=\"file\"; filename=\"") + quotedFileName(info.fileName())
            + QLatin1Char('"'));
    filePart.setBody(data);
    multiPart->append(filePart);

    if (!title.isEmpty()) {
        QHttpPart titlePart;
        titlePart.setHeader(
            QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"title\""));
        titlePart.setBody(title.toUtf8());
        multiPart->append(titlePart);
        qCDebug(lcApi) << "添加标题:" << title;
    }

    QNetworkReply *reply = networkManager->post(request, multiPart);
    multiPart->setParent(reply);
    watch(reply, handle, QStringLiteral("SSL错误："));
    connect(reply, &QNetworkReply::finished, this, &WordPressAPI::onMediaUploaded);
    connect(reply, &QNetworkReply::uploadProgress, this, &WordPressAPI::relayUploadProgress);
    return handle;
}

void WordPressAPI::relayUploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    if (bytesTotal <= 0)
        return;
    const int percent = static_cast<int>(double(bytesSent) * 100 / double(bytesTotal));
    qCDebug(lcApi) << "上传进度:"
                   << QStringLiteral("%1/%2(%3%)")
                          .arg(bytesSent)
                          .arg(bytesTotal)
                          .arg(percent)
                          .toUtf8()
                          .constData();
    emit uploadProgress(bytesSent, bytesTotal);
    if (ApiRequest *handle = requests.value(qobject_cast<QNetworkReply *>(sender())))
        emit handle->progress(bytesSent, bytesTotal);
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

    const ReplyParser::PostList page = ReplyParser::parsePostList(body);
    switch (page.problem) {
    case ReplyParser::Problem::None:
        break;
    case ReplyParser::Problem::NotJson:
        qCWarning(lcApi) << "JSON解析错误:" << page.detail;
        report(request, tr("JSON解析错误: ") + page.detail);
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
    const QList<Post> posts = postsFromRemote(remote);
    qCDebug(lcApi) << "解析后的文章数量:" << posts.size();
    if (request)
        request->mapped = posts;
    {
        const QScopedValueRollback<QPointer<ApiRequest>> answeringNow(answeringRequest, request);
        emit postsReceived(posts);
    }
    if (request)
        request->finish();
}

Post WordPressAPI::postFromRemote(const ReplyParser::RemotePost &remote, bool placeholders)
{
    Post post(-1, remote.title, remote.content, remote.excerpt, remote.date, remote.authorName,
        statusFromRemote(remote));
    post.setRemoteId(remote.id);

    struct Side
    {
        const QList<int> &ids;
        TermDirectory::Kind kind;
        const TermTexts &texts;
        QString placeholder;
        void (Post::*add)(const QString &);
    };
    const Side sides[] = {
        { remote.categoryIds, TermDirectory::Kind::Category, categoryTexts, tr("分类%1"),
            &Post::addCategory },
        { remote.tagIds, TermDirectory::Kind::Tag, tagTexts, tr("标签%1"), &Post::addTag },
    };
    for (const Side &side : sides) {
        if (placeholders
            && (side.kind == TermDirectory::Kind::Category ? remote.hasCategories : remote.hasTags))
            qCDebug(lcApi) << side.texts.counting << remote.id << side.texts.count
                           << side.ids.size();
        for (const int termId : side.ids) {
            const std::optional<QString> name
                = terms ? terms->termName(side.kind, termId) : std::nullopt;
            if (name) {
                (post.*side.add)(*name);
                if (placeholders)
                    qCDebug(lcApi) << side.texts.found << termId << "名称=" << *name;
            } else if (placeholders) {
                // A fetched post keeps every term, named for now by its id; an answer to a
                // sent post names only terms this computer knows.
                const QString stand = side.placeholder.arg(termId);
                (post.*side.add)(stand);
                qCDebug(lcApi) << side.texts.missing << termId << "名称=" << stand;
            }
        }
    }
    return post;
}

QList<Post> WordPressAPI::postsFromRemote(const QList<ReplyParser::RemotePost> &remote)
{
    QList<Post> posts;
    posts.reserve(remote.size());
    if (terms)
        terms->beginLookups();
    for (const ReplyParser::RemotePost &post : remote)
        posts.append(postFromRemote(post, true));
    if (terms)
        terms->endLookups();
    return posts;
}

void WordPressAPI::onPostCreated()
{
    handlePostReply(PostReplyKind::Created);
}

void WordPressAPI::onPostUpdated()
{
    handlePostReply(PostReplyKind::Updated);
}

void WordPressAPI::handlePostReply(PostReplyKind kind)
{
    const bool created = kind == PostReplyKind::Created;
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        emit error(tr("无效的网络回复对象"));
        return;
    }
    ApiRequest *request = takeRequest(reply);

    const int status = statusOf(reply);
    const QByteArray body
        = readTracedReply(reply, created ? "创建文章 HTTP状态码:" : "更新文章 HTTP状态码:");
    reply->deleteLater();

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
    switch (answer.problem) {
    case ReplyParser::Problem::None:
        break;
    case ReplyParser::Problem::NotJson:
        fail(tr("JSON解析错误: ") + answer.detail);
        return;
    case ReplyParser::Problem::NotAnObject:
        fail(tr("无效的响应格式，预期是文章对象"));
        return;
    default:
        // Taking an answer without the post's id would store an empty post over the user's
        // words and forget which site post it is.
        fail(tr("无法识别站点的回复：其中没有有效的文章ID。本地文章保持不变。"));
        return;
    }

    const ReplyParser::RemotePost &remote = answer.post;
    qCDebug(lcApi) << "WordPress返回的远程ID:" << remote.id;
    // Unlike the list mapping, ids unknown to the local store are simply left out here.
    Post post = postFromRemote(remote, false);
    if (!remote.hasTitle)
        post.setTitle(tr("未知标题"));
    if (!remote.date.isValid())
        post.setPublishDate(QDateTime::currentDateTime());

    if (request) {
        request->post = remote;
        request->mappedOne = post;
    }
    if (created) {
        const QScopedValueRollback<QPointer<ApiRequest>> answeringNow(answeringRequest, request);
        emit postCreated(post);
    } else {
        const QScopedValueRollback<QPointer<ApiRequest>> answeringNow(answeringRequest, request);
        emit postUpdated(post);
    }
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
    {
        const QScopedValueRollback<QPointer<ApiRequest>> answeringNow(answeringRequest, request);
        emit postDeleted(deletion.previousId);
    }
    if (request)
        request->finish();
}

bool WordPressAPI::takeTermsPage(
    QNetworkReply *reply, ApiRequest *request, QList<ReplyParser::RemoteTerm> *terms)
{
    const QByteArray body = readBody(reply);
    reply->deleteLater();

    const ReplyParser::TermList page = ReplyParser::parseTermList(body);
    if (page.problem != ReplyParser::Problem::None) {
        report(request, tr("无效的响应格式"));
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
    *terms = request ? request->terms : page.terms;
    return true;
}

void WordPressAPI::onCategoriesReceived()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    ApiRequest *request = takeRequest(reply);
    QList<ReplyParser::RemoteTerm> remote;
    if (!takeTermsPage(reply, request, &remote))
        return;
    QList<Category> categories;
    for (const ReplyParser::RemoteTerm &term : remote)
        categories.append(Category(term.id, term.name));
    {
        const QScopedValueRollback<QPointer<ApiRequest>> answeringNow(answeringRequest, request);
        emit categoriesReceived(categories);
    }
    if (request)
        request->finish();
}

void WordPressAPI::onTagsReceived()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    ApiRequest *request = takeRequest(reply);
    QList<ReplyParser::RemoteTerm> remote;
    if (!takeTermsPage(reply, request, &remote))
        return;
    QList<Tag> tags;
    for (const ReplyParser::RemoteTerm &term : remote)
        tags.append(Tag(term.id, term.name));
    {
        const QScopedValueRollback<QPointer<ApiRequest>> answeringNow(answeringRequest, request);
        emit tagsReceived(tags);
    }
    if (request)
        request->finish();
}

void WordPressAPI::onMediaUploaded()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        emit error(tr("无效的网络回复对象"));
        return;
    }
    ApiRequest *request = takeRequest(reply);

    const int status = statusOf(reply);
    const QByteArray body = readTracedReply(reply, "媒体上传 HTTP状态码:");
    reply->deleteLater();

    auto fail = [this, request](const QString &message) {
        report(request, message);
        if (request)
            request->finish();
    };
    if (!isSuccess(status)) {
        fail(tr("上传媒体失败，HTTP错误: %1").arg(status) + serverMessageSuffix(body));
        return;
    }

    const ReplyParser::Media media = ReplyParser::parseMedia(body);
    switch (media.problem) {
    case ReplyParser::Problem::None:
        break;
    case ReplyParser::Problem::NotJson:
        fail(tr("JSON解析错误: ") + media.detail);
        return;
    case ReplyParser::Problem::NotAnObject:
        fail(tr("无效的响应格式，预期是媒体对象"));
        return;
    default:
        fail(tr("在响应中找不到媒体URL"));
        return;
    }
    qCDebug(lcApi) << "媒体上传成功，URL:" << media.url;
    if (request) {
        request->url = media.url;
        request->media = media.id;
    }
    {
        const QScopedValueRollback<QPointer<ApiRequest>> answeringNow(answeringRequest, request);
        emit mediaUploaded(media.url, media.id);
    }
    if (request)
        request->finish();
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
    // Reading consumes the body: the completion handler that runs next finds it empty.
    reportNetworkError(reply, readBody(reply));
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
