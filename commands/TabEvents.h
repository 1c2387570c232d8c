#pragma once
// The Events tab: posts commands into the command table OPS7310 for the site's applications
// (to one workstation or all, optionally to one application), lists the pending commands and
// shows the answers written into OPS7310RESULTAT for the current one. Both lists read through
// the window's read transaction; every change is written through its write transaction.
#include <QPointer>
#include <QWidget>

class QAction;
class QComboBox;
class QMenu;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTableView;
class TAppShell;
class TFormTexteResultat;

namespace db {
class TDataset;
}
namespace commands {
class TEventsModel;
}

class TTabEvents : public QWidget {
    Q_OBJECT
public:
    explicit TTabEvents(TAppShell& shell, QWidget* parent = nullptr);
    ~TTabEvents() override;

    // Activation step 4.1: opens the command list and the answer list; open lists stay untouched.
    void OpenLists();

    // Event handlers, public so that tests run them as the controls do.
    void bAjoutCommandeClick();
    // Appends and posts one command row, then commits the write transaction retaining it.
    void AddCommandRow(const QString& code);
    // Deletes the current command after a confirmation (the button, the grid's menu, Ctrl+Delete).
    void DeleteCurrentCommand();
    // The grid menu's entry, its shortcut shown.
    QAction* menuDeleteAction(QMenu* menu);
    // Opens the whole text of the answer shown at a row of the answer grid.
    void DBGridResultatDblClick(const QModelIndex& index);

    // Controls, named as on the form.
    QLabel* Label5 = nullptr;
    QComboBox* cbEvents = nullptr;
    QPushButton* bAjoutCommande = nullptr;
    QPushButton* bSupprimerCommande = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* eNomApplication = nullptr;
    QLabel* Label8 = nullptr;
    // The station list, rebuilt by the main window at every activation.
    QComboBox* cbStation = nullptr;
    QTableView* DBGridOps7310 = nullptr;
    QTableView* DBGridResultat = nullptr;

    // The command list and the answers to its current row, with their grid models.
    db::TDataset* IBDatasetOps7310 = nullptr;
    db::TDataset* IBOps7310Resultat = nullptr;
    commands::TEventsModel* dsOps7310 = nullptr;
    commands::TEventsModel* dsOps7310Resultat = nullptr;

    // The window of the whole answer text; null until an answer was opened.
    TFormTexteResultat* FormTexteResultat = nullptr;

protected:
    // The command grid's keys: Insert adds a row, Ctrl+Delete deletes the current one after a
    // confirmation, Escape cancels a pending change, Enter posts it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followGridRow(int row);
    void followDatasetRow(int row);

    TAppShell& shell_;
    bool syncing_ = false;
    QPointer<QWidget> focusBeforeJob_; // given back when the session is free again
};
