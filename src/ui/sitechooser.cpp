#include "sitechooser.h"

#include "api/siteaddress.h"
#include "settings/apisettings.h"
#include "settings/sitepasswords.h"
#include "storage/databasemanager.h"
#include "ui/uisupport.h"

#include <QAction>
#include <QComboBox>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QSqlDatabase>
#include <QToolBar>
#include <QUrl>
#include <QWidgetAction>

namespace {

// The settings keep which site is shown, nothing else of it.
void writeSelected(const Site &site)
{
    if (!ApiSettings::setSelectedSite(site.getId()))
        qCWarning(lcUi) << "无法保存所选站点：" << ApiSettings::lastError();
}

// An older version kept the one site's connection in the settings. It fills what the first
// site's row lacks; what the row holds already, its address above all, is never replaced from
// the settings (a version that knew several sites kept the shown one's there, and its rows
// already held them). The keys go once the row has what they said.
void adoptOlderSite(DatabaseManager *store)
{
    const std::optional<Site> older = ApiSettings::olderSite();
    if (!older)
        return;
    const std::optional<Site> first = store->site(older->getId());
    if (!first)
        return;
    Site adopted = *first;
    if (adopted.getAddress().isEmpty() && !older->getAddress().isEmpty()) {
        adopted.setAddress(older->getAddress());
        adopted.setUsername(older->getUsername());
    }
    if (adopted.getDisplayName().isEmpty())
        adopted.setDisplayName(older->getDisplayName());
    if (adopted != *first && !store->updateSite(adopted)) {
        qCWarning(lcUi) << "无法把旧版本的站点设置存入站点：" << store->lastErrorText();
        return;
    }
    ApiSettings::forgetOlderSite();
}

} // namespace

SiteChooser::SiteChooser(
    QMainWindow *ownerWindow, QToolBar *siteToolBar, std::function<bool()> mayLeaveSite)
    : QObject(ownerWindow)
    , window(ownerWindow)
    , toolBar(siteToolBar)
    , box(new QComboBox(siteToolBar))
    , separator(new QAction(this))
    , boxAction(new QWidgetAction(this))
    , mayLeave(std::move(mayLeaveSite))
{
    box->setObjectName(QStringLiteral("siteCombo"));
    box->setToolTip(tr("选择要撰写和同步的站点"));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    separator->setSeparator(true);
    boxAction->setDefaultWidget(box);
    connect(box, &QComboBox::activated, this, [this](int index) {
        const int chosen = box->itemData(index).toInt();
        if (!switchTo(chosen))
            fillBox();
    });
}

QString SiteChooser::label(const Site &site)
{
    const QUrl url(site.getAddress().trimmed());
    const QString where = url.host().isEmpty()
        ? site.getAddress().trimmed()
        : url.host() + (url.port() > 0 ? QStringLiteral(":%1").arg(url.port()) : QString())
            + url.path().chopped(url.path().endsWith(QLatin1Char('/')) ? 1 : 0);
    return where.isEmpty() ? tr("站点 %1（未设置地址）").arg(site.getId()) : where;
}

void SiteChooser::start()
{
    // A store that could not be opened has no sites to show; asking it would only add driver
    // warnings to the log.
    if (!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen())
        return;
    DatabaseManager *store = DatabaseManager::instance();
    known = store->sites();
    if (known.isEmpty())
        return;

    adoptOlderSite(store);
    known = store->sites();
    int selected = ApiSettings::selectedSite();
    if (!store->site(selected)) {
        selected = known.constFirst().getId();
        writeSelected(known.constFirst());
    }
    select(selected);
}

bool SiteChooser::switchTo(int siteId)
{
    if (siteId == currentId)
        return true;
    const auto site = DatabaseManager::instance()->site(siteId);
    if (!site || !mayLeave())
        return false;
    writeSelected(*site);
    select(siteId);
    emit siteChanged();
    return true;
}

void SiteChooser::follow()
{
    DatabaseManager *store = DatabaseManager::instance();
    known = store->sites();
    if (!known.isEmpty()) {
        // The shown site is still there unless it was the one removed; then the first is shown.
        const Site shown = store->site(currentId).value_or(known.constFirst());
        writeSelected(shown);
        select(shown.getId());
    }
    emit siteChanged();
}

void SiteChooser::select(int siteId)
{
    DatabaseManager *store = DatabaseManager::instance();
    currentId = siteId;
    known = store->sites();
    fillBox();

    const auto site = store->site(currentId);
    // The first remote action need not wait for the keyring.
    if (site && !site->getAddress().isEmpty())
        SitePasswords::shared()->read(currentId);
    window->setWindowTitle(
        known.size() > 1 && site ? tr("羽笺 - %1").arg(label(*site)) : tr("羽笺"));
    qCDebug(lcUi) << "当前站点：" << currentId
                  << (site ? SiteAddress::withoutCredentials(site->getAddress()) : QString());
}

void SiteChooser::fillBox()
{
    const QSignalBlocker quiet(box);
    box->clear();
    for (const Site &site : std::as_const(known))
        box->addItem(label(site), site.getId());
    box->setCurrentIndex(box->findData(currentId));
    const bool several = known.size() > 1;
    if (several && !toolBar->actions().contains(boxAction)) {
        toolBar->addAction(separator);
        toolBar->addAction(boxAction);
        box->show();
    } else if (!several && toolBar->actions().contains(boxAction)) {
        toolBar->removeAction(boxAction);
        toolBar->removeAction(separator);
    }
}
