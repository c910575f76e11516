#pragma once

#include <QString>
#include <QStringList>

// What the site left out of a text it was sent. WordPress takes <script> and <iframe> tags (and
// attributes such as onclick) out of what a user without the unfiltered_html right sends,
// keeping the rest as sent; this finds those pieces, so that the writer can be shown them.
// A pure function, linear in the texts' length.
class RemovedMarkup final
{
public:
    RemovedMarkup() = delete;

    struct Result
    {
        QStringList removed; // each piece of sent missing from kept, in order
        // kept is not sent with pieces taken out: the site also added or replaced something
        // (escaped a character, say), or removed nothing but white space.
        bool otherChanges = false;
        bool operator==(const Result &other) const
        {
            return removed == other.removed && otherChanges == other.otherChanges;
        }
    };

    static Result between(const QString &sent, const QString &kept);
};
