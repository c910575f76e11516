#include "ui/listentry.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

namespace {

constexpr int shownTitleLength = 30;

// The date as toString("yyyy-MM-dd") writes it, without parsing that format for every entry.
QString listedDate(const QDateTime &when)
{
    const QDate date = when.date();
    // An invalid date has year 0; it and years of other widths take the long way.
    if (date.year() < 1000 || date.year() > 9999)
        return when.toString(QStringLiteral("yyyy-MM-dd"));
    char text[11];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return QString::fromLatin1(text, 10);
}

// Who may read the post on the site, where that is not everyone (or not yet).
QString visibilityOf(const DatabaseManager::ListedPost &post)
{
    if (post.siteStatus == SiteStatus::Private)
        return QCoreApplication::translate("Quillmate", "私密");
    if (post.siteStatus == SiteStatus::Pending)
        return QCoreApplication::translate("Quillmate", "待审");
    if (post.siteStatus == SiteStatus::Future)
        return QCoreApplication::translate("Quillmate", "定时");
    return {};
}

} // namespace

QString listEntryText(const DatabaseManager::ListedPost &post)
{
    QString title = post.title;
    if (title.length() > shownTitleLength)
        title = title.left(shownTitleLength) + QStringLiteral("...");
    const QString visibility = visibilityOf(post);
    // One pass over the markers, so a "%1" inside the title stays as it is.
    if (visibility.isEmpty())
        return QStringLiteral("%1 (%2)").arg(title, listedDate(post.publishDate));
    return QStringLiteral("%1 (%2 · %3)").arg(title, listedDate(post.publishDate), visibility);
}

QString listEntryToolTip(const DatabaseManager::ListedPost &post)
{
    QString status = post.status == PostStatus::Published
        ? QCoreApplication::translate("Quillmate", "已发布")
        : QCoreApplication::translate("Quillmate", "草稿");
    const QString visibility = visibilityOf(post);
    if (!visibility.isEmpty())
        status += QStringLiteral(" · ") + visibility;
    return QCoreApplication::translate("Quillmate", "%1\n状态：%2").arg(post.title, status);
}
