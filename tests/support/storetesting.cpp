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
    QSqlQuery query(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
    if (!query.exec(statement))
        return { QStringLiteral("failed: ") + query.lastError().text() };
    QStringList values;
    while (query.next())
        values.append(query.value(0).toString());
    return values;
}

} // namespace StoreTesting
