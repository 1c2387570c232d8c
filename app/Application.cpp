/*
 * Builds the Qt application with its version and Qt's French texts; an exception thrown during
 * event delivery becomes an error box, and the event counts as unhandled.
 */
#include "app/Application.h"

#include "widgets/Dialogs.h"

#include <QLibraryInfo>
#include <QTranslator>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationVersion(QStringLiteral(OPS_VERSION));
    installQtFrench(*this);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        TDialogs::error(activeWindow(), TDialogs::describeCurrentException());
        return false;
    }
}

bool installQtFrench(QCoreApplication& app) {
    // Parented to the application, it lives as long as the translation stays installed.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
