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
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslError>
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
// The most the site gives in one page.
constexpr int pageSize = 100;

// One of the client's fixed look-ups on the local store's connection (the default one).
// A statement that cannot run counts as "not found", so a missing or closed database only
// costs the names, never the reply.
class LocalLookup
{
public:
    LocalLookup(const QString &sql, const QString &placeholder)
        : placeholder(placeholder)
    {
        const QString connection = QLatin1String(QSqlDatabase::defaultConnection);
        if (!QSqlDatabase::contains(connection))
            return;
        const QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (!db.isOpen())
            return;
        query.emplace(db);
        ready = query->prepare(sql);
    }

    std::optional<QVariant> find(const QVariant &value)
    {
        if (!ready)
            return std::nullopt;
        query->bindValue(placeholder, value);
        if (!query->exec() || !query->next())
            return std::nullopt;
        const QVariant result = query->value(0);
        query->finish();
        return result;
    }

private:
    QString placeholder;
    std::optional<QSqlQuery> query;
    bool ready = false;
};

// Holds one read transaction on the local store's connection while a reply's names are looked
// up: otherwise SQLite opens and closes one for every single look-up. Does nothing when the
// database is not open or a transaction is already running.
class ReadTransaction
{
public:
    ReadTransaction()
    {
        const QString connection = QLatin1String(QSqlDatabase::defaultConnection);
        if (!QSqlDatabase::contains(connection))
            return;
        database = QSqlDatabase::database(connection, false);
        active = database.isOpen() && database.transaction();
    }
    ~ReadTransaction()
    {
        if (active)
            database.commit();
    }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    QSqlDatabase database;
    bool active = false;
};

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

// The names of a post's term ids, looked up locally; an id not found gets the placeholder
// name (placeholder with the id for %1).
QStringList termNames(const QJsonValue &ids, LocalLookup &lookup, int remoteId,
    const TermTexts &texts, const QString &placeholder)
{
    QStringList names;
    if (!ids.isArray())
        return names;
    const QJsonArray array = ids.toArray();
    qCDebug(lcApi) << texts.counting << remoteId << texts.count << array.size();
    for (const QJsonValue &value : array) {
        const int termId = value.toInt(0);
        const std::optional<QVariant> found = lookup.find(termId);
        if (found) {
            names.append(found->toString());
            qCDebug(lcApi) << texts.found << termId << "名称=" << names.constLast();
        } else {
            names.append(placeholder.arg(termId));
            qCDebug(lcApi) << texts.missing << termId << "名称=" << names.constLast();
        }
    }
    return names;
}

QString previewOf(const QByteArray &body)
{
    return QString::fromUtf8(body.left(previewBytes));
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
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject object = document.object();
    if (!object.contains(QLatin1String("message")))
        return {};
    return QStringLiteral("\n错误信息: ") + object.value(QLatin1String("message")).toString();
}

// A title, content or excerpt as its author wrote it, which the site sends as "raw" to a user
// who may edit the post; else as the site renders it for readers ("It's" becomes
// "It&#8217;s"). An empty raw text is what was written and stays empty.
QString writtenText(const QJsonObject &object, const QString &member)
{
    const QJsonObject field = object.value(member).toObject();
    const QJsonValue raw = field.value(QLatin1String("raw"));
    if (raw.isString())
        return raw.toString();
    return field.value(QLatin1String("rendered")).toString();
}

// The site keeps a term's name HTML-escaped and sends it that way: "Food & Drink" arrives as
// "Food &amp; Drink". Names are plain text here, as the user typed them (and as the site
// takes them back), so the character references are read; anything else stays as it is.
QString termNameAsWritten(const QString &name)
{
    if (!name.contains(QLatin1Char('&')))
        return name;
    static const QHash<QString, QChar> named { { QStringLiteral("amp"), QLatin1Char('&') },
        { QStringLiteral("lt"), QLatin1Char('<') }, { QStringLiteral("gt"), QLatin1Char('>') },
        { QStringLiteral("quot"), QLatin1Char('"') },
        { QStringLiteral("apos"), QLatin1Char('\'') } };
    QString plain;
    plain.reserve(name.size());
    int i = 0;
    while (i < name.size()) {
        const int end = name.at(i) == QLatin1Char('&') ? name.indexOf(QLatin1Char(';'), i) : -1;
        if (end > i + 1 && end - i <= 10) {
            const QString entity = name.mid(i + 1, end - i - 1);
            char32_t code = 0;
            bool ok = false;
            if (entity.startsWith(QLatin1String("#x")) || entity.startsWith(QLatin1String("#X")))
                code = entity.mid(2).toUInt(&ok, 16);
            else if (entity.startsWith(QLatin1Char('#')))
                code = entity.mid(1).toUInt(&ok, 10);
            else if (const auto found = named.constFind(entity); found != named.constEnd()) {
                plain.append(*found);
                i = end + 1;
                continue;
            }
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                plain.append(QString::fromUcs4(&code, 1));
                i = end + 1;
                continue;
            }
        }
        plain.append(name.at(i));
        ++i;
    }
    return plain;
}

QString authorOf(const QJsonObject &object)
{
    const QJsonValue author = object.value(QLatin1String("author"));
    return author.isString() ? author.toString() : QString();
}

int statusFromJson(const QJsonObject &object)
{
    return object.value(QLatin1String("status")).toString() == QLatin1String("publish") ? 1 : 0;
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
        qCDebug(lcApi) << "拒绝重定向:" << from.toString() << "->" << target.toString();
        // This message replaces the generic "operation canceled" one that the abort would give.
        disconnect(reply, &QNetworkReply::errorOccurred, this, nullptr);
        emit error(message);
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
    if (!address.isAccepted())
        qCWarning(lcApi) << "站点地址被拒绝:" << address.message();
    apiUrl = address.apiBase().toString(QUrl::FullyEncoded);
    qCDebug(lcApi) << "处理后的API基础URL:" << apiUrl;
}

void WordPressAPI::setCredentials(const QString &username, const QString &password)
{
    this->username = username;
    this->password = password;
}

QByteArray WordPressAPI::authorizationHeader() const
{
    if (username.isEmpty() || password.isEmpty())
        return {};
    const QString credentials = username + QLatin1Char(':') + password;
    return QByteArrayLiteral("Basic ") + credentials.toUtf8().toBase64();
}

void WordPressAPI::fetchPosts()
{
    if (apiUrl.isEmpty()) {
        emit error(tr("API URL 没有设置"));
        return;
    }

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
    guardRedirects(reply);
    connect(reply, &QNetworkReply::finished, this, fetch->resultSlot);
    connect(reply, &QNetworkReply::errorOccurred, this, &WordPressAPI::handleNetworkError);
}

bool WordPressAPI::takePage(QNetworkReply *reply, const QJsonArray &page, QJsonArray *whole)
{
    const std::shared_ptr<PagedFetch> fetch = pagedFetches.take(reply);
    if (!fetch) {
        *whole = page;
        return true;
    }
    for (const QJsonValue &item : page)
        fetch->items.append(item);
    ++fetch->pagesDone;
    if (fetch->pagesDone == 1) {
        // The site counts the pages once, with the first; a missing or odd count means one.
        bool ok = false;
        const int total
            = reply->rawHeader(QByteArrayLiteral("X-WP-TotalPages")).trimmed().toInt(&ok);
        fetch->pagesTotal = fetch->followPages && ok && total > 1 ? total : 1;
    }
    // An empty page means the site has nothing more, whatever it counted before.
    if (page.isEmpty())
        fetch->pagesTotal = fetch->pagesDone;
    if (fetch->followPages)
        emit fetchProgress(fetch->collection, fetch->pagesDone, fetch->pagesTotal);
    if (fetch->pagesDone < fetch->pagesTotal) {
        requestPage(fetch, fetch->pagesDone + 1);
        return false;
    }
    *whole = fetch->items;
    return true;
}

void WordPressAPI::failPages(QNetworkReply *reply)
{
    const std::shared_ptr<PagedFetch> fetch = pagedFetches.take(reply);
    if (fetch && fetch->followPages)
        emit fetchProgress(fetch->collection, fetch->pagesDone, 0);
}

void WordPressAPI::createPost(const Post &post)
{
    sendPost(post, PostReplyKind::Created);
}

void WordPressAPI::updatePost(const Post &post)
{
    sendPost(post, PostReplyKind::Updated);
}

void WordPressAPI::sendPost(const Post &post, PostReplyKind kind)
{
    const bool creating = kind == PostReplyKind::Created;
    if (creating && apiUrl.isEmpty()) {
        emit error(tr("API URL 没有设置"));
        return;
    }
    if (!creating && (apiUrl.isEmpty() || !post.hasRemoteId())) {
        emit error(tr("API URL 没有设置或无效的远程文章ID"));
        return;
    }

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
        qCDebug(lcApi) << "警告: 未设置认证信息";
        emit error(
            creating ? tr("认证信息未设置，无法发布文章") : tr("认证信息未设置，无法更新文章"));
        return;
    }
    request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    qCDebug(lcApi) << "已添加认证头";

    auto pending = std::make_shared<PendingPost>();
    pending->post = post;
    pending->kind = kind;
    pending->request = request;

    // A term goes to the site under the site's id for it. Names the site has not given an id
    // for yet are created there first; the post follows once every one of them has its id.
    resolveTerms(pending, Collection::Categories);
    resolveTerms(pending, Collection::Tags);
    if (pending->termReplies.isEmpty())
        sendPendingPost(*pending);
}

void WordPressAPI::resolveTerms(const std::shared_ptr<PendingPost> &pending, Collection collection)
{
    const bool category = collection == Collection::Categories;
    const bool creating = pending->kind == PostReplyKind::Created;
    LocalLookup lookup(category
            ? QStringLiteral("SELECT remote_id FROM categories WHERE name = :name")
            : QStringLiteral("SELECT remote_id FROM tags WHERE name = :name"),
        QStringLiteral(":name"));
    QList<PendingPost::Term> &terms = category ? pending->categories : pending->tags;
    const QStringList names = category ? pending->post.getCategories() : pending->post.getTags();
    for (const QString &name : names) {
        const std::optional<QVariant> id = lookup.find(name);
        const int remoteId = id ? id->toInt() : 0;
        terms.append({ name, std::max(remoteId, 0) });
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
    guardRedirects(reply);
    // The site answers a name it already has with 400 "term_exists" and that term's id; the
    // completion handler needs that body, and it reports every other 400 itself.
    connect(reply, &QNetworkReply::errorOccurred, this, [this, reply] {
        if (statusOf(reply) != 400)
            reportNetworkError(reply, readBody(reply));
    });
    connect(reply, &QNetworkReply::sslErrors, reply, [this](const QList<QSslError> &errors) {
        reportSslErrors(QStringLiteral("SSL错误: "), errors);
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
    const int status = statusOf(reply);
    const QByteArray body = readBody(reply);
    reply->deleteLater();

    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    int termId = 0;
    if (isSuccess(status)) {
        termId = answer.value(QLatin1String("id")).toInt(0);
    } else if (status == 400
        && answer.value(QLatin1String("code")).toString() == QLatin1String("term_exists")) {
        termId = answer.value(QLatin1String("data"))
                     .toObject()
                     .value(QLatin1String("term_id"))
                     .toInt(0);
    } else if (status == 400) {
        reportNetworkError(reply, body);
    }

    if (termId <= 0) {
        // One failed term is enough to hold the post back; the others are not waited for.
        for (QNetworkReply *other : std::as_const(pending->termReplies)) {
            other->disconnect(this);
            other->abort();
            other->deleteLater();
        }
        pending->termReplies.clear();
        const QString text = category ? tr("无法在站点上创建分类“%1”，文章没有发送到站点。")
                                      : tr("无法在站点上创建标签“%1”，文章没有发送到站点。");
        qCDebug(lcApi).noquote() << text.arg(name);
        emit error(text.arg(name) + serverMessageSuffix(body));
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
    guardRedirects(reply);
    connect(reply, &QNetworkReply::finished, this,
        creating ? &WordPressAPI::onPostCreated : &WordPressAPI::onPostUpdated);
    connect(reply, &QNetworkReply::errorOccurred, this, &WordPressAPI::handleNetworkError);
    connect(reply, &QNetworkReply::sslErrors, reply, [this](const QList<QSslError> &errors) {
        reportSslErrors(QStringLiteral("SSL错误: "), errors);
    });
}

void WordPressAPI::deletePost(int postId)
{
    if (apiUrl.isEmpty() || postId == -1) {
        emit error(tr("API URL 没有设置或无效的文章ID"));
        return;
    }

    QUrl url(apiUrl + QLatin1String("posts/") + QString::number(postId));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("force"), QStringLiteral("true"));
    url.setQuery(query);

    QNetworkRequest request(url);
    const QByteArray authorization = authorizationHeader();
    if (!authorization.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);

    QNetworkReply *reply = networkManager->deleteResource(request);
    guardRedirects(reply);
    connect(reply, &QNetworkReply::finished, this, &WordPressAPI::onPostDeleted);
    connect(reply, &QNetworkReply::errorOccurred, this, &WordPressAPI::handleNetworkError);
}

void WordPressAPI::fetchCategories()
{
    fetchTerms(Collection::Categories, &WordPressAPI::onCategoriesReceived);
}

void WordPressAPI::fetchTags()
{
    fetchTerms(Collection::Tags, &WordPressAPI::onTagsReceived);
}

void WordPressAPI::fetchTerms(Collection collection, void (WordPressAPI::*resultSlot)())
{
    if (apiUrl.isEmpty()) {
        emit error(tr("API URL 没有设置"));
        return;
    }

    auto fetch = std::make_shared<PagedFetch>();
    fetch->collection = collection;
    fetch->url = QUrl(apiUrl
        + (collection == Collection::Categories ? QLatin1String("categories")
                                                : QLatin1String("tags")));
    fetch->resultSlot = resultSlot;
    requestPage(fetch, 1);
}

QNetworkReply *WordPressAPI::uploadMedia(const QString &filePath, const QString &title)
{
    if (apiUrl.isEmpty()) {
        emit error(tr("API URL未设置"));
        return nullptr;
    }

    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        emit error(tr("无法打开文件: ") + filePath);
        return nullptr;
    }

    const QString urlText = apiUrl + QLatin1String("media");
    qCDebug(lcApi) << "上传媒体 API URL:" << urlText;
    QNetworkRequest request { QUrl(urlText) };

    const QByteArray authorization = authorizationHeader();
    if (authorization.isEmpty()) {
        emit error(tr("认证信息未设置，无法上传媒体"));
        return nullptr;
    }
    request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    qCDebug(lcApi) << "已添加认证头";

    const QFileInfo info(filePath);
    if (!info.exists() || !info.isReadable()) {
        emit error(tr("文件不存在或无法读取: ") + filePath);
        return nullptr;
    }
    const qint64 size = info.size();
    if (size > maxUploadBytes) {
        emit error(tr("文件过大，超过50MB的限制: ")
            + QString::number(double(size) / (1024 * 1024), 'f', 2) + QLatin1String("MB"));
        return nullptr;
    }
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
    filePart.setBodyDevice(file.get());
    file.release()->setParent(multiPart);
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
    guardRedirects(reply);
    multiPart->setParent(reply);

    connect(reply, &QNetworkReply::finished, this, &WordPressAPI::onMediaUploaded);
    connect(reply, &QNetworkReply::errorOccurred, this, &WordPressAPI::handleNetworkError);
    connect(reply, &QNetworkReply::uploadProgress, this, &WordPressAPI::relayUploadProgress);
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        reportSslErrors(QStringLiteral("SSL错误："), errors);
    });
    return reply;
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
}

void WordPressAPI::reportSslErrors(const QString &prefix, const QList<QSslError> &errors)
{
    QString message = prefix;
    for (const QSslError &sslError : errors)
        message += sslError.errorString() + QLatin1String("; ");
    qCDebug(lcApi) << message;
    emit error(message);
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
        qCDebug(lcApi) << "错误: 无效的网络回复对象";
        return;
    }

    qCDebug(lcApi) << "获取文章 HTTP状态码:" << statusOf(reply);
    for (const QNetworkReply::RawHeaderPair &header : reply->rawHeaderPairs())
        qCDebug(lcApi) << "响应头:" << QString::fromUtf8(header.first + '=' + header.second);
    const QByteArray body = readBody(reply);
    qCDebug(lcApi) << "响应数据长度:" << body.size() << "字节";
    if (!body.isEmpty())
        qCDebug(lcApi) << "响应数据预览:" << previewOf(body) << "...";
    reply->deleteLater();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qCDebug(lcApi) << "JSON解析错误:" << parseError.errorString();
        emit error(tr("JSON解析错误: ") + parseError.errorString());
        failPages(reply);
        return;
    }

    if (document.isArray()) {
        QJsonArray array;
        if (!takePage(reply, document.array(), &array))
            return;
        qCDebug(lcApi) << "获取到的文章数量:" << array.size();
        const QList<Post> posts = postFromJson(array);
        qCDebug(lcApi) << "解析后的文章数量:" << posts.size();
        emit postsReceived(posts);
        return;
    }

    if (document.isObject()) {
        const QJsonObject object = document.object();
        if (object.contains(QLatin1String("code")) || object.contains(QLatin1String("message"))) {
            const QString code = object.value(QLatin1String("code")).toString();
            const QString message = object.value(QLatin1String("message")).toString();
            qCDebug(lcApi) << "API错误:" << code << "-" << message;
            emit error(tr("API错误: ") + message);
            failPages(reply);
            return;
        }
        const QByteArray indented = QJsonDocument(object).toJson(QJsonDocument::Indented);
        qCDebug(lcApi) << "响应不是文章数组:" << previewOf(indented) << "...";
        emit error(tr("响应格式无效，预期是文章数组"));
        failPages(reply);
        return;
    }

    qCDebug(lcApi) << "无效的响应格式，既不是数组也不是对象";
    emit error(tr("无效的响应格式"));
    failPages(reply);
}

QList<Post> WordPressAPI::postFromJson(const QJsonArray &array) const
{
    QList<Post> posts;
    // Declared first, so that it ends after the look-ups' statements.
    const ReadTransaction reading;
    LocalLookup categoryLookup(
        QStringLiteral("SELECT name FROM categories WHERE remote_id = :id"), QStringLiteral(":id"));
    LocalLookup tagLookup(
        QStringLiteral("SELECT name FROM tags WHERE remote_id = :id"), QStringLiteral(":id"));

    for (const QJsonValue &element : array) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();

        const int remoteId = object.value(QLatin1String("id")).toInt(0);
        Post post(-1, writtenText(object, QStringLiteral("title")),
            writtenText(object, QStringLiteral("content")),
            writtenText(object, QStringLiteral("excerpt")),
            QDateTime::fromString(object.value(QLatin1String("date")).toString(), Qt::ISODate),
            authorOf(object), statusFromJson(object));
        post.setRemoteId(remoteId);

        for (const QString &name : termNames(object.value(QLatin1String("categories")),
                 categoryLookup, remoteId, categoryTexts, tr("分类%1")))
            post.addCategory(name);
        for (const QString &name : termNames(
                 object.value(QLatin1String("tags")), tagLookup, remoteId, tagTexts, tr("标签%1")))
            post.addTag(name);

        posts.append(post);
    }
    return posts;
}

bool WordPressAPI::takeReplyObject(
    const QByteArray &body, const QString &notAnObject, QJsonObject *object)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        emit error(tr("JSON解析错误: ") + parseError.errorString());
        return false;
    }
    if (!document.isObject()) {
        emit error(notAnObject);
        return false;
    }
    *object = document.object();
    return true;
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

    const int status = statusOf(reply);
    const QByteArray body
        = readTracedReply(reply, created ? "创建文章 HTTP状态码:" : "更新文章 HTTP状态码:");
    reply->deleteLater();

    if (!isSuccess(status)) {
        const QString text
            = created ? tr("创建文章失败，HTTP错误: %1") : tr("更新文章失败，HTTP错误: %1");
        emit error(text.arg(status) + serverMessageSuffix(body));
        return;
    }

    QJsonObject object;
    if (!takeReplyObject(body, tr("无效的响应格式，预期是文章对象"), &object))
        return;

    const int remoteId = object.value(QLatin1String("id")).toInt(0);
    qCDebug(lcApi) << "WordPress返回的远程ID:" << remoteId;

    const QJsonValue title = object.value(QLatin1String("title"));
    QDateTime publishDate = QDateTime::currentDateTime();
    if (object.contains(QLatin1String("date")))
        publishDate
            = QDateTime::fromString(object.value(QLatin1String("date")).toString(), Qt::ISODate);
    Post post(-1, title.isObject() ? writtenText(object, QStringLiteral("title")) : tr("未知标题"),
        writtenText(object, QStringLiteral("content")),
        writtenText(object, QStringLiteral("excerpt")), publishDate, authorOf(object),
        statusFromJson(object));
    post.setRemoteId(remoteId);

    // Unlike the list mapping, ids unknown to the local store are simply left out here.
    const QJsonValue categories = object.value(QLatin1String("categories"));
    if (categories.isArray()) {
        LocalLookup lookup(QStringLiteral("SELECT name FROM categories WHERE remote_id = :id"),
            QStringLiteral(":id"));
        for (const QJsonValue &value : categories.toArray()) {
            if (const std::optional<QVariant> name = lookup.find(value.toInt(0)))
                post.addCategory(name->toString());
        }
    }
    const QJsonValue tags = object.value(QLatin1String("tags"));
    if (tags.isArray()) {
        LocalLookup lookup(
            QStringLiteral("SELECT name FROM tags WHERE remote_id = :id"), QStringLiteral(":id"));
        for (const QJsonValue &value : tags.toArray()) {
            if (const std::optional<QVariant> name = lookup.find(value.toInt(0)))
                post.addTag(name->toString());
        }
    }

    if (created)
        emit postCreated(post);
    else
        emit postUpdated(post);
}

void WordPressAPI::onPostDeleted()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    const QByteArray body = readBody(reply);
    reply->deleteLater();

    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        emit error(tr("无效的响应格式"));
        return;
    }
    const QJsonObject object = document.object();
    if (!object.value(QLatin1String("deleted")).toBool(false)) {
        emit error(tr("删除文章失败"));
        return;
    }
    emit postDeleted(
        object.value(QLatin1String("previous")).toObject().value(QLatin1String("id")).toInt(0));
}

template <typename Term> QList<Term> WordPressAPI::termFromJson(const QJsonArray &array)
{
    QList<Term> terms;
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        terms.append(Term(object.value(QLatin1String("id")).toInt(0),
            termNameAsWritten(object.value(QLatin1String("name")).toString())));
    }
    return terms;
}

// The part of a category or tag page that both lists share: true with the whole list in
// *terms once the last page is in.
bool WordPressAPI::takeTermsPage(QNetworkReply *reply, QJsonArray *terms)
{
    const QByteArray body = readBody(reply);
    reply->deleteLater();

    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isArray()) {
        emit error(tr("无效的响应格式"));
        failPages(reply);
        return false;
    }
    return takePage(reply, document.array(), terms);
}

void WordPressAPI::onCategoriesReceived()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    QJsonArray terms;
    if (reply && takeTermsPage(reply, &terms))
        emit categoriesReceived(termFromJson<Category>(terms));
}

void WordPressAPI::onTagsReceived()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    QJsonArray terms;
    if (reply && takeTermsPage(reply, &terms))
        emit tagsReceived(termFromJson<Tag>(terms));
}

void WordPressAPI::onMediaUploaded()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        emit error(tr("无效的网络回复对象"));
        return;
    }

    const int status = statusOf(reply);
    const QByteArray body = readTracedReply(reply, "媒体上传 HTTP状态码:");
    reply->deleteLater();

    if (!isSuccess(status)) {
        emit error(tr("上传媒体失败，HTTP错误: %1").arg(status) + serverMessageSuffix(body));
        return;
    }

    QJsonObject object;
    if (!takeReplyObject(body, tr("无效的响应格式，预期是媒体对象"), &object))
        return;

    QString url;
    if (object.contains(QLatin1String("source_url"))) {
        url = object.value(QLatin1String("source_url")).toString();
    } else {
        const QJsonValue guid = object.value(QLatin1String("guid"));
        if (guid.isObject())
            url = guid.toObject().value(QLatin1String("rendered")).toString();
    }
    const int mediaId
        = object.contains(QLatin1String("id")) ? object.value(QLatin1String("id")).toInt(0) : -1;

    if (url.isEmpty()) {
        emit error(tr("在响应中找不到媒体URL"));
        return;
    }
    qCDebug(lcApi) << "媒体上传成功，URL:" << url;
    emit mediaUploaded(url, mediaId);
}

void WordPressAPI::handleNetworkError(QNetworkReply::NetworkError errorCode)
{
    Q_UNUSED(errorCode) // the reply itself says more than the code
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        emit error(tr("未知网络错误"));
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
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            message += QStringLiteral("响应内容: ") + QString::fromUtf8(body);
        } else {
            const QJsonObject object = document.object();
            if (object.contains(QLatin1String("message")))
                message += QStringLiteral("API错误信息: ")
                    + object.value(QLatin1String("message")).toString() + QLatin1Char('\n');
            if (object.contains(QLatin1String("code")))
                message += QStringLiteral("错误代码: ")
                    + object.value(QLatin1String("code")).toString();
        }
    }

    qCDebug(lcApi) << "API错误详情:" << message;
    emit error(message);
}
