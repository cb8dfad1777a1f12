#pragma once

// Qt's own texts (file dialog, message box buttons, context menus of text
// fields) in Japanese, like the rest of the console, from the Qt translations
// installed with the system.

class QCoreApplication;
class QTranslator;

// Installs the translator on the application (which owns it) and returns it,
// or returns nullptr when no Japanese translation of Qt is installed; Qt's
// texts then stay in English.
QTranslator* installQtJapaneseTexts(QCoreApplication* app);
