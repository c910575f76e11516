#pragma once

// How categories and tags are stored, listed and linked: the same way, with their own tables,
// statements and messages. Shared by the store's implementation files.

#include "storage/storesupport.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>

namespace StoreSupport {

// Categories and tags are stored, listed and linked the same way; only the tables, the
// statements and the messages differ.
struct TermFamily
{
    const char *findByName;
    const char *insert;
    const char *update;
    const char *listAll;
    const char *ofPost;
    const char *link;
    const char *linkPlaceholder;
    const char *deleteLinks;
    const char *allLinks;
    const char *publishedLinks;
    const char *usingExisting;
    const char *created;
    const char *saveFailed;
    const char *listFailed;
    const char *ofPostFailed;
    const char *linkFailed;
    const char *deleteLinksFailed;
    const char *startLinking;
    const char *linkCount;
    const char *processing;
    const char *foundExisting;
    const char *releaseRemoteId;
    const char *setRemoteId;
    const char *setRemoteIdFailed;
    const char *withRemoteId;
    const char *forgetRemoteId;
};

extern const TermFamily categoryFamily;
extern const TermFamily tagFamily;

// The statement that makes a term table (categories or tags) under the given name: each name
// once per site.
QString termTableStatement(const char *table, bool ifNotExists);

// A term without an id is looked up by name in the site, and made there when it has none of
// that name; a term with an id is renamed, whatever its site.
template <typename Term>
bool saveTerm(const QSqlDatabase &database, const TermFamily &family, Term &term, int siteId)
{
    if (term.getId() == -1 && !term.getName().isEmpty()) {
        QSqlQuery lookup = queryOn(database);
        if (run(lookup, sql(family.findByName),
                { { ":site_id", siteId }, { ":name", term.getName() } })
            && lookup.next()) {
            term.setId(lookup.value(0).toInt());
            qCDebug(lcDb) << family.usingExisting << term.getId() << "名称=" << term.getName();
            return true;
        }
    }

    const bool inserting = term.getId() == -1;
    QSqlQuery query = queryOn(database);
    const bool saved = inserting
        ? run(query, sql(family.insert), { { ":site_id", siteId }, { ":name", term.getName() } })
        : run(query, sql(family.update), { { ":name", term.getName() }, { ":id", term.getId() } });
    if (!saved) {
        logFailure(family.saveFailed, query);
        return false;
    }
    if (inserting) {
        term.setId(query.lastInsertId().toInt());
        qCDebug(lcDb) << family.created << term.getId() << "名称=" << term.getName();
    }
    return true;
}

template <typename Term> QList<Term> readTerms(QSqlQuery &query)
{
    QList<Term> terms;
    while (query.next())
        terms.append(Term(query.value(0).toInt(), query.value(1).toString()));
    return terms;
}

template <typename Term>
QList<Term> allTerms(const QSqlDatabase &database, const TermFamily &family, int siteId)
{
    QSqlQuery query = queryOn(database);
    if (!run(query, sql(family.listAll), { { ":site_id", siteId } })) {
        logFailure(family.listFailed, query);
        return {};
    }
    return readTerms<Term>(query);
}

template <typename Term>
QList<Term> termsOfPost(const QSqlDatabase &database, const TermFamily &family, int postId)
{
    QSqlQuery query = queryOn(database);
    if (!run(query, sql(family.ofPost), { { ":post_id", postId } })) {
        logFailure(family.ofPostFailed, query);
        return {};
    }
    return readTerms<Term>(query);
}

bool addLink(const QSqlDatabase &database, const TermFamily &family, int postId, int termId);

// Replaces the post's links by the named terms of its site (siteId), creating terms that do
// not exist there yet. Returns false as soon as a statement fails: the post would be stored
// without a term the user gave it, so the caller undoes the whole save. The look-up and the
// link statement are prepared once for all the names.
template <typename Term>
bool relinkTerms(const QSqlDatabase &database, const TermFamily &family, int postId,
    const QStringList &names, int siteId)
{
    QSqlQuery unlink = queryOn(database);
    if (!run(unlink, sql(family.deleteLinks), { { ":post_id", postId } })) {
        logFailure(family.deleteLinksFailed, unlink);
        return false;
    }

    QSqlQuery lookup = queryOn(database);
    const bool lookupReady = lookup.prepare(sql(family.findByName));
    QSqlQuery link = queryOn(database);
    const bool linkReady = link.prepare(sql(family.link));
    const auto linkTo = [&](int termId) {
        if (linkReady) {
            link.bindValue(QStringLiteral(":post_id"), postId);
            link.bindValue(QLatin1String(family.linkPlaceholder), termId);
        }
        // A statement that did not compile is not run (see run()).
        if (!linkReady || !link.exec()) {
            logFailure(family.linkFailed, link);
            return false;
        }
        return true;
    };

    qCDebug(lcDb) << family.startLinking << postId << family.linkCount << names.size();
    for (const QString &name : names) {
        qCDebug(lcDb).nospace() << family.processing << name;

        if (lookupReady) {
            lookup.bindValue(QStringLiteral(":site_id"), siteId);
            lookup.bindValue(QStringLiteral(":name"), name);
            if (lookup.exec() && lookup.next()) {
                const int termId = lookup.value(0).toInt();
                lookup.finish();
                qCDebug(lcDb) << family.foundExisting << termId << "名称=" << name;
                if (!linkTo(termId))
                    return false;
                continue;
            }
            lookup.finish();
        }

        Term term(-1, name);
        if (!saveTerm(database, family, term, siteId))
            return false;
        qCDebug(lcDb) << family.created << term.getId() << "名称=" << name;
        if (!linkTo(term.getId()))
            return false;
    }
    return true;
}

template <typename Term> QStringList namesOf(const QList<Term> &terms)
{
    QStringList names;
    for (const Term &term : terms)
        names.append(term.getName());
    return names;
}

// The names of the terms linked to each listed post of the site, by post id (see
// termtables.cpp).
std::optional<QHash<int, QStringList>> termNamesByPost(
    const QSqlDatabase &database, const TermFamily &family, bool publishedOnly, int siteId);
// Whether termNamesByPost() would read the terms in bulk: its statements compile.
bool termLinksReadable(const QSqlDatabase &database, const TermFamily &family, bool publishedOnly);
bool unlinkAll(const QSqlDatabase &database, const TermFamily &family, int postId);
// Gives the term the site's id for it; a term that held that id before gives it up.
bool setTermRemoteId(
    const QSqlDatabase &database, const TermFamily &family, int termId, int remoteId);
// Forgets the site's ids of the site's terms that are not in remoteIds.
bool keepTermRemoteIds(const QSqlDatabase &database, const TermFamily &family,
    const QList<int> &remoteIds, int siteId);

} // namespace StoreSupport
