#pragma once

#include "settings/apisettings.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Edits the WordPress connection (site address, user name, password) and the display name of
// the selected site, and can try the typed values against the site before they are saved. It
// also adds a site (the fields then start empty and OK stores a new site) and asks for the
// selected one to be removed. Run it with exec(): Accepted means the settings were saved or
// the site added (addedSite()), RemoveSite that the user asked to remove the selected site,
// which the caller asks about and does.
class SettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    enum Result { RemoveSite = 2 };

    explicit SettingsDialog(QWidget *parent = nullptr);

    // The id of the site OK stored, -1 when it edited the selected one.
    int addedSite() const { return added; }
    // Whether the fields are a new site's: posts its connection test fetches are not the
    // selected site's.
    bool isAddingSite() const { return adding; }

public slots:
    void startAddingSite();

private slots:
    void saveSettings();
    void testConnection();

private:
    // Shows why the typed address is refused; true when it may be used.
    bool addressIsUsable(bool emptyAllowed);
    // The four fields as settings; an empty password keeps a stored one the keyring would not
    // give.
    ApiSettings typed() const;
    // OK while adding a site; false keeps the dialog open.
    bool storeNewSite();

    QLineEdit *urlEdit = nullptr;
    QLineEdit *usernameEdit = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QLineEdit *displayNameEdit = nullptr;
    QPushButton *testButton = nullptr;
    QPushButton *addSiteButton = nullptr;
    QPushButton *removeSiteButton = nullptr;
    QLabel *passwordNote = nullptr;
    // The keyring could not be read: an empty password field keeps the stored password.
    bool storedPasswordUnknown = false;
    bool adding = false;
    int added = -1;
};
