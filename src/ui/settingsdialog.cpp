#include "ui/settingsdialog.h"

#include "api/apirequest.h"
#include "api/siteaddress.h"
#include "api/wordpressapi.h"
#include "settings/apisettings.h"
#include "storage/databasemanager.h"
#include "ui/uisupport.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QVBoxLayout>

SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("博客API设置"));
    setMinimumWidth(400);

    urlEdit = new QLineEdit(this);
    urlEdit->setObjectName(QStringLiteral("urlEdit"));
    usernameEdit = new QLineEdit(this);
    usernameEdit->setObjectName(QStringLiteral("usernameEdit"));
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    displayNameEdit = new QLineEdit(this);
    displayNameEdit->setObjectName(QStringLiteral("displayNameEdit"));
    passwordNote = new QLabel(this);
    passwordNote->setObjectName(QStringLiteral("passwordNote"));
    passwordNote->setWordWrap(true);
    passwordNote->hide();

    auto *formLayout = new QFormLayout;
    formLayout->addRow(tr("WordPress API URL:"), urlEdit);
    formLayout->addRow(tr("用户名:"), usernameEdit);
    formLayout->addRow(tr("密码:"), passwordEdit);
    formLayout->addRow(QString(), passwordNote);
    formLayout->addRow(tr("显示名称:"), displayNameEdit);

    auto *groupBox = new QGroupBox(tr("API设置"), this);
    groupBox->setLayout(formLayout);

    auto *buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    testButton = new QPushButton(tr("测试连接"), this);
    testButton->setObjectName(QStringLiteral("testButton"));
    buttonBox->addButton(testButton, QDialogButtonBox::ActionRole);

    // The sites are the store's; without one there is only the selected site to edit.
    if (QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen()) {
        addSiteButton = new QPushButton(tr("添加站点..."), this);
        addSiteButton->setObjectName(QStringLiteral("addSiteButton"));
        addSiteButton->setToolTip(tr("再添加一个 WordPress 站点，它的文章单独保存"));
        buttonBox->addButton(addSiteButton, QDialogButtonBox::ActionRole);
        connect(addSiteButton, &QPushButton::clicked, this, &SettingsDialog::startAddingSite);
        removeSiteButton = new QPushButton(tr("删除此站点..."), this);
        removeSiteButton->setObjectName(QStringLiteral("removeSiteButton"));
        removeSiteButton->setToolTip(tr("删除这个站点及本机上属于它的文章"));
        removeSiteButton->setEnabled(DatabaseManager::instance()->sites().size() > 1);
        buttonBox->addButton(removeSiteButton, QDialogButtonBox::ActionRole);
        connect(removeSiteButton, &QPushButton::clicked, this, [this] { done(RemoveSite); });
    }

    connect(buttonBox, &QDialogButtonBox::accepted, this, &SettingsDialog::saveSettings);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(testButton, &QPushButton::clicked, this, &SettingsDialog::testConnection);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->addWidget(groupBox);
    mainLayout->addWidget(buttonBox);

    const ApiSettings settings = ApiSettings::load();
    urlEdit->setText(settings.url);
    usernameEdit->setText(settings.username);
    passwordEdit->setText(settings.password);
    displayNameEdit->setText(settings.displayName);
    if (settings.passwordUnknown) {
        // Typically a locked keyring whose prompt was not answered in time. The field stays
        // empty, but that must not read as "no password": OK would delete it.
        storedPasswordUnknown = true;
        passwordEdit->setPlaceholderText(tr("未能读取已保存的密码"));
        passwordNote->setText(
            tr("无法从系统密钥环读取已保存的密码。留空将保留原密码，输入新密码则替换它。"));
        passwordNote->show();
    }
}

// An empty address only clears the setting; any other must be one the password may go to.
bool SettingsDialog::addressIsUsable(bool emptyAllowed)
{
    const QString url = urlEdit->text();
    if (emptyAllowed && url.trimmed().isEmpty())
        return true;
    const SiteAddress address = SiteAddress::check(url);
    if (address.isAccepted())
        return true;
    QMessageBox box(
        QMessageBox::Warning, tr("站点地址不可用"), address.message(), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    urlEdit->setFocus();
    return false;
}

void SettingsDialog::startAddingSite()
{
    adding = true;
    setWindowTitle(tr("添加站点"));
    for (QLineEdit *edit : { urlEdit, usernameEdit, passwordEdit, displayNameEdit })
        edit->clear();
    passwordEdit->setPlaceholderText(QString());
    passwordNote->hide();
    storedPasswordUnknown = false;
    addSiteButton->hide();
    removeSiteButton->hide();
    urlEdit->setFocus();
}

ApiSettings SettingsDialog::typed() const
{
    ApiSettings settings;
    settings.url = urlEdit->text();
    settings.username = usernameEdit->text();
    settings.password = passwordEdit->text();
    settings.displayName = displayNameEdit->text();
    settings.passwordUnknown = storedPasswordUnknown && settings.password.isEmpty();
    return settings;
}

bool SettingsDialog::storeNewSite()
{
    if (!addressIsUsable(false))
        return false;
    DatabaseManager *store = DatabaseManager::instance();
    const int id = store->addSite(
        Site(-1, urlEdit->text().trimmed(), usernameEdit->text(), displayNameEdit->text()));
    if (id < 0) {
        QMessageBox box(QMessageBox::Critical, tr("添加站点失败"),
            tr("无法保存新站点：%1").arg(store->lastErrorText()), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return false;
    }
    added = id;

    ApiSettings settings = typed();
    settings.url = settings.url.trimmed();
    if (ApiSettings::save(id, settings))
        QMessageBox::information(this, tr("站点已添加"), tr("新站点已添加，窗口将显示它的文章。"));
    else
        QMessageBox::warning(this, tr("设置未能完全保存"), ApiSettings::lastError());
    return true;
}

void SettingsDialog::saveSettings()
{
    if (adding) {
        if (storeNewSite())
            accept();
        return;
    }
    if (!addressIsUsable(true))
        return;

    const ApiSettings settings = typed();

    if (ApiSettings::save(settings)) {
        QMessageBox::information(
            this, tr("设置已保存"), tr("API设置已成功保存。现在可以使用远程功能了。"));
    } else {
        // Typically the keyring refused the password, which then lasts for this run only.
        // The rest is stored, but a "saved" box beside this one would tell the user that
        // everything is safe, so this warning takes its place.
        QMessageBox::warning(this, tr("设置未能完全保存"), ApiSettings::lastError());
    }
    accept();
}

void SettingsDialog::testConnection()
{
    testButton->setEnabled(false);

    const QString url = urlEdit->text();
    const QString username = usernameEdit->text();
    const QString password = passwordEdit->text();
    if (url.isEmpty() || username.isEmpty() || password.isEmpty()) {
        QMessageBox::warning(this, tr("输入错误"), tr("请输入所有必填字段。"));
        testButton->setEnabled(true);
        return;
    }
    if (!addressIsUsable(false)) {
        testButton->setEnabled(true);
        return;
    }

    // A client of its own for the connection typed in: the test stores nothing and touches no
    // site's client. The site is not stored yet, so the connection names none.
    auto *api = new WordPressAPI(SiteConnection { -1, url, username, password }, this);
    ApiRequest *request = api->fetchPosts();
    connect(request, &ApiRequest::finished, api, &QObject::deleteLater);
    connect(request, &ApiRequest::failed, this, [this](const QStringList &errors) {
        // The message can carry the site's own HTML error page: show it as the text it is.
        QMessageBox box(QMessageBox::Critical, tr("连接失败"),
            tr("API连接测试失败：%1").arg(UiSupport::joinMessages(errors)), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        testButton->setEnabled(true);
    });
    connect(request, &ApiRequest::succeeded, this, [this] {
        QMessageBox::information(this, tr("连接成功"),
            tr("WordPress API连接测试成功！\n\n请点击\"确定\"按钮保存这些设置。"));
        testButton->setEnabled(true);
    });
}
