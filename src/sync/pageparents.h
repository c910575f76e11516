#pragma once

#include <QList>
#include <QString>

// Which pages a page may be put under. WordPress takes any of its pages as a parent, and mends a
// loop (a page under its own child) by moving another page to the top level without a word; so
// a page is offered only the pages that are neither itself nor under it. Pure functions.
namespace PageParents {

// A page the site knows: its id there, its parent's (0 for none) and its title.
struct Page
{
    int remoteId = 0;
    int parentId = 0;
    QString title;
};

// The pages of known that the page with remote id self may go under, in the order of known:
// every page with a site id, except self and the pages under it at any depth. A page the site
// has not seen yet (self < 1) may go under any of them. Ids that make a loop already end the
// walk rather than run it for ever.
QList<Page> choicesFor(const QList<Page> &known, int self);

} // namespace PageParents
