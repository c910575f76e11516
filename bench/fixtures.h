#pragma once

#include "model/post.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

struct sqlite3;

// The data every case works on: a blog whose posts each carry three of 20 categories and five
// of 50 tags, with texts about as long as a typical WordPress post's.
namespace Fixtures {

constexpr int categoryCount = 20;
constexpr int tagCount = 50;
constexpr int categoriesPerPost = 3;
constexpr int tagsPerPost = 5;

QString categoryName(int index); // index 0..categoryCount-1
QString tagName(int index); // index 0..tagCount-1
// The zero-based category and tag indexes of post number n, all distinct.
QList<int> categoryIndexes(int n);
QList<int> tagIndexes(int n);

// The body of post number n: a few paragraphs of HTML, English and Chinese.
QString contentHtml(int n);
// Post number n as the REST client hands it over: local id -1, a remote id, its term names.
Post fetchedPost(int n);
QList<Post> fetchedPage(int count);

// A reply as WordPress sends it for GET /wp/v2/posts?per_page=100: rendered objects, term ids
// 1-based into the 20 categories and 50 tags, _links and the other members a site returns.
QByteArray wordpressReply(int count);

// The store's tables as it makes them, with the store's own statements.
bool createSchema(sqlite3 *db);
// Writes `count` posts (every second one a draft) with their categories and tags into an empty
// schema, in one transaction, the terms first with ids 1.. in name-index order. Without
// terms (and with no posts) the store is empty.
bool fillStore(sqlite3 *db, int count, bool withTerms = true);
// A store file as this version leaves it: the schema, filled, with the store's indexes. Built
// once per size in the scratch directory and copied to the path, replacing what was there.
bool makeStoreFile(const QString &path, int count, bool withTerms = true);
void removeDatabaseFiles(const QString &path);
// Gives an empty schema (createSchema) the store's own indexes, triggers and full-text index,
// with its settings, copied from a file the store made: so a floor writes the same index rows
// as the store, whatever their layout.
bool addStoreIndexes(sqlite3 *db);

// CLOCK_MONOTONIC in nanoseconds: one clock for this process and the children it starts.
std::int64_t monotonicNs();

} // namespace Fixtures
