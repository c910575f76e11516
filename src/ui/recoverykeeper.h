#pragma once

#include "model/post.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace Ui {
class QuillmateClass;
}

// Keeps a copy of the editor's unsaved work in the store a moment after typing stops, so that
// a crash or a kill loses at most those last seconds; the next start offers the copy back.
class RecoveryKeeper final : public QObject
{
    Q_OBJECT

public:
    // How long the editor must be still before its work is copied.
    static constexpr int quietMs = 2000;

    // unsavedPost gives the editor's post when it holds work the store does not have, else
    // nothing; shownSite names the site the window shows, whose post the editor holds.
    RecoveryKeeper(const Ui::QuillmateClass &ui, std::function<std::optional<Post>()> unsavedPost,
        std::function<int()> shownSite, QObject *parent = nullptr);

    void setQuietInterval(int milliseconds);
    // Copies the editor's work now (or drops the copy when there is nothing unsaved).
    void keepNow();
    // The work was saved, or thrown away on the user's word: no copy is needed any more.
    void discard();

private:
    std::function<std::optional<Post>()> unsaved;
    std::function<int()> siteShown;
    QTimer quiet;
};
