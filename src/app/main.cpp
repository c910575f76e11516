#include "app/instancelock.h"
#include "app/logbuffer.h"
#include "app/processhardening.h"
#include "app/qttranslations.h"
#include "app/version.h"
#include "storage/databasemanager.h"
#include "ui/quillmate.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QIcon>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QStandardPaths>

#include <cstring>

Q_LOGGING_CATEGORY(lcApp, "quillmate.app")

// Q_INIT_RESOURCE has to be used outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(quillmate);
}

namespace {

// Both names scope the settings store and the data directory, so they come before the store.
void setIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUILLMATE_VERSION));
}

void describeCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "羽笺 (Quillmate)：离线撰写博客文章，并通过 WordPress REST API 发布到网站。"));
    parser.addHelpOption();
    parser.addVersionOption();
}

// --help and --version answer in a terminal and need no display, so they are dealt with before
// the widget application, which would insist on one.
bool asksOnlyForInformation(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : { "-h", "--help", "-?", "--help-all", "-v", "--version" }) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    ProcessHardening::forbidCoreDumps();
    // While TZ is unset, glibc looks at /etc/localtime again for every local date-time
    // conversion, and filling the lists converts one date per listed post. Naming the very
    // file it would read (":/etc/localtime", which Qt also takes for the system zone) gives
    // the same times with the file read once. A TZ that is set, even to nothing, stays.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");

    if (asksOnlyForInformation(argc, argv)) {
        QCoreApplication app(argc, argv);
        setIdentity();
        installQtTranslations(app);
        QCommandLineParser parser;
        describeCommandLine(parser);
        // Prints the help or the version and ends the process.
        parser.process(app);
        return 0;
    }

    // Thousands of debug lines at start-up: written in batches, not one write each.
    LogBuffer::install();
    QApplication app(argc, argv);
    LogBuffer::flushWhenIdle();
    setIdentity();
    // Under Wayland the desktop finds the menu entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.larkspire.Quillmate"));
    initResources();
    QIcon icon;
    for (int size : { 16, 22, 24, 32, 48, 64, 128, 256 })
        icon.addFile(QStringLiteral(":/app/quillmate-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.larkspire.Quillmate"), icon));
    if (installQtTranslations(app))
        qCDebug(lcApp) << "已加载 Qt 的中文翻译";

    {
        QCommandLineParser parser;
        describeCommandLine(parser);
        // An unknown option or argument ends the process with a message on stderr.
        parser.process(app);
    }

    // One writer per store: a second copy would overwrite what the first has just saved.
    const InstanceLock lock(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (lock.state() == InstanceLock::State::HeldElsewhere) {
        const QString text
            = QObject::tr("羽笺已经在运行（进程 %1），同一份文章库一次只能由一个窗口打开。\n\n"
                          "请切换到已打开的羽笺窗口。")
                  .arg(lock.holder());
        qCWarning(lcApp).noquote() << text;
        QMessageBox::information(nullptr, QObject::tr("羽笺已在运行"), text);
        return 1;
    }
    if (lock.state() == InstanceLock::State::Unavailable)
        qCWarning(lcApp) << "无法创建锁文件：" << lock.fileName();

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

    // The store holds SQL objects, which must go while the application object still exists;
    // left to static destruction they would outlive it.
    DatabaseManager::release();
    return status;
}
