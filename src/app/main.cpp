#include "api/wordpressapi.h"
#include "app/logbuffer.h"
#include "app/processhardening.h"
#include "storage/databasemanager.h"
#include "ui/quillmate.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMessageBox>

Q_LOGGING_CATEGORY(lcApp, "quillmate.app")

int main(int argc, char *argv[])
{
    ProcessHardening::forbidCoreDumps();
    // While TZ is unset, glibc looks at /etc/localtime again for every local date-time
    // conversion, and filling the lists converts one date per listed post. Naming the very
    // file it would read (":/etc/localtime", which Qt also takes for the system zone) gives
    // the same times with the file read once. A TZ that is set, even to nothing, stays.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // Thousands of debug lines at start-up: written in batches, not one write each.
    LogBuffer::install();
    QApplication app(argc, argv);
    LogBuffer::flushWhenIdle();
    // Both names scope the settings store and the data directory, so they come before the store.
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));

    DatabaseManager *store = DatabaseManager::instance();
    if (store->initialize()) {
        qCDebug(lcApp) << "数据库初始化成功";
    } else {
        qCDebug(lcApp) << "数据库初始化失败，应用程序可能无法正常工作";
        qCWarning(lcApp).noquote() << QStringLiteral("无法打开数据库文件: %1 原因: %2")
                                          .arg(store->filePath(), store->openError());
        // Said now rather than at the first save, after the user has written something. Plain
        // text: a path may hold "<".
        QMessageBox box(QMessageBox::Critical,
            QCoreApplication::translate("main", "无法打开数据库"),
            QCoreApplication::translate("main",
                "无法打开本地数据库文件：\n%1\n\n原因：%2\n\n"
                "文章将无法保存到本机，请检查该位置是否可写。")
                .arg(QDir::toNativeSeparators(store->filePath()), store->openError()));
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    int status = 0;
    {
        Quillmate window;
        window.show();
        status = app.exec();
    }

    // The singletons hold SQL and network objects, which must go while the application
    // object still exists; left to static destruction they would outlive it.
    DatabaseManager::release();
    WordPressAPI::release();
    return status;
}
