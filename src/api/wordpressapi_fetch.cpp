#include "api/wordpressapi.h"
#include "api/sitepost.h"
#include "api/wordpressapi_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <memory>
#include <utility>

// The client's fetches of whole lists: posts and pages page by page, categories and tags.

using namespace WordPressApiPrivate;

namespace {

// The most the site gives in one page.
constexpr int pageSize = 100;

} // namespace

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
