/*
 * Lets store tests prepare and inspect the SQLite file outside the store's own code. writeFile
 * runs raw statements on a private named connection. column reads through the default connection
 * the store has already opened. postColumnsAddedFrom builds the log lines the store's migration is
 * expected to print.
 */
#include "storetesting.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace StoreTesting {

QString writeFile(const QString &path, const QStringList &statements)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return QStringLiteral("cannot make the folder of ") + path;
    const QString name = QStringLiteral("fixture");
    QString failure;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        if (!database.open()) {
            failure = database.lastError().text();
        } else {
            for (const QString &statement : statements) {
                QSqlQuery query(database);
                // The first failing statement stops the rest and is reported together with the
                // driver's reason.
                if (!query.exec(statement)) {
                    failure = statement + QStringLiteral(": ") + query.lastError().text();
                    break;
                }
            }
            database.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return failure;
}

QStringList column(const QString &statement)
{
    // The false argument takes the default connection as it is, without opening it; with no store
    // open, the query fails and the failure text is the only value.
    QSqlQuery query(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
    if (!query.exec(statement))
        return { QStringLiteral("failed: ") + query.lastError().text() };
    QStringList values;
    while (query.next())
        values.append(query.value(0).toString());
    return values;
}

QStringList postColumnsAddedFrom(const char *firstMissing)
{
    // Every column a version added to posts after the first, oldest first.
    static const char *const added[] = { "remote_id", "unsent_changes", "site_status",
        "site_modified", "featured_media", "site_featured_media", "site_id", "content_format",
        "sent_html_hash", "site_edited_html", "slug", "sticky", "post_password", "comment_status",
        "post_format", "sticky_allowed", "post_type", "parent_page", "menu_order" };
    QStringList lines;
    bool reached = false;
    for (const char *column : added) {
        // Once the named column is met, every later one is listed too. For "slug" that gives nine
        // lines, slug through menu_order; a name not in the list gives an empty list.
        reached = reached || qstrcmp(column, firstMissing) == 0;
        if (reached)
            lines << QStringLiteral("添加%1列到posts表").arg(QLatin1String(column));
    }
    return lines;
}

} // namespace StoreTesting
