/*
 * Gives the console its real dialogs and its error texts. TRealDialogs answers each TDialogHandler
 * call with a modal Qt message box, input dialog or file chooser. One static instance of it serves
 * whenever no test handler is installed, and TDialogs::handler() chooses between the two on every
 * call. describeCurrentException turns the exception being handled into French text for the error
 * box, and describeException sends an exception kept by a job down the same path.
 */
#include "widgets/Dialogs.h"

#include "db/Global_FIB.h"

#include "db/FbError.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

class TRealDialogs final : public TDialogHandler {
    // The confirmation dialog: "&Oui" / "&Non", Escape answering "&Non".
    static bool yesNo(QWidget* parent, const QString& text, bool yesIsDefault) {
        // NoButton means only the two buttons added below are shown. The answer comes from which
        // of them was clicked, and Escape or closing the box counts as the no button, so both give
        // false.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmation"), text, QMessageBox::NoButton,
                        parent);
        QPushButton* yes = box.addButton(QStringLiteral("&Oui"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&Non"), QMessageBox::NoRole);
        box.setDefaultButton(yesIsDefault ? yes : no);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes;
    }

public:
    void message(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                        parent);
        box.exec();
    }
    bool confirm(QWidget* parent, const QString& text) override { return yesNo(parent, text, true); }
    bool confirmDefaultNo(QWidget* parent, const QString& text) override {
        return yesNo(parent, text, false);
    }
    TAnswer ask(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmation"), text, QMessageBox::NoButton,
                        parent);
        QPushButton* yes = box.addButton(QStringLiteral("&Oui"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&Non"), QMessageBox::NoRole);
        QPushButton* cancel = box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(cancel);
        box.exec();
        // Escape and closing the window both report the escape button, so they end as Annuler. So
        // does any click that is neither yes nor no.
        return box.clickedButton() == yes  ? TAnswer::Oui
               : box.clickedButton() == no ? TAnswer::Non
                                           : TAnswer::Annuler;
    }
    void error(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                        parent);
        box.exec();
    }
    bool input(QWidget* parent, const QString& caption, const QString& prompt, QString* value) override {
        bool ok = false;
        // *value is both the proposed text and the result. It is written only when the user
        // confirms, so a cancel leaves the caller's text as it was.
        const QString v = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, *value, &ok);
        if (ok)
            *value = v;
        return ok;
    }
    QString openFile(QWidget* parent, const QString& caption, const QString& dir,
                     const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }
    QString chooseDirectory(QWidget* parent, const QString& caption, const QString& dir) override {
        return QFileDialog::getExistingDirectory(parent, caption, dir);
    }
    QString saveFile(QWidget* parent, const QString& caption, const QString& path,
                     const QString& filter) override {
        return QFileDialog::getSaveFileName(parent, caption, path, filter);
    }
};

// current is not owned here. A test that installs a handler keeps it alive and puts the previous
// one back with the pointer setHandler returns. While current is null, realDialogs answers.
TRealDialogs realDialogs;
TDialogHandler* current = nullptr;

} // namespace

TDialogHandler& TDialogs::handler() {
    return current ? *current : realDialogs;
}

TDialogHandler* TDialogs::setHandler(TDialogHandler* h) {
    TDialogHandler* old = current;
    current = h;
    return old;
}

QString TDialogs::describeException(const std::exception_ptr& error) {
    try {
        // Rethrowing the kept exception makes it the current one, so describeCurrentException can
        // sort it by type with the same catch chain.
        std::rethrow_exception(error);
    } catch (...) {
        return describeCurrentException();
    }
}

QString TDialogs::describeCurrentException() {
    try {
        // The bare throw rethrows the exception being handled, so this must be called from inside
        // a catch block; with no active exception the language calls std::terminate. Catches are
        // tried in order, so TFbError is matched before TDbError and std::exception.
        throw;
    } catch (const db::TFbError& e) {
        // The server's own text is English: say first, in French, what happened to the session.
        if (e.connectionLost() && e.errorCode() != db::isc_shutdown_code) {
            // Unable to reach the server at all, or a connection that was there and broke.
            const bool neverReached = e.errorCode() == db::isc_network_error_code ||
                                      e.errorCode() == 335544421; // connection rejected (no answer)
            // The French sentence comes first, then the separator line, then the server's own
            // message, so the technical detail stays under the explanation. A shutdown code skips
            // this branch and ends at the plain message below.
            return (neverReached ? QStringLiteral("Le serveur de base de données ne répond pas.")
                                 : QStringLiteral("La connexion au serveur de base de données est perdue ; "
                                                  "elle sera rétablie à la prochaine activation de la "
                                                  "fenêtre.")) +
                   db::TGlobalFIB::separatorLine() + e.message();
        }
        // isc_login_error: the server keeps the reason to its log (a server going down while a
        // request waited on it gives this too).
        if (e.errorCode() == 335545106)
            return QStringLiteral("L'identification auprès du serveur de base de données a échoué ; "
                                  "le journal du serveur (firebird.log) en donne la raison.") +
                   db::TGlobalFIB::separatorLine() + e.message();
        return e.message();
    } catch (const db::TDbError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Erreur inconnue");
    }
}
