#include "app/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcTranslations, "quillmate.app")

bool installQtTranslations(QCoreApplication &app)
{
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // qt_zh_CN is the catalogue of catalogues; it pulls in qtbase_zh_CN, which holds the
    // widgets' texts.
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qt_zh_CN"), directory)) {
        qCWarning(lcTranslations) << "无法加载 Qt 的中文翻译：" << directory;
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
