/*
 * Watches each editor field that the form holds and restarts a single-shot timer on every change.
 * Once the editor has been still for the interval, keepNow asks the unsavedPost callback for the
 * work. It stores that work under the shown site, or clears the stored copy when nothing is
 * unsaved. discard stops any pending countdown and clears the store.
 */
#include "ui/recoverykeeper.h"

#include "storage/databasemanager.h"
#include "storage/recoverystore.h"
#include "ui/quillmateclass.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

RecoveryKeeper::RecoveryKeeper(
    const Ui::QuillmateClass &ui, std::function<std::optional<Post>()> unsavedPost,
    std::function<int()> shownSite, QObject *parent)
    : QObject(parent)
    , unsaved(std::move(unsavedPost))
    , siteShown(std::move(shownSite))
{
    // Single-shot, so a burst of typing yields one copy: with keystrokes 500 ms apart and the
    // default 2000 ms interval, the copy is made only 2 s after the last keystroke.
    quiet.setSingleShot(true);
    quiet.setInterval(quietMs);
    connect(&quiet, &QTimer::timeout, this, &RecoveryKeeper::keepNow);
    const auto restart = [this] { quiet.start(); };
    for (QLineEdit *edit : { ui.titleEdit, ui.excerptEdit, ui.authorEdit, ui.featuredImageUrlEdit })
        connect(edit, &QLineEdit::textChanged, this, restart);
    connect(ui.contentEdit, &QPlainTextEdit::textChanged, this, restart);
    connect(ui.publishDateEdit, &QDateTimeEdit::dateTimeChanged, this, restart);
    connect(ui.isDraftCheckBox, &QCheckBox::toggled, this, restart);
    // These lists change only by gaining or losing rows, so their models' row signals stand in for
    // a text-changed signal.
    for (QListWidget *list : { ui.categoriesList, ui.tagsList }) {
        connect(list->model(), &QAbstractItemModel::rowsInserted, this, restart);
        connect(list->model(), &QAbstractItemModel::rowsRemoved, this, restart);
    }
}

void RecoveryKeeper::setQuietInterval(int milliseconds)
{
    quiet.setInterval(milliseconds);
}

void RecoveryKeeper::keepNow()
{
    // Stops a running countdown, so that a direct call is not followed by a second copy when the
    // timer fires.
    quiet.stop();
    RecoveryStore *store = DatabaseManager::instance()->recovery();
    // The editor only ever holds a post of the site shown.
    if (const std::optional<Post> post = unsaved())
        store->save(*post, siteShown());
    else
        store->clear();
}

void RecoveryKeeper::discard()
{
    // Stopping first means no countdown still running from the last edit calls keepNow after the
    // work has been given up.
    quiet.stop();
    DatabaseManager::instance()->recovery()->clear();
}
