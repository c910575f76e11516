#pragma once

// What the store's implementation files share: running one statement, logging its failure,
// and the categories' and tags' statements and texts. Not part of the store's interface.

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace StoreSupport {

// QSqlQuery(QSqlDatabase) takes an invalid handle to mean the default connection, so a store
// that was never initialised would run on whatever connection has that name. A query made
// from the handle's own driver fails instead ("Driver not loaded"). Every query walks its rows
// once, front to back, so none needs the copy of each row that Qt keeps for scrolling back.
QSqlQuery queryOn(const QSqlDatabase &database);

struct Binding
{
    const char *placeholder;
    QVariant value;
};

// Prepares, binds and runs one statement. A statement that did not compile is not run: exec()
// would replace the driver's reason with a misleading "Parameter count mismatch".
bool run(QSqlQuery &query, const QString &sql, std::initializer_list<Binding> bindings = {});

// The driver's text of the last failure logFailure() saw, for messages to the user.
QString lastFailure();
void setLastFailure(const QString &text);

// One line per failed statement: the fixed prefix (ending in ": ") directly followed by the
// driver's error text, which is empty when a statement ran but found nothing.
void logFailure(const char *prefix, const QSqlQuery &query);
// The same for a failure that is not a statement's (a transaction that would not start).
void logFailure(const char *prefix, const QString &reason);

QString sql(const char *text);

// Runs one fixed statement that takes no values, such as a savepoint; a failure is logged.
bool execute(const QSqlDatabase &database, const char *statement);

// The names of the table's columns, exactly as the file spells them; nothing when they cannot
// be read.
QStringList columnsOf(const QSqlDatabase &database, const char *table);

} // namespace StoreSupport
