/*
 * Keeps post pictures in the local SQLite store and records what each site made of them. add()
 * checks the bytes through refusalFor and sniff, hashes them with SHA-256 and inserts them into
 * images, keyed by that hash. The hash is then the key for contains(), image() and fileName(), and
 * for image_uploads rows that record a media id and address per site. Post text points at a
 * picture by a reference made of a prefix and 64 lower-case hex digits. referencedIn, hashOf and
 * withAddresses parse that reference, and removeUnused relies on them to delete pictures that no
 * post or recovery copy names.
 */
#include "storage/postimages.h"

#include "storage/storesupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace StoreSupport;

namespace {

// The same prefix that reference() writes and referencePattern() matches. referencedIn and
// withAddresses also use it as a cheap check before running the pattern.
const QLatin1String referenceScheme("quillmate-image:");

QString text(const char *source)
{
    return QCoreApplication::translate("PostImages", source);
}

// Bytes to mebibytes with one decimal: 20971520 gives "20.0" and 1572864 gives "1.5".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024 * 1024), 'f', 1);
}

// What Qt reads of the picture without decoding it: its format and, for most formats, its size.
struct Sniffed
{
    QByteArray format;
    QSize size;
};

// Returns an empty Sniffed, with an empty format, when Qt cannot read the data; refusalFor treats
// that as "not a picture".
Sniffed sniff(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The content decides, never a name: there is none to mislead the reader here.
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return {};
    // canRead() looks at the signature alone; a header that gives no size is a broken file.
    const QSize size = reader.size();
    // Formats whose handler cannot report a size still pass, with an invalid size, which add()
    // then stores as NULL width and height.
    if (reader.supportsOption(QImageIOHandler::Size) && !size.isValid())
        return {};
    return { reader.format(), size };
}

// Prefers the type detected from the bytes. If that is not an image type, one is built from Qt's
// format name, so format "PNG" gives "image/png".
QString mimeTypeOf(const QByteArray &bytes, const QByteArray &format)
{
    const QString type = QMimeDatabase().mimeTypeForData(bytes).name();
    if (type.startsWith(QLatin1String("image/")))
        return type;
    return QLatin1String("image/") + QString::fromLatin1(format).toLower();
}

// The file name with a suffix that fits the content: the site checks the one against the other.
QString fittingName(const QString &fileName, const QString &mimeType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    // Any directory part is dropped, and an empty name becomes "image". For image/png, "shot.PNG"
    // is kept because its lower-cased suffix "png" is listed, while "shot.txt" becomes
    // "shot.txt.png".
    QString name = QFileInfo(fileName).fileName().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("image");
    if (!type.isValid() || type.preferredSuffix().isEmpty())
        return name;
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (type.suffixes().contains(suffix))
        return name;
    return name + QLatin1Char('.') + type.preferredSuffix();
}

const QRegularExpression &referencePattern()
{
    // Exactly 64 lower-case hex digits. The lookahead rejects a run followed by one more hex digit
    // of either case, so a longer hex run is not cut down to its first 64. The pattern is static,
    // so it is compiled only once.
    static const QRegularExpression pattern(
        QStringLiteral("quillmate-image:([0-9a-f]{64})(?![0-9a-fA-F])"));
    return pattern;
}

} // namespace

PostImages::PostImages(const QSqlDatabase *storeDatabase)
    : database(storeDatabase)
{ }

bool PostImages::ensureTables()
{
    // A closed store gives false with no log entry.
    if (!database->isOpen())
        return false;
    // The bytes live apart from the posts, so that nothing that lists or reads posts pages
    // through them.
    static const char *const statements[] = {
        "CREATE TABLE IF NOT EXISTS images (id INTEGER PRIMARY KEY AUTOINCREMENT, sha256 TEXT NOT "
        "NULL UNIQUE, bytes BLOB NOT NULL, mime TEXT NOT NULL, file_name TEXT NOT NULL, width "
        "INTEGER, height INTEGER, added_at TEXT)",
        "CREATE TABLE IF NOT EXISTS image_uploads (site_id INTEGER NOT NULL, sha256 TEXT NOT NULL, "
        "media_id INTEGER NOT NULL, source_url TEXT NOT NULL, PRIMARY KEY (site_id, sha256))",
    };
    // IF NOT EXISTS makes repeat calls do nothing, which is why each reader can call this first.
    // It stops at the first statement that fails.
    for (const char *statement : statements) {
        QSqlQuery query = queryOn(*database);
        if (!run(query, sql(statement))) {
            logFailure("创建图片表失败: ", query);
            return false;
        }
    }
    return true;
}

QString PostImages::sizeRefusal(qint64 size, qint64 maxBytes)
{
    // The limit is inclusive: a size equal to maxBytes passes.
    if (size <= maxBytes)
        return {};
    return text("图片大小为%1MB，超过了设置允许的%2MB。").arg(megabytes(size), megabytes(maxBytes));
}

QString PostImages::refusalFor(const QByteArray &bytes, qint64 maxBytes)
{
    // Size is checked first, so oversized data is refused without being sniffed.
    const QString tooBig = sizeRefusal(bytes.size(), maxBytes);
    if (!tooBig.isEmpty())
        return tooBig;
    if (sniff(bytes).format.isEmpty())
        return text("文件内容不是可以识别的图片。");
    return {};
}

PostImages::Added PostImages::add(const QByteArray &bytes, const QString &fileName)
{
    // Uses the member limit. On success the bytes are sniffed again below to get their format and
    // size.
    const QString refusal = refusalFor(bytes);
    if (!refusal.isEmpty()) {
        qCWarning(lcDb).noquote() << QStringLiteral("图片未保存: ") + fileName + QLatin1Char(' ')
                + refusal;
        return { QString(), refusal };
    }
    const Sniffed picture = sniff(bytes);
    const QString mimeType = mimeTypeOf(bytes, picture.format);
    const QString sha256
        = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

    // A handle copy, so that transaction(), commit() and rollback() can be called on the store's
    // connection.
    QSqlDatabase connection = *database;
    const auto failed = [](const QString &reason) {
        return Added { QString(), text("无法把图片保存到本机数据库：%1").arg(reason) };
    };
    // The tables are made before the transaction begins.
    if (!ensureTables())
        return failed(lastFailure());
    if (!connection.transaction()) {
        logFailure("保存图片失败: ", connection.lastError().text());
        return failed(lastFailure());
    }
    QSqlQuery insert = queryOn(connection);
    // INSERT OR IGNORE on the UNIQUE sha256 column: a picture already stored keeps its row and
    // first file name, and zero rows are affected.
    const bool ok = run(insert,
        sql("INSERT OR IGNORE INTO images (sha256, bytes, mime, file_name, width, height, "
            "added_at) VALUES (:sha256, :bytes, :mime, :file_name, :width, :height, :added_at)"),
        { { ":sha256", sha256 }, { ":bytes", bytes }, { ":mime", mimeType },
            { ":file_name", fittingName(fileName, mimeType) },
            { ":width", picture.size.isValid() ? QVariant(picture.size.width()) : QVariant() },
            { ":height", picture.size.isValid() ? QVariant(picture.size.height()) : QVariant() },
            { ":added_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate) } });
    if (!ok) {
        logFailure("保存图片失败: ", insert);
        connection.rollback();
        return failed(lastFailure());
    }
    // Read before finish(). It only changes the log line below; both cases return the hash.
    const bool added = insert.numRowsAffected() > 0;
    insert.finish();
    if (!connection.commit()) {
        logFailure("保存图片失败: ", connection.lastError().text());
        connection.rollback();
        return failed(lastFailure());
    }
    qCDebug(lcDb).noquote() << (added ? QStringLiteral("图片已保存: ")
                                      : QStringLiteral("图片已存在: "))
            + sha256 + QLatin1Char(' ') + fileName;
    return { sha256, QString() };
}

bool PostImages::contains(const QString &sha256)
{
    // A failed query and a missing picture both give false.
    if (!ensureTables())
        return false;
    QSqlQuery query = queryOn(*database);
    if (!run(
            query, sql("SELECT 1 FROM images WHERE sha256 = :sha256"), { { ":sha256", sha256 } })) {
        logFailure("读取图片失败: ", query);
        return false;
    }
    return query.next();
}

std::optional<PostImages::Image> PostImages::image(const QString &sha256)
{
    if (!ensureTables())
        return std::nullopt;
    QSqlQuery query = queryOn(*database);
    if (!run(query,
            sql("SELECT bytes, mime, file_name, width, height FROM images WHERE sha256 = :sha256"),
            { { ":sha256", sha256 } })) {
        logFailure("读取图片失败: ", query);
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    Image picture;
    picture.sha256 = sha256;
    picture.bytes = query.value(0).toByteArray();
    picture.mimeType = query.value(1).toString();
    picture.fileName = query.value(2).toString();
    // The size is set only when both width and height were stored; otherwise it stays an invalid
    // QSize.
    if (!query.value(3).isNull() && !query.value(4).isNull())
        picture.size = QSize(query.value(3).toInt(), query.value(4).toInt());
    return picture;
}

std::optional<PostImages::Upload> PostImages::upload(int siteId, const QString &sha256)
{
    if (!ensureTables())
        return std::nullopt;
    QSqlQuery query = queryOn(*database);
    if (!run(query,
            sql("SELECT media_id, source_url FROM image_uploads WHERE site_id = :site_id AND "
                "sha256 = :sha256"),
            { { ":site_id", siteId }, { ":sha256", sha256 } })) {
        logFailure("读取图片上传记录失败: ", query);
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    return Upload { query.value(0).toInt(), query.value(1).toString() };
}

QString PostImages::imageForUrl(int siteId, const QString &sourceUrl)
{
    // An empty address returns empty before the store is touched.
    if (sourceUrl.isEmpty() || !ensureTables())
        return {};
    QSqlQuery query = queryOn(*database);
    if (!run(query,
            sql("SELECT sha256 FROM image_uploads WHERE site_id = :site_id AND source_url = "
                ":source_url"),
            { { ":site_id", siteId }, { ":source_url", sourceUrl } })) {
        logFailure("读取图片上传记录失败: ", query);
        return {};
    }
    return query.next() ? query.value(0).toString() : QString();
}

bool PostImages::recordUpload(int siteId, const QString &sha256, const Upload &upload)
{
    if (!ensureTables())
        return false;
    QSqlQuery query = queryOn(*database);
    // INSERT OR REPLACE on the (site_id, sha256) key: recording the same picture for the same site
    // again overwrites the earlier media id and address.
    if (!run(query,
            sql("INSERT OR REPLACE INTO image_uploads (site_id, sha256, media_id, source_url) "
                "VALUES (:site_id, :sha256, :media_id, :source_url)"),
            { { ":site_id", siteId }, { ":sha256", sha256 }, { ":media_id", upload.mediaId },
                { ":source_url", upload.sourceUrl } })) {
        logFailure("保存图片上传记录失败: ", query);
        return false;
    }
    return true;
}

QString PostImages::reference(const QString &sha256)
{
    return referenceScheme + sha256;
}

QString PostImages::hashOf(const QString &reference)
{
    const QRegularExpressionMatch match = referencePattern().match(reference);
    // The match must cover the whole text, so a reference with anything before or after it gives
    // empty.
    if (!match.hasMatch() || match.capturedStart() != 0
        || match.capturedLength() != reference.size())
        return {};
    return match.captured(1);
}

QStringList PostImages::referencedIn(const QString &text)
{
    QStringList hashes;
    if (!text.contains(referenceScheme))
        return hashes;
    // Each hash is kept once, in the order it first appears.
    for (auto matches = referencePattern().globalMatch(text); matches.hasNext();) {
        const QString hash = matches.next().captured(1);
        if (!hashes.contains(hash))
            hashes.append(hash);
    }
    return hashes;
}

QString PostImages::withAddresses(const QString &text, const QHash<QString, QString> &addresses)
{
    if (addresses.isEmpty() || !text.contains(referenceScheme))
        return text;
    QString result;
    result.reserve(text.size());
    // from marks where the last replaced reference ended. References the map lacks are skipped and
    // stay inside the copied text: "a R1 b R2" with only R2 known gives "a R1 b " followed by R2's
    // address.
    qsizetype from = 0;
    for (auto matches = referencePattern().globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        const auto address = addresses.constFind(match.captured(1));
        if (address == addresses.cend())
            continue;
        result += QStringView(text).mid(from, match.capturedStart() - from);
        result += *address;
        from = match.capturedEnd();
    }
    result += QStringView(text).mid(from);
    return result;
}

bool PostImages::hasTable(const char *name)
{
    QSqlQuery query = queryOn(*database);
    // Looks in sqlite_master so that nothing is created. A failed lookup counts as no table.
    if (!run(query, sql("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = :name"),
            { { ":name", QString::fromLatin1(name) } })) {
        logFailure("读取图片表失败: ", query);
        return false;
    }
    return query.next();
}

bool PostImages::forgetSite(int siteId)
{
    if (!database->isOpen())
        return false;
    // A store that never kept a picture has nothing to forget, and gets no tables for it.
    if (!hasTable("image_uploads"))
        return true;
    QSqlQuery query = queryOn(*database);
    if (!run(query, sql("DELETE FROM image_uploads WHERE site_id = :site_id"),
            { { ":site_id", siteId } })) {
        logFailure("删除站点的图片记录失败: ", query);
        return false;
    }
    return true;
}

int PostImages::removeUnused()
{
    // A closed store, or one without an images table, returns 0 before any transaction begins.
    if (!database->isOpen() || !hasTable("images"))
        return 0;
    QSqlDatabase connection = *database;
    if (!connection.transaction()) {
        logFailure("清理图片失败: ", connection.lastError().text());
        return -1;
    }
    // Every failure after the transaction starts rolls back, so either all unused pictures go or
    // none do.
    const auto fail = [&connection](const char *prefix, const QSqlQuery &query) {
        logFailure(prefix, query);
        connection.rollback();
        return -1;
    };

    QSqlQuery kept = queryOn(connection);
    // Starts from every stored hash and strikes out each one some text names; whatever remains is
    // deleted.
    if (!run(kept, sql("SELECT sha256 FROM images")))
        return fail("清理图片失败: ", kept);
    QSet<QString> unused;
    while (kept.next())
        unused.insert(kept.value(0).toString());
    kept.finish();

    // Only the texts that name a picture at all are read, not every post.
    QStringList sources { QStringLiteral(
        "SELECT content, featured_image_url FROM posts WHERE content LIKE '%quillmate-image:%' "
        "OR featured_image_url LIKE 'quillmate-image:%'") };
    // The recovery copy is read in full when that table exists.
    if (hasTable("recovery_copy"))
        sources << QStringLiteral("SELECT content, featured_image_url FROM recovery_copy");
    for (const QString &source : std::as_const(sources)) {
        // Stops reading once every picture is known to be in use.
        if (unused.isEmpty())
            break;
        QSqlQuery named = queryOn(connection);
        if (!run(named, source))
            return fail("清理图片失败: ", named);
        while (named.next()) {
            for (const QString &hash : referencedIn(named.value(0).toString()))
                unused.remove(hash);
            // The featured image counts only when its whole value is a reference. Otherwise hashOf
            // returns empty, and removing an empty string changes nothing.
            unused.remove(hashOf(named.value(1).toString()));
        }
    }

    QSqlQuery remove = queryOn(connection);
    for (const QString &hash : std::as_const(unused)) {
        if (!run(remove, sql("DELETE FROM images WHERE sha256 = :sha256"), { { ":sha256", hash } }))
            return fail("清理图片失败: ", remove);
    }
    remove.finish();
    if (!connection.commit()) {
        logFailure("清理图片失败: ", connection.lastError().text());
        connection.rollback();
        return -1;
    }
    if (!unused.isEmpty())
        qCDebug(lcDb) << "已删除没有文章使用的图片:" << unused.size();
    // The number deleted: with 5 stored pictures of which 3 are named, 2 rows go and 2 is
    // returned.
    return int(unused.size());
}

QString PostImages::fileName(const QString &sha256)
{
    // Unlike image(), this makes no tables; a store without them gives empty.
    if (!database->isOpen() || !hasTable("images"))
        return {};
    QSqlQuery query = queryOn(*database);
    if (!run(query, sql("SELECT file_name FROM images WHERE sha256 = :sha256"),
            { { ":sha256", sha256 } })) {
        logFailure("读取图片失败: ", query);
        return {};
    }
    return query.next() ? query.value(0).toString() : QString();
}
