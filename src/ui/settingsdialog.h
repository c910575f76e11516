#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SitePasswords;

// Edits the WordPress connection (site address, user name, password) and the display name of
// the selected site, and can try the typed values against the site before they are saved. It
// also adds a site (the fields then start empty and OK stores a new site) and asks for the
// selected one to be removed. Address, user and display name go to the site's row in the
// store, the password to the keyring (SitePasswords). A stored password is shown and kept only
// with the address it was stored with: changing the address empties the password field. Run it
// with exec(): Accepted means the settings were saved or the site added (addedSite()) once the
// keyring has answered, RemoveSite that the user asked to remove the selected site, which the
// caller asks about and does. Below the site, the format new posts start in (HTML or
// Markdown) is kept in the settings file for every site alike.
class SettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    enum Result { RemoveSite = 2 };

    explicit SettingsDialog(QWidget *parent = nullptr);

    // The id of the site OK stored, -1 when it edited the selected one.
    int addedSite() const { return added; }

public slots:
    void startAddingSite();

private slots:
    void saveSettings();
    void testConnection();

private:
    // Shows why the typed address is refused; true when it may be used.
    bool addressIsUsable(bool emptyAllowed);
    // The stored password has been read, or could not be.
    void showStoredPassword(bool known);
    void addressChanged(const QString &address);
    // Whether OK leaves the stored password as it is: it could not be read (or is still being
    // read), the address is still its own and nothing was typed in its place.
    bool keepsStoredPassword() const;
    // OK while adding a site; false keeps the dialog open.
    bool storeNewSite();
    // Hands the typed password of the site to the keyring; once it has answered, says how it
    // went (saved in the title and text given, or a warning) and closes the dialog.
    void storePassword(int id, const QString &savedTitle, const QString &savedText);
    void showStoreFailure(const QString &title, const QString &text);
    // Keeps the format chosen for new posts; false, after saying why, when the settings file
    // refuses it.
    bool storeDefaultFormat();

    QLineEdit *urlEdit = nullptr;
    QLineEdit *usernameEdit = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QLineEdit *displayNameEdit = nullptr;
    QComboBox *defaultFormatCombo = nullptr;
    QPushButton *testButton = nullptr;
    QPushButton *addSiteButton = nullptr;
    QPushButton *removeSiteButton = nullptr;
    QLabel *passwordNote = nullptr;
    SitePasswords *passwords;
    // The site edited; -1 without a store, which leaves nothing to save to.
    int siteId = -1;
    // The address the site's stored password belongs to, as the dialog opened.
    QString storedAddress;
    // The address field no longer says storedAddress, or a site is being added: the stored
    // password has nothing to do with what is typed now.
    bool detached = false;
    // The user typed into the password field: a late answer of the keyring leaves it alone.
    bool passwordTyped = false;
    bool adding = false;
    int added = -1;
    // The keyring write that OK is waiting for.
    QMetaObject::Connection pendingStore;
};
