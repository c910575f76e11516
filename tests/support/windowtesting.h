#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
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

inline QStringList texts(const QListWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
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
    for (const char *name : { "postsListWidget", "draftsListWidget" }) {
        auto *entries = child<QListWidget>(window, name);
        for (int row = 0; row < entries->count(); ++row) {
            if (entries->item(row)->data(Qt::UserRole).toInt() != id)
                continue;
            tabs->setCurrentIndex(qstrcmp(name, "postsListWidget") == 0 ? 0 : 1);
            const QRect rect = entries->visualItemRect(entries->item(row));
            QTest::mouseClick(entries->viewport(), Qt::LeftButton, {}, rect.center());
            return true;
        }
    }
    return false;
}

} // namespace WindowTesting
