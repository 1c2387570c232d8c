#pragma once
// Every message, confirmation, input and file dialog of the console goes through here, so that
// tests can answer them: install a TDialogHandler and no real dialog is shown.
#include <QString>
#include <exception>

class QWidget;

class TDialogHandler {
public:
    virtual ~TDialogHandler() = default;
    // Plain message box with one OK button.
    virtual void message(QWidget* parent, const QString& text) = 0;
    // "Confirmation" question with "&Oui" / "&Non"; true on "&Oui".
    virtual bool confirm(QWidget* parent, const QString& text) = 0;
    // The same question with "&Non" as the default button, for actions that reach other computers.
    virtual bool confirmDefaultNo(QWidget* parent, const QString& text) { return confirm(parent, text); }
    // Question with "&Oui" / "&Non" / "Annuler".
    enum class TAnswer { Oui, Non, Annuler };
    virtual TAnswer ask(QWidget* parent, const QString& text) = 0;
    // The default error box (critical icon).
    virtual void error(QWidget* parent, const QString& text) = 0;
    // Input dialog; false when cancelled.
    virtual bool input(QWidget* parent, const QString& caption, const QString& prompt, QString* value) = 0;
    // File and folder choosers; empty when cancelled.
    virtual QString openFile(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter) = 0;
    virtual QString chooseDirectory(QWidget* parent, const QString& caption, const QString& dir) = 0;
    // Save-as chooser (asks before replacing a file); empty when cancelled. path proposes a name.
    virtual QString saveFile(QWidget* parent, const QString& caption, const QString& path,
                             const QString& filter) {
        return openFile(parent, caption, path, filter);
    }
};

namespace TDialogs {
// The handler in use: the real dialogs unless a test installed its own.
TDialogHandler& handler();
// Installs a handler (nullptr restores the real dialogs). Returns the previous one.
TDialogHandler* setHandler(TDialogHandler* h);

inline void message(QWidget* p, const QString& t) {
    handler().message(p, t);
}
inline bool confirm(QWidget* p, const QString& t) {
    return handler().confirm(p, t);
}
inline bool confirmDefaultNo(QWidget* p, const QString& t) {
    return handler().confirmDefaultNo(p, t);
}
inline TDialogHandler::TAnswer ask(QWidget* p, const QString& t) {
    return handler().ask(p, t);
}
inline void error(QWidget* p, const QString& t) {
    handler().error(p, t);
}
inline QString saveFile(QWidget* p, const QString& caption, const QString& path, const QString& filter) {
    return handler().saveFile(p, caption, path, filter);
}

// Runs f; an exception it throws is shown in the default error box instead of unwinding
// through the event loop. Returns false when f failed.
template <class F> bool guarded(QWidget* parent, F&& f);
QString describeCurrentException();
// The same text for an error kept by a job.
QString describeException(const std::exception_ptr& error);
} // namespace TDialogs

template <class F> bool TDialogs::guarded(QWidget* parent, F&& f) {
    try {
        f();
        return true;
    } catch (...) {
        error(parent, describeCurrentException());
        return false;
    }
}
