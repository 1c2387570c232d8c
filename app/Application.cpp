#include "app/Application.h"

#include "widgets/Dialogs.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        TDialogs::error(activeWindow(), TDialogs::describeCurrentException());
        return false;
    }
}
