#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Edits the WordPress connection (site address, user name, password) and the display name,
// and can try the typed values against the site before they are saved. Run it with exec():
// Accepted means the settings were saved.
class SettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget *parent = nullptr);

private slots:
    void saveSettings();
    void testConnection();

private:
    // Shows why the typed address is refused; true when it may be used.
    bool addressIsUsable(bool emptyAllowed);

    QLineEdit *urlEdit = nullptr;
    QLineEdit *usernameEdit = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QLineEdit *displayNameEdit = nullptr;
    QPushButton *testButton = nullptr;
    QLabel *passwordNote = nullptr;
    // The keyring could not be read: an empty password field keeps the stored password.
    bool storedPasswordUnknown = false;
};
