#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QDialog;

// Answers the modal boxes a test provokes and records what they said.
//
// The window shows its messages with QMessageBox's static functions, which run their own
// event loop until a button is pressed. While a helper lives, a zero-interval timer looks for
// the active modal widget each time an event loop turns; a box it finds is recorded (title,
// text, icon) and answered with the next queued button. A box with no queued answer, or whose
// queued button it lacks, is answered with its escape button (or OK, or its first button), so a
// test never hangs on a box it did not expect; the box still shows up in seen(), where the
// test's comparison fails on it. Any other modal dialog is recorded with its window title and
// rejected, unless a dialog handler is queued for it (handleDialog()). A file dialog takes the
// next queued file (chooseFile()) and is otherwise rejected like any other dialog. A progress
// dialog is neither recorded nor touched: it stays open while its work runs, and a test cancels
// it itself when it wants to.
//
//     MessageBoxHelper boxes;
//     boxes.answer(QMessageBox::Yes);
//     window.close();
//     QCOMPARE(boxes.seen(),
//         (QList<MessageBoxHelper::Box> {
//             MessageBoxHelper::question("保存更改", "您有未保存的更改。是否保存？"),
//             MessageBoxHelper::information("保存成功", "文章已成功保存。") }));
//     QCOMPARE(boxes.unusedAnswers(), 0);
//
// The window's boxes open and close inside the call that shows them, so everything is
// recorded by the time that call returns; no waiting is needed.
class MessageBoxHelper final : public QObject
{
    Q_OBJECT

public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The button that closed the box; not part of the comparison.
        QMessageBox::StandardButton pressed = QMessageBox::NoButton;
        // How the box rendered its text; not part of the comparison.
        Qt::TextFormat textFormat = Qt::AutoText;
        // The texts of the box's buttons, sorted; not part of the comparison.
        QStringList buttons;

        bool operator==(const Box &other) const
        {
            return title == other.title && text == other.text && icon == other.icon;
        }
        bool operator!=(const Box &other) const { return !(*this == other); }

        // How QCOMPARE prints a box that differs (found by argument-dependent lookup).
        friend char *toString(const Box &box);
    };

    static Box question(const QString &title, const QString &text);
    static Box information(const QString &title, const QString &text);
    static Box warning(const QString &title, const QString &text);
    static Box critical(const QString &title, const QString &text);

    explicit MessageBoxHelper(QObject *parent = nullptr);

    // Queues the button that presses the next box not yet answered.
    void answer(QMessageBox::StandardButton button);

    // Queues the file the next file dialog chooses; an empty path cancels that dialog. The file
    // need not exist: the dialog is accepted as if the file had been there when it was chosen.
    void chooseFile(const QString &path);
    // Queues what to do with the next modal dialog that is neither a message box, a file
    // dialog nor a progress dialog, instead of rejecting it. The handler runs from the
    // dialog's own event loop, so the boxes it provokes are answered as usual.
    void handleDialog(const std::function<void(QDialog *)> &handler);

    // Every box seen so far, in order.
    QList<Box> seen() const { return boxes; }
    // Queued answers that no box has taken yet.
    int unusedAnswers() const { return static_cast<int>(answers.size()); }
    int unusedFiles() const { return static_cast<int>(files.size()); }
    int unusedDialogHandlers() const { return static_cast<int>(dialogHandlers.size()); }
    void clear();

private:
    void poll();

    QTimer timer;
    QList<QMessageBox::StandardButton> answers;
    QList<QString> files;
    QList<std::function<void(QDialog *)>> dialogHandlers;
    QList<Box> boxes;
    // The box answered last, until it has gone; its button press is still on its way.
    QPointer<QWidget> answered;
    // The dialogs other than boxes dealt with so far.
    QList<QPointer<QWidget>> handledDialogs;
};

Q_DECLARE_METATYPE(MessageBoxHelper::Box)
