#pragma once

class QCoreApplication;

// Loads Qt's own Simplified Chinese texts (standard buttons, text field menus, the file
// dialog) from the system's Qt translations and installs them on the application, whatever the
// system's language: the program's own texts are Chinese, and English buttons beside them
// would read as a mix. Returns false, with a warning, when the catalogue cannot be loaded;
// Qt's English texts stay then.
bool installQtTranslations(QCoreApplication &app);
