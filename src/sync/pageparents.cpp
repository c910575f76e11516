/*
 * Narrows the known pages to those a page may take as parent, by mapping each site id to its
 * parent and walking each page's chain upward.
 */
#include "sync/pageparents.h"

#include <QHash>
#include <QSet>

namespace PageParents {

QList<Page> choicesFor(const QList<Page> &known, int self)
{
    // Pages without a site id stay out of the map, so a chain reaching one ends there, as value()
    // gives 0.
    QHash<int, int> parentOf;
    for (const Page &page : known) {
        if (page.remoteId > 0)
            parentOf.insert(page.remoteId, page.parentId);
    }
    // Whether the page lies under self: its chain of parents meets self.
    const auto under = [&parentOf, self](int id) {
        QSet<int> seen;
        for (int at = parentOf.value(id); at > 0 && !seen.contains(at); at = parentOf.value(at)) {
            if (at == self)
                return true;
            seen.insert(at);
        }
        return false;
    };
    QList<Page> choices;
    for (const Page &page : known) {
        if (page.remoteId < 1 || page.remoteId == self)
            continue;
        // With self 5, and pages 7 (parent 5) and 9 (parent 7), both 7 and 9 are left out.
        if (self > 0 && under(page.remoteId))
            continue;
        choices.append(page);
    }
    return choices;
}

} // namespace PageParents
