/*
 * Shows the editor's word and character counts in a permanent status-bar label; each text change
 * restarts a single-shot timer, so the whole text is recounted once per pause in typing.
 */
#include "ui/contentcount.h"

#include "ui/textcount.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>

namespace {

// Long enough to let a burst of typing go by, short enough to read as following it.
constexpr int countDelayMs = 300;

} // namespace

ContentCount::ContentCount(QPlainTextEdit *contentEdit, QStatusBar *statusBar)
    : QObject(statusBar)
    , content(contentEdit)
    , label(new QLabel(statusBar))
    , pause(new QTimer(this))
{
    setObjectName(QStringLiteral("contentCount"));
    label->setObjectName(QStringLiteral("contentCountLabel"));
    label->setToolTip(tr("正文的长度：字数中每个汉字算一个字（不含标点），其他文字按词计；"
                         "字符数不计标记和换行"));
    statusBar->addPermanentWidget(label);

    pause->setSingleShot(true);
    pause->setInterval(countDelayMs);
    connect(pause, &QTimer::timeout, this, &ContentCount::refresh);
    // start() restarts a running timer, so counting waits until countDelayMs after the last
    // change.
    connect(content, &QPlainTextEdit::textChanged, pause, qOverload<>(&QTimer::start));
    refresh();
}

void ContentCount::refresh()
{
    // A direct call cancels any pending recount, which would only repeat this one.
    pause->stop();
    const TextCount count = TextCount::of(content->toPlainText());
    label->setText(tr("字数：%1  字符：%2").arg(count.words).arg(count.characters));
}
