#include "messageboxhelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QProgressDialog>

namespace {

MessageBoxHelper::Box makeBox(const QString &title, const QString &text, QMessageBox::Icon icon)
{
    MessageBoxHelper::Box box;
    box.title = title;
    box.text = text;
    box.icon = icon;
    return box;
}

const char *iconName(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Question:
        return "question";
    case QMessageBox::Information:
        return "information";
    case QMessageBox::Warning:
        return "warning";
    case QMessageBox::Critical:
        return "critical";
    case QMessageBox::NoIcon:
        break;
    }
    return "no icon";
}

// The button a user who did not expect the box would most likely reach for: what Escape does
// on a question box, otherwise OK.
QAbstractButton *fallbackButton(const QMessageBox *box)
{
    if (QAbstractButton *escape = box->escapeButton())
        return escape;
    for (QMessageBox::StandardButton standard :
        { QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok, QMessageBox::Close }) {
        if (QAbstractButton *button = box->button(standard))
            return button;
    }
    const QList<QAbstractButton *> buttons = box->buttons();
    return buttons.isEmpty() ? nullptr : buttons.first();
}

} // namespace

MessageBoxHelper::Box MessageBoxHelper::question(const QString &title, const QString &text)
{
    return makeBox(title, text, QMessageBox::Question);
}

MessageBoxHelper::Box MessageBoxHelper::information(const QString &title, const QString &text)
{
    return makeBox(title, text, QMessageBox::Information);
}

MessageBoxHelper::Box MessageBoxHelper::warning(const QString &title, const QString &text)
{
    return makeBox(title, text, QMessageBox::Warning);
}

MessageBoxHelper::Box MessageBoxHelper::critical(const QString &title, const QString &text)
{
    return makeBox(title, text, QMessageBox::Critical);
}

char *toString(const MessageBoxHelper::Box &box)
{
    const QString shown = QStringLiteral("%1 box \"%2\" / \"%3\"")
                              .arg(QLatin1String(iconName(box.icon)), box.title, box.text);
    return qstrdup(shown.toUtf8().constData());
}

MessageBoxHelper::MessageBoxHelper(QObject *parent)
    : QObject(parent)
{
    // A zero interval fires each time an event loop turns, the box's own loop included.
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, &MessageBoxHelper::poll);
    timer.start();
}

void MessageBoxHelper::answer(QMessageBox::StandardButton button)
{
    answers.append(button);
}

void MessageBoxHelper::chooseFile(const QString &path)
{
    files.append(path);
}

void MessageBoxHelper::handleDialog(const std::function<void(QDialog *)> &handler)
{
    dialogHandlers.append(handler);
}

void MessageBoxHelper::clear()
{
    answers.clear();
    files.clear();
    dialogHandlers.clear();
    boxes.clear();
}

void MessageBoxHelper::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == answered || !modal->isVisible())
        return;
    // A progress dialog stays up while its work runs; closing it would cancel that work.
    if (qobject_cast<QProgressDialog *>(modal))
        return;
    // A dialog already dealt with comes back to the front when a box it opened has closed.
    for (const QPointer<QWidget> &dialog : std::as_const(handledDialogs)) {
        if (dialog == modal)
            return;
    }
    answered = modal;
    if (!qobject_cast<QMessageBox *>(modal))
        handledDialogs.append(modal);

    auto *fileDialog = qobject_cast<QFileDialog *>(modal);
    if (fileDialog && !files.isEmpty()) {
        const QString path = files.takeFirst();
        boxes.append(makeBox(modal->windowTitle(), QString(), QMessageBox::NoIcon));
        if (path.isEmpty()) {
            QMetaObject::invokeMethod(fileDialog, &QDialog::reject, Qt::QueuedConnection);
            return;
        }
        fileDialog->selectFile(path);
        // done() rather than accept(): accept() would refuse a file that has gone meanwhile.
        QMetaObject::invokeMethod(
            fileDialog,
            [fileDialog] { static_cast<QDialog *>(fileDialog)->done(QDialog::Accepted); },
            Qt::QueuedConnection);
        return;
    }

    auto *box = qobject_cast<QMessageBox *>(modal);
    auto *dialog = qobject_cast<QDialog *>(modal);
    if (!box && !fileDialog && dialog && !dialogHandlers.isEmpty()) {
        boxes.append(makeBox(modal->windowTitle(), QString(), QMessageBox::NoIcon));
        const std::function<void(QDialog *)> handler = dialogHandlers.takeFirst();
        QPointer<QDialog> target = dialog;
        QMetaObject::invokeMethod(
            dialog,
            [handler, target] {
                if (target)
                    handler(target);
            },
            Qt::QueuedConnection);
        return;
    }

    if (!box) {
        boxes.append(makeBox(modal->windowTitle(), QString(), QMessageBox::NoIcon));
        if (auto *otherDialog = qobject_cast<QDialog *>(modal))
            QMetaObject::invokeMethod(otherDialog, &QDialog::reject, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(modal, &QWidget::close, Qt::QueuedConnection);
        return;
    }

    const QMessageBox::StandardButton wanted
        = answers.isEmpty() ? QMessageBox::NoButton : answers.takeFirst();
    QAbstractButton *button = wanted != QMessageBox::NoButton ? box->button(wanted) : nullptr;
    if (!button)
        button = fallbackButton(box);

    Box seenBox = makeBox(box->windowTitle(), box->text(), box->icon());
    seenBox.pressed = button ? box->standardButton(button) : QMessageBox::NoButton;
    seenBox.textFormat = box->textFormat();
    for (const QAbstractButton *shown : box->buttons())
        seenBox.buttons << shown->text();
    seenBox.buttons.sort();
    boxes.append(seenBox);

    // Pressed from the box's event loop rather than from inside this timer's slot: Qt does not
    // fire a timer again while its slot runs, so a box opened by the press (a save that ends in
    // "保存成功") would otherwise never be seen.
    if (button)
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
}
