#pragma once

#include "model/postsettings.h"

#include <QImage>
#include <QString>
#include <QTextBrowser>
#include <QVariant>

#include <functional>

class QUrl;

// The post as the site will show it: the title as a heading above the content, which is
// HTML as typed. Nothing is ever loaded for it, neither from the network nor from local
// files: a picture the content names stays a placeholder, unless the post's own pictures (in
// the store) have it, and a link only shows its text.
class PostPreview final : public QTextBrowser
{
    Q_OBJECT

public:
    explicit PostPreview(QWidget *parent = nullptr);

    void showPost(const QString &title, const QString &content,
        ContentFormat format = ContentFormat::Html);

    // The HTML shown for a post. Text written without paragraph markup gets paragraphs the
    // way the site makes them: a blank line ends a paragraph, a single line break stays one;
    // a <pre> block (code) is kept whole.
    // Content written in the block editor (with "<!-- wp:" comments) is shown as it is.
    // Markdown is shown as the HTML the site would get for it.
    static QString html(const QString &title, const QString &content,
        ContentFormat format = ContentFormat::Html);

    // Where the post's own pictures come from: a null image for a name it does not know.
    void setImageSource(std::function<QImage(const QUrl &)> source) { images = std::move(source); }

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    std::function<QImage(const QUrl &)> images;
};
