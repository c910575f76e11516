#pragma once

#include "model/category.h"
#include "model/post.h"
#include "model/tag.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QString>

class QJsonArray;
class QNetworkAccessManager;
class QSslError;
class QUrl;

// The one client of the WordPress site's REST API (wp-json/wp/v2) with HTTP Basic
// authentication. Every operation returns at once; its outcome arrives later as one of the
// signals below, and every failure as error() with a message for the user. Requests keep
// Qt's default certificate verification: TLS errors are reported, never ignored.
class WordPressAPI final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WordPressAPI)

public:
    static WordPressAPI *instance();
    // Destroys the singleton, aborting whatever is still running. main() calls this while the
    // application object still exists, because network objects must not outlive it.
    static void release();

    ~WordPressAPI() override;

    void setApiUrl(const QString &url);
    void setCredentials(const QString &username, const QString &password);

    void fetchPosts();
    void createPost(const Post &post);
    void updatePost(const Post &post);
    void deletePost(int postId);
    void fetchCategories();
    void fetchTags();
    // Returns the running upload so that the caller can abort it (an aborted upload reports
    // through error() like any other failed transfer), or nullptr when it was refused.
    QNetworkReply *uploadMedia(const QString &filePath, const QString &title);

signals:
    void postsReceived(const QList<Post> &posts);
    void postCreated(const Post &post);
    void postUpdated(const Post &post);
    void postDeleted(int postId);
    void categoriesReceived(const QList<Category> &categories);
    void categoryCreated(const Category &category);
    void categoryUpdated(const Category &category);
    void categoryDeleted(int categoryId);
    void tagsReceived(const QList<Tag> &tags);
    void tagCreated(const Tag &tag);
    void tagUpdated(const Tag &tag);
    void tagDeleted(int tagId);
    void mediaUploaded(const QString &url, int mediaId);
    void uploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    void error(const QString &errorMessage);

private slots:
    void onPostsReceived();
    void onPostCreated();
    void onPostUpdated();
    void onPostDeleted();
    void onCategoriesReceived();
    void onTagsReceived();
    void onMediaUploaded();
    void handleNetworkError(QNetworkReply::NetworkError errorCode);

private:
    enum class PostReplyKind { Created, Updated };

    WordPressAPI();

    QByteArray authorizationHeader() const;
    QList<Post> postFromJson(const QJsonArray &array) const;
    template <typename Term> static QList<Term> termFromJson(const QJsonArray &array);

    void sendPost(const Post &post, PostReplyKind kind);
    void handlePostReply(PostReplyKind kind);
    void fetchTerms(const QString &path, void (WordPressAPI::*resultSlot)());
    QByteArray readTracedReply(QNetworkReply *reply, const char *statusLine);
    void reportSslErrors(const QString &prefix, const QList<QSslError> &errors);
    static bool isSafeRedirect(const QUrl &from, const QUrl &to);
    void guardRedirects(QNetworkReply *reply);
    void relayUploadProgress(qint64 bytesSent, qint64 bytesTotal);

    QString apiUrl;
    QString username;
    QString password;
    QNetworkAccessManager *networkManager = nullptr;
};
