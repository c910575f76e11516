#pragma once

#include <QByteArray>
#include <QHash>
#include <QSize>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// The pictures of the posts, kept in the store beside them so that writing stays offline: one
// row per picture, found by the SHA-256 of its bytes, so the same picture pasted twice is kept
// once. A post names a picture in its text by a local reference (reference()) until it goes to a
// site; what each site made of it (its media id and address) is kept per site, so that a picture
// goes to each site once. The bytes live in their own table and are read only when asked for:
// the post lists and the posts never read them.
//
// The tables are made when the pictures are first asked about.
class PostImages final
{
public:
    static constexpr qint64 defaultMaxBytes = 20LL * 1024 * 1024;

    // A picture as the store keeps it; bytes only from image().
    struct Image
    {
        QString sha256; // lower-case hex
        QByteArray bytes;
        QString mimeType;
        QString fileName;
        QSize size;
    };

    // The outcome of add(): the picture's hash, or why it was refused (a text for the user).
    struct Added
    {
        QString sha256;
        QString refusal;
        bool ok() const { return refusal.isEmpty(); }
    };

    // What a site made of a picture.
    struct Upload
    {
        int mediaId = -1;
        QString sourceUrl;
    };

    // Works through the store's own connection handle, which outlives it.
    explicit PostImages(const QSqlDatabase *storeDatabase);

    // The largest picture add() keeps, that size included.
    void setMaxBytes(qint64 bytes) { maxBytes = bytes; }
    qint64 maxSize() const { return maxBytes; }

    // Keeps the picture in one transaction, unless the store has it already (the first file
    // name stays). Refuses bytes that are no picture Qt can read, whatever the name says, and
    // pictures over the size limit. A file name whose suffix does not fit the content gets the
    // content's suffix.
    Added add(const QByteArray &bytes, const QString &fileName);
    // Why add() would refuse the bytes, without keeping them; empty when it would not.
    QString refusalFor(const QByteArray &bytes) const { return refusalFor(bytes, maxBytes); }
    // The same for a limit of maxBytes; reads nothing of the store, so any thread may ask.
    static QString refusalFor(const QByteArray &bytes, qint64 maxBytes);
    // Why a picture of size bytes is refused for its size; empty when it is not.
    static QString sizeRefusal(qint64 size, qint64 maxBytes);
    bool contains(const QString &sha256);
    // The picture's file name, without reading its bytes; empty when the store has none.
    QString fileName(const QString &sha256);
    // The picture with its bytes; nothing when the store has none by that hash.
    std::optional<Image> image(const QString &sha256);

    // What the site made of the picture, when it has it.
    std::optional<Upload> upload(int siteId, const QString &sha256);
    // The picture the site's address was made for, when one was.
    QString imageForUrl(int siteId, const QString &sourceUrl);
    bool recordUpload(int siteId, const QString &sha256, const Upload &upload);
    // Forgets what the site made of every picture, for a site that is being removed; runs in
    // the caller's transaction. False, logged, when the rows could not go.
    bool forgetSite(int siteId);

    // Removes the pictures nothing names any longer: no post's text or featured image, and not
    // the editor's recovery copy. Meant for a moment when nothing is being written, such as the
    // store's opening; one transaction, which leaves every picture in place when any step
    // fails. What the sites made of the pictures stays known, so that a picture taken up again
    // is not sent twice. The number of pictures removed, or -1 (logged).
    int removeUnused();

    // How a post's text names a picture of the store: never an address a site could have.
    static QString reference(const QString &sha256);
    // The hash a reference names; empty for any other text.
    static QString hashOf(const QString &reference);
    // The hashes of the pictures the text names, each once, in the order they first appear.
    static QStringList referencedIn(const QString &text);
    // The text with each reference the map knows (hash -> address) replaced by its address.
    static QString withAddresses(const QString &text, const QHash<QString, QString> &addresses);

private:
    bool ensureTables();
    // Whether the store has the table, without making it.
    bool hasTable(const char *name);

    const QSqlDatabase *database;
    qint64 maxBytes = defaultMaxBytes;
};
