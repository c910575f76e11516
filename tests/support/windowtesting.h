#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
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

} // namespace WindowTesting
