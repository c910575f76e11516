#pragma once

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

// What the window tests do to a window the way a user would, by the form's object names.
namespace WindowTesting {

template <typename T> T *child(const QWidget &window, const char *name)
{
    return window.findChild<T *>(QLatin1String(name));
}

inline QLineEdit *lineEdit(const QWidget &window, const char *name)
{
    return child<QLineEdit>(window, name);
}

// The entries a list shows, as far as it has read them.
inline QStringList texts(const QAbstractItemView *list)
{
    QStringList result;
    const QAbstractItemModel *model = list->model();
    for (int row = 0; model && row < model->rowCount(); ++row)
        result << model->index(row, 0).data().toString();
    return result;
}

// The entry of a list in that row.
inline QModelIndex entry(const QAbstractItemView *list, int row)
{
    return list->model()->index(row, 0);
}

// The post's local id an entry carries (the post lists' entries keep it under the user role).
inline QVariant entryId(const QAbstractItemView *list, int row)
{
    return entry(list, row).data(Qt::UserRole);
}

inline int entryCount(const QAbstractItemView *list)
{
    return list->model() ? list->model()->rowCount() : 0;
}

inline void click(const QWidget &window, const char *buttonName)
{
    auto *button = child<QAbstractButton>(window, buttonName);
    // A check box spans the editor's width, and only its box and label take clicks.
    if (qobject_cast<QCheckBox *>(button))
        QTest::keyClick(button, Qt::Key_Space);
    else
        QTest::mouseClick(button, Qt::LeftButton);
}

inline void trigger(const QWidget &window, const char *actionName)
{
    child<QAction>(window, actionName)->trigger();
}

// Opens a stored post by clicking its entry in whichever list shows it, as a user does; false
// when no entry names that post.
inline bool openPost(const QWidget &window, int id)
{
    auto *tabs = child<QTabWidget>(window, "sidebarTabs");
    for (const char *name : { "postsListWidget", "draftsListWidget", "pagesListWidget" }) {
        auto *entries = child<QListView>(window, name);
        for (int row = 0; row < entryCount(entries); ++row) {
            if (entryId(entries, row) != QVariant(id))
                continue;
            tabs->setCurrentWidget(entries->parentWidget());
            entries->scrollTo(entry(entries, row));
            const QRect rect = entries->visualRect(entry(entries, row));
            QTest::mouseClick(entries->viewport(), Qt::LeftButton, {}, rect.center());
            return true;
        }
    }
    return false;
}

// What the fetch's box says of the posts and pages it stored.
inline QString fetchedText(int posts, int pages)
{
    return pages == 0
        ? QStringLiteral("成功获取并保存了 %1 篇文章。").arg(posts)
        : QStringLiteral("成功获取并保存了 %1 篇文章和 %2 个页面。").arg(posts).arg(pages);
}

} // namespace WindowTesting
