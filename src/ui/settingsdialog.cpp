#include "ui/settingsdialog.h"

#include "api/apirequest.h"
#include "api/siteaddress.h"
#include "api/wordpressapi.h"
#include "settings/apisettings.h"
#include "settings/sitepasswords.h"
#include "storage/databasemanager.h"
#include "ui/posteditor.h"
#include "ui/uisupport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSqlDatabase>
#include <QVBoxLayout>

SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent)
    , passwords(SitePasswords::shared())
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

    defaultFormatCombo = new QComboBox(this);
    defaultFormatCombo->setObjectName(QStringLiteral("defaultFormatCombo"));
    defaultFormatCombo->addItem(QStringLiteral("HTML"), int(ContentFormat::Html));
    defaultFormatCombo->addItem(QStringLiteral("Markdown"), int(ContentFormat::Markdown));
    defaultFormatCombo->setCurrentIndex(
        defaultFormatCombo->findData(int(PostEditor::defaultContentFormat())));
    defaultFormatCombo->setToolTip(tr("新建文章时内容框使用的格式；每篇文章仍可单独切换"));
    auto *editorLayout = new QFormLayout;
    editorLayout->addRow(tr("新文章格式:"), defaultFormatCombo);
    auto *editorBox = new QGroupBox(tr("编辑器"), this);
    editorBox->setLayout(editorLayout);

    auto *buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    testButton = new QPushButton(tr("测试连接"), this);
    testButton->setObjectName(QStringLiteral("testButton"));
    buttonBox->addButton(testButton, QDialogButtonBox::ActionRole);

    // The sites are the store's; without one there is nothing to edit or keep.
    std::optional<Site> site;
    if (QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen()) {
        DatabaseManager *store = DatabaseManager::instance();
        site = store->site(ApiSettings::selectedSite());
        if (!site) {
            const QList<Site> all = store->sites();
            if (!all.isEmpty())
                site = all.constFirst();
        }
        addSiteButton = new QPushButton(tr("添加站点..."), this);
        addSiteButton->setObjectName(QStringLiteral("addSiteButton"));
        addSiteButton->setToolTip(tr("再添加一个 WordPress 站点，它的文章单独保存"));
        buttonBox->addButton(addSiteButton, QDialogButtonBox::ActionRole);
        connect(addSiteButton, &QPushButton::clicked, this, &SettingsDialog::startAddingSite);
        removeSiteButton = new QPushButton(tr("删除此站点..."), this);
        removeSiteButton->setObjectName(QStringLiteral("removeSiteButton"));
        removeSiteButton->setToolTip(tr("删除这个站点及本机上属于它的文章"));
        removeSiteButton->setEnabled(store->sites().size() > 1);
        buttonBox->addButton(removeSiteButton, QDialogButtonBox::ActionRole);
        connect(removeSiteButton, &QPushButton::clicked, this, [this] { done(RemoveSite); });
    }

    connect(buttonBox, &QDialogButtonBox::accepted, this, &SettingsDialog::saveSettings);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(testButton, &QPushButton::clicked, this, &SettingsDialog::testConnection);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->addWidget(groupBox);
    mainLayout->addWidget(editorBox);
    mainLayout->addWidget(buttonBox);

    if (site) {
        siteId = site->getId();
        storedAddress = site->getAddress();
        urlEdit->setText(site->getAddress());
        usernameEdit->setText(site->getUsername());
        displayNameEdit->setText(site->getDisplayName());
    }
    connect(urlEdit, &QLineEdit::textChanged, this, &SettingsDialog::addressChanged);
    connect(passwordEdit, &QLineEdit::textEdited, this, [this] { passwordTyped = true; });
    // A site without an address has no password to show: whatever the keyring holds under
    // its key was not stored with an address of this site (another profile's, say).
    if (siteId > 0 && !storedAddress.isEmpty()) {
        if (passwords->state(siteId) == SitePasswords::State::Known)
            showStoredPassword(true);
        else
            passwords->whenRead(siteId, this, [this](bool known) { showStoredPassword(known); });
    }
}

void SettingsDialog::showStoredPassword(bool known)
{
    if (detached || adding)
        return;
    if (!known) {
        // Typically a locked keyring whose prompt was not answered in time. The field stays
        // empty, but that must not read as "no password": OK would delete it.
        passwordEdit->setPlaceholderText(tr("未能读取已保存的密码"));
        passwordNote->setText(
            tr("无法从系统密钥环读取已保存的密码。留空将保留原密码，输入新密码则替换它。"));
        passwordNote->show();
        return;
    }
    if (!passwordTyped && passwordEdit->text().isEmpty())
        passwordEdit->setText(passwords->password(siteId));
}

void SettingsDialog::addressChanged(const QString &address)
{
    if (detached || address == storedAddress)
        return;
    // The stored password belongs to the address it was stored with, never to another one.
    detached = true;
    passwordEdit->clear();
    passwordEdit->setPlaceholderText(QString());
    passwordNote->hide();
}

bool SettingsDialog::keepsStoredPassword() const
{
    return !detached && !adding && passwordEdit->text().isEmpty() && siteId > 0
        && !storedAddress.isEmpty() && passwords->state(siteId) != SitePasswords::State::Known;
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
    detached = true;
    setWindowTitle(tr("添加站点"));
    for (QLineEdit *edit : { urlEdit, usernameEdit, passwordEdit, displayNameEdit })
        edit->clear();
    passwordEdit->setPlaceholderText(QString());
    passwordNote->hide();
    addSiteButton->hide();
    removeSiteButton->hide();
    urlEdit->setFocus();
}

void SettingsDialog::showStoreFailure(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool SettingsDialog::storeDefaultFormat()
{
    const auto format = ContentFormat(defaultFormatCombo->currentData().toInt());
    if (format == PostEditor::defaultContentFormat())
        return true;
    QSettings settings;
    settings.setValue(QLatin1String(PostEditor::contentFormatKey),
        PostSettings::contentFormatWord(format));
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    qCWarning(lcUi) << "设置文件无法写入:" << settings.fileName();
    showStoreFailure(tr("设置未能保存"), tr("无法写入设置文件：%1").arg(settings.fileName()));
    return false;
}

bool SettingsDialog::storeNewSite()
{
    if (!addressIsUsable(false) || !storeDefaultFormat())
        return false;
    DatabaseManager *store = DatabaseManager::instance();
    const int id = store->addSite(
        Site(-1, urlEdit->text().trimmed(), usernameEdit->text(), displayNameEdit->text()));
    if (id < 0) {
        showStoreFailure(tr("添加站点失败"), tr("无法保存新站点：%1").arg(store->lastErrorText()));
        return false;
    }
    added = id;
    storePassword(id, tr("站点已添加"), tr("新站点已添加，窗口将显示它的文章。"));
    return true;
}

void SettingsDialog::saveSettings()
{
    if (pendingStore)
        return;
    if (adding) {
        storeNewSite();
        return;
    }
    if (!addressIsUsable(true))
        return;
    if (siteId < 0) {
        showStoreFailure(tr("设置未能保存"), tr("本地数据库无法打开，设置未能保存。"));
        return;
    }
    // The format before the site: a settings file that refuses it stops the save before the
    // site is touched, and the dialog stays open.
    if (!storeDefaultFormat())
        return;

    DatabaseManager *store = DatabaseManager::instance();
    if (!store->updateSite(
            Site(siteId, urlEdit->text(), usernameEdit->text(), displayNameEdit->text()))) {
        showStoreFailure(tr("设置未能保存"), tr("无法保存站点：%1").arg(store->lastErrorText()));
        return;
    }
    const QString savedTitle = tr("设置已保存");
    const QString savedText = tr("API设置已成功保存。现在可以使用远程功能了。");
    if (keepsStoredPassword()) {
        // Writing the empty field would delete the password that could not be read.
        qCDebug(lcUi) << "密码未能读取，保持不变";
        QMessageBox::information(this, savedTitle, savedText);
        accept();
        return;
    }
    storePassword(siteId, savedTitle, savedText);
}

void SettingsDialog::storePassword(int id, const QString &savedTitle, const QString &savedText)
{
    for (QWidget *widget : findChildren<QPushButton *>())
        widget->setEnabled(false);
    pendingStore = connect(passwords, &SitePasswords::stored, this,
        [this, id, savedTitle, savedText](int stored, const QString &problem) {
            if (stored != id)
                return;
            disconnect(pendingStore);
            pendingStore = {};
            if (problem.isEmpty()) {
                QMessageBox::information(this, savedTitle, savedText);
            } else {
                // Typically the keyring refused the password, which then lasts for this run
                // only. The rest is stored, but a "saved" box beside this one would tell the
                // user that everything is safe, so this warning takes its place.
                QMessageBox::warning(this, tr("设置未能完全保存"), problem);
            }
            accept();
        });
    passwords->store(id, passwordEdit->text());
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
    // site's client. The site is not stored yet, so the connection names none. Who the user
    // is: only the right user name and password get an answer.
    auto *api = new WordPressAPI(SiteConnection { -1, url, username, password }, this);
    ApiRequest *request = api->checkCredentials();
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
