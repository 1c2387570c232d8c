#pragma once
// The application object: an exception escaping an event handler is shown in the default
// error box and the window goes on; it never unwinds through Qt's event loop.
#include <QApplication>

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Loads Qt's own French texts (standard buttons, file dialogs, text field menus), whatever the
// user's locale: the console speaks French. False when the translation file is missing.
bool installQtFrench(QCoreApplication& app);
