#pragma once

#include <QObject>

class QLabel;
class QPlainTextEdit;
class QStatusBar;
class QTimer;

// The length of the post being written, in the status bar: its words (Chinese by character)
// and its characters, as TextCount counts them. Counted once typing pauses, so that a long
// post is not counted again at every key.
class ContentCount final : public QObject
{
    Q_OBJECT

public:
    ContentCount(QPlainTextEdit *contentEdit, QStatusBar *statusBar);

    // Counts at once instead of after the pause.
    void refresh();

private:
    QPlainTextEdit *content;
    QLabel *label;
    QTimer *pause;
};
