/*
 * Helpers that the store's files share for building forward-only queries, running one statement
 * with its bound values, logging failures and reading a table's column names. One module-wide
 * string keeps the driver's reason for the latest failure: logFailure() and setLastFailure() write
 * it, and lastFailure() reads it.
 */
#include "storage/storesupport.h"

#include <QSqlDriver>
#include <QSqlError>

namespace StoreSupport {

namespace {
QString lastFailureText;
} // namespace

QSqlQuery queryOn(const QSqlDatabase &database)
{
    QSqlQuery query(database.driver()->createResult());
    query.setForwardOnly(true);
    return query;
}

bool run(QSqlQuery &query, const QString &sql, std::initializer_list<Binding> bindings)
{
    if (!query.prepare(sql))
        return false;
    for (const Binding &binding : bindings)
        query.bindValue(QLatin1String(binding.placeholder), binding.value);
    return query.exec();
}

QString lastFailure()
{
    return lastFailureText;
}

void setLastFailure(const QString &text)
{
    lastFailureText = text;
}

void logFailure(const char *prefix, const QSqlQuery &query)
{
    logFailure(prefix, query.lastError().text());
}

void logFailure(const char *prefix, const QString &reason)
{
    // The saved text lacks the prefix, so lastFailure() gives the driver's reason alone.
    lastFailureText = reason;
    qCWarning(lcDb).noquote() << QString::fromUtf8(prefix) + lastFailureText;
}

QString sql(const char *text)
{
    return QString::fromUtf8(text);
}

// Runs one fixed statement that takes no values, such as a savepoint; a failure is logged.
bool execute(const QSqlDatabase &database, const char *statement)
{
    QSqlQuery query = queryOn(database);
    if (run(query, sql(statement)))
        return true;
    // Only logged: lastFailure() still gives the text of an earlier failure.
    qCWarning(lcDb).noquote() << QStringLiteral("数据库语句失败: ") + query.lastError().text()
                              << QStringLiteral("SQL=") + sql(statement);
    return false;
}

QStringList columnsOf(const QSqlDatabase &database, const char *table)
{
    QSqlQuery info = queryOn(database);
    QStringList present;
    // The table name goes into the statement text rather than being bound. A failure gives an
    // empty list, so save() would then try to add every later column.
    if (!run(info, QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table))))
        return present;
    while (info.next())
        present.append(info.value(1).toString());
    return present;
}

} // namespace StoreSupport
