/*
 * Reads and writes the selected site and the keys older versions left in the per-user QSettings
 * store. Each call opens its own store, so nothing is cached between calls. Writers sync at once
 * through written(), which sets or clears the user-facing error text, so lastError() speaks of the
 * latest call that synced.
 */
#include "settings/apisettings.h"

#include <QCoreApplication>
#include <QSettings>

Q_LOGGING_CATEGORY(lcSettings, "quillmate.settings")

namespace {

const char *const urlKey = "api/url";
const char *const usernameKey = "api/username";
const char *const displayNameKey = "user/name";
const char *const selectedSiteKey = "sites/selected";
// Where older versions kept the password in clear; only ever read and removed.
const char *const clearPasswordKey = "api/password";
// The site that the versions knowing one site wrote for.
constexpr int firstSite = 1;

// Shared by every call and changed only by written(), so a call that returns before syncing leaves
// the previous text in place.
QString lastErrorText;

QSettings openStore()
{
    // Named explicitly so the location never depends on what the caller set up.
    return QSettings(QStringLiteral("Larkspire"), QStringLiteral("Quillmate"));
}

QString settingsNotWrittenText(const QString &fileName)
{
    return QCoreApplication::translate("ApiSettings", "无法写入设置文件：%1").arg(fileName);
}

// Writes the store out; false, with lastError(), when the file refuses.
bool written(QSettings &store)
{
    store.sync();
    if (store.status() != QSettings::NoError) {
        lastErrorText = settingsNotWrittenText(store.fileName());
        qCWarning(lcSettings) << "设置文件无法写入:" << store.fileName();
        return false;
    }
    lastErrorText.clear();
    return true;
}

} // namespace

int ApiSettings::selectedSite()
{
    bool ok = false;
    const int id = openStore().value(QLatin1String(selectedSiteKey)).toInt(&ok);
    // A stored value that is not a number, or is 0 or negative, falls back to site 1. For example,
    // "abc" leaves ok false and -3 fails id > 0, so both give 1.
    return ok && id > 0 ? id : firstSite;
}

bool ApiSettings::setSelectedSite(int siteId)
{
    QSettings store = openStore();
    store.setValue(QLatin1String(selectedSiteKey), siteId);
    if (!written(store))
        return false;
    qCDebug(lcSettings) << "已选择站点:" << siteId;
    return true;
}

std::optional<Site> ApiSettings::olderSite()
{
    const QSettings store = openStore();
    // Any one of the three keys is enough to build a site; the keys that are absent read as empty
    // strings.
    if (!store.contains(QLatin1String(urlKey)) && !store.contains(QLatin1String(usernameKey))
        && !store.contains(QLatin1String(displayNameKey)))
        return std::nullopt;
    return Site(firstSite, store.value(QLatin1String(urlKey)).toString(),
        store.value(QLatin1String(usernameKey)).toString(),
        store.value(QLatin1String(displayNameKey)).toString());
}

bool ApiSettings::forgetOlderSite()
{
    QSettings store = openStore();
    for (const char *key : { urlKey, usernameKey, displayNameKey })
        store.remove(QLatin1String(key));
    if (!written(store))
        return false;
    qCDebug(lcSettings) << "已将旧版本的站点设置移入第一个站点";
    return true;
}

std::optional<QString> ApiSettings::clearTextPassword()
{
    const QSettings store = openStore();
    if (!store.contains(QLatin1String(clearPasswordKey)))
        return std::nullopt;
    return store.value(QLatin1String(clearPasswordKey)).toString();
}

bool ApiSettings::removeClearTextPassword()
{
    QSettings store = openStore();
    // When there is nothing to remove, the call counts as success and leaves lastError() as it
    // was.
    if (!store.contains(QLatin1String(clearPasswordKey)))
        return true;
    store.remove(QLatin1String(clearPasswordKey));
    if (!written(store))
        return false;
    qCDebug(lcSettings) << "已从设置中删除明文密码";
    return true;
}

QString ApiSettings::lastError()
{
    return lastErrorText;
}
