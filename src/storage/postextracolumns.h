#pragma once

#include <QSqlDatabase>

class Post;

// The post's columns beyond its text and dates: the content format with what the way back from
// the site needs (hash of the HTML last sent, the site's edited HTML), and the post's settings
// on the site (slug, sticky, password, comments, post format), and whether it is a post or a page
// with a page's parent and order. Written and read by statements of
// their own right after the post's row, within the same transaction.
namespace PostExtraColumns {

// Writes them to the row of post.getId(); false, logged, when the statement fails.
bool write(const QSqlDatabase &database, const Post &post);
// The same, for a copy of post on another site: what the first site said or knew of the post
// (the hash, the site's edited HTML, whether it allowed sticky posts, a page's parent there)
// stays behind.
bool writeCopy(const QSqlDatabase &database, const Post &post, int copyId);
// Reads them from the row of post.getId() into post; false, logged, when the statement fails.
bool read(const QSqlDatabase &database, Post &post);

} // namespace PostExtraColumns
