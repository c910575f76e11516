#pragma once

#include "model/post.h"

#include <QCoreApplication>

#include <optional>

class QWidget;

// The writer's choice for a post whose text on the site is not the one sent from here: a
// Markdown post edited on the site, or a text the site changed when it was sent (WordPress
// strips <script> and <iframe> for users without unfiltered_html). The box shows what the site
// left out, and the choice is stored at once: keeping the local text (the next sync overwrites
// the site's) or taking the site's version, which makes the post an HTML post. Nothing is ever
// turned from HTML into Markdown.
class ContentQuestions final
{
    Q_DECLARE_TR_FUNCTIONS(Quillmate)

public:
    ContentQuestions() = delete;

    // When a marked post is opened: asks, stores the answer and returns the post to show.
    static Post settleOnOpening(QWidget *parent, const Post &post);
    // After a send whose stored row is marked: says what the site did and asks the same; the
    // post as stored after the answer, nullopt when the row is not marked or was not stored.
    static std::optional<Post> settleAfterSend(QWidget *parent, const Post &stored);

    // The lines that show what the site left out of what it was sent, empty when nothing was.
    static QString removedText(const Post &post);
};
