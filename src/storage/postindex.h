#pragma once

#include "databasemanager.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

// What lets the post lists read one window of rows at a time and find posts by their words:
// an index in list order (site, status, then publish date) and a full-text index of every
// post's title, content and excerpt, which triggers on the posts table keep in step with every
// insert, update and delete, whoever makes it. The lists and searches are those of one site.
//
// The full-text index is SQLite's FTS5 with the trigram tokenizer, so any fragment of three or
// more characters is found anywhere in a text, Chinese included, without a dictionary. A
// fragment of two characters is found through the index too: it is the start of every trigram
// that holds it, and each indexed text ends in a space, so that a fragment at the very end
// still starts one. A search of several fragments (split at white space) finds the posts that
// hold all of them; fragments of one character do not narrow it. The user's text is always
// quoted, never read as FTS5 syntax.
class PostIndex final
{
public:
    // Lists and searches the posts of the site with that id.
    explicit PostIndex(const QSqlDatabase &siteDatabase, int siteIdValue = 1);

    // Makes the indexes and triggers the file lacks, the full-text index with every post already
    // stored, in one transaction. False, with one warning, when that fails: the file is then as
    // it was, and the store works on without search. A file whose full-text index is whole and
    // lacks only the list order index by site gets that alone.
    bool prepare();

    // The site's posts of one list whose words hold the search text (all posts of it for an
    // empty text), newest first: publish date descending, the later-made post first on equal
    // dates.
    // count() gives -1, page() an empty list, with one warning, when a statement fails.
    int count(DatabaseManager::PostList list, const QString &search);
    // limit < 0 reads to the end.
    QList<DatabaseManager::ListedPost> page(
        DatabaseManager::PostList list, const QString &search, int offset, int limit);

private:
    enum class Filter { Everything, Nothing, Match };
    // Turns the user's text into an FTS5 expression; false, logged, when a look-up fails.
    bool matchExpression(const QString &search, Filter &filter, QString &expression);

    QSqlDatabase database;
    int siteId;
};
