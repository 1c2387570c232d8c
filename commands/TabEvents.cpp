/*
 * Builds the Events tab: a master dataset over the pending command rows and a detail dataset over
 * their answers, each shown in a grid through TEventsModel, plus controls to add a command from
 * the chosen code, station and application and to delete the current one. An add goes through
 * commands::postCommand on the write transaction and then marks the appended row as written; grid
 * edits and deletes use the dataset's own statements, committed after each write. The grid's
 * current row and the dataset's current row follow each other through followGridRow and
 * followDatasetRow under the syncing_ flag. The constructor opens nothing: OpenLists opens both
 * datasets.
 */
#include "commands/TabEvents.h"

#include "commands/EventsModel.h"
#include "commands/FormTexteResultat.h"
#include "commands/Ops7310.h"
#include "widgets/AppShell.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using Column = db::TDatasetModel::Column;

QVector<Column> commandColumns() {
    const QString dh = QStringLiteral("yyyy-MM-dd HH:mm");
    return {
        {QStringLiteral("ID_OPS7310"), QStringLiteral("#"), -1, {}, 0},
        {QStringLiteral("TODO"), QStringLiteral("ToDo"), 40, {}, 0},
        {QStringLiteral("COMMANDE"), QStringLiteral("Commande"), 124, {}, 0},
        {QStringLiteral("APPLICATION"), QStringLiteral("Application"), 101, {}, 0},
        {QStringLiteral("ID_STATION"), QStringLiteral("#Station"), 51, {}, 0},
        {QStringLiteral("CREATIONDH"), QStringLiteral("DH Création"), 127, dh, 0},
    };
}

QVector<Column> resultColumns() {
    return {
        {QStringLiteral("ID_OPS7310RESULTAT"), QStringLiteral("#"), 46, {}, 0},
        {QStringLiteral("ID_STATION"), QStringLiteral("# Station"), 50, {}, 0},
        {QStringLiteral("APPLICATION"), QStringLiteral("Application"), 88, {}, 0},
        {QStringLiteral("CODERESULTAT"), QStringLiteral("Code"), -1, {}, 0},
        {QStringLiteral("TEXTERESULTAT"), QStringLiteral("Résultat"), 147, {}, 0},
        {QStringLiteral("CREATIONDH"), QStringLiteral("DH Création"), 108, {}, 0},
    };
}

QTableView* makeGrid(QWidget* parent, const QString& name, db::TDatasetModel* model) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(name);
    grid->setModel(model);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setWordWrap(false);
    // Rows are fixed at one font height plus 6 pixels, so they do not grow with their content.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int i = 0; i < model->columnsShown().size(); ++i)
        if (model->columnsShown()[i].width > 0)
            grid->horizontalHeader()->resizeSection(i, model->columnsShown()[i].width);
    return grid;
}

} // namespace

TTabEvents::TTabEvents(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    setObjectName(QStringLiteral("TabEvents"));

    // Both datasets read through IBTransaction; only the command list writes, and it does so
    // through IBTRWrite.
    IBDatasetOps7310 = new db::TDataset(&shell_.IBDatabase(), &shell_.IBTransaction(), this);
    IBDatasetOps7310->setObjectName(QStringLiteral("IBDatasetOps7310"));
    IBDatasetOps7310->setSelectSQL(commands::commandSelectSQL());
    IBDatasetOps7310->setInsertSQL(commands::commandInsertSQL());
    IBDatasetOps7310->setUpdateSQL(commands::commandUpdateSQL());
    IBDatasetOps7310->setDeleteSQL(commands::commandDeleteSQL());
    IBDatasetOps7310->setRefreshSQL(commands::commandRefreshSQL());
    IBDatasetOps7310->setUpdateTransaction(&shell_.IBTRWrite());
    // The applications poll the table: a command deleted or changed here must not run after all.
    IBDatasetOps7310->setCommitAfterWrite(true);

    IBOps7310Resultat = new db::TDataset(&shell_.IBDatabase(), &shell_.IBTransaction(), this);
    IBOps7310Resultat->setObjectName(QStringLiteral("IBOps7310Resultat"));
    IBOps7310Resultat->setSelectSQL(commands::resultSelectSQL());
    // The answer list takes its id_ops7310 parameter from the command list's current ID_OPS7310,
    // so it follows that row.
    IBOps7310Resultat->setMaster(IBDatasetOps7310, QStringLiteral("ID_OPS7310"), commands::resultParamName());

    dsOps7310 = new commands::TEventsModel(IBDatasetOps7310, this);
    dsOps7310->setObjectName(QStringLiteral("dsOps7310"));
    dsOps7310->setColumns(commandColumns());
    // ID_OPS7310 and CREATIONDH stay read only, since the database assigns them.
    dsOps7310->setEditableFields({QStringLiteral("TODO"), QStringLiteral("ID_STATION"),
                                  QStringLiteral("COMMANDE"), QStringLiteral("APPLICATION")});
    dsOps7310Resultat = new commands::TEventsModel(IBOps7310Resultat, this);
    dsOps7310Resultat->setObjectName(QStringLiteral("dsOps7310Resultat"));
    dsOps7310Resultat->setColumns(resultColumns());
    // Only the answer text is previewed; its full text opens in FormTexteResultat when a row is
    // activated.
    dsOps7310Resultat->setPreviewField(QStringLiteral("TEXTERESULTAT"));

    Label5 = new QLabel(QStringLiteral("Commande :"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    cbEvents = new QComboBox(this);
    cbEvents->setObjectName(QStringLiteral("cbEvents"));
    cbEvents->addItems(commands::eventItemTexts());
    // Nothing is selected at start, so an add without a choice gets an empty code and the "Choix
    // non disponible" message.
    cbEvents->setCurrentIndex(-1);
    cbEvents->setMinimumWidth(220);
    bAjoutCommande = new QPushButton(QStringLiteral("Ajouter Commande"), this);
    bAjoutCommande->setObjectName(QStringLiteral("bAjoutCommande"));
    Label7 = new QLabel(QStringLiteral("Application :"), this);
    Label7->setObjectName(QStringLiteral("Label7"));
    eNomApplication = new QLineEdit(this);
    eNomApplication->setObjectName(QStringLiteral("eNomApplication"));
    Label8 = new QLabel(QStringLiteral("Station :"), this);
    Label8->setObjectName(QStringLiteral("Label8"));
    cbStation = new QComboBox(this);
    cbStation->setObjectName(QStringLiteral("cbStation"));

    // Deleting a command is offered where it is seen: a button, and the grid's menu with its key.
    bSupprimerCommande = new QPushButton(QStringLiteral("Supprimer la commande (Ctrl+Suppr)"), this);
    bSupprimerCommande->setObjectName(QStringLiteral("bSupprimerCommande"));
    bSupprimerCommande->setToolTip(
        QStringLiteral("Supprime la commande sélectionnée dans la liste, après confirmation"));
    DBGridOps7310 = makeGrid(this, QStringLiteral("DBGridOps7310"), dsOps7310);
    DBGridOps7310->setContextMenuPolicy(Qt::CustomContextMenu);
    DBGridOps7310->setFixedHeight(97);
    // The filter handles the grid's Insert, Ctrl+Delete, Escape and Enter keys; see eventFilter.
    DBGridOps7310->installEventFilter(this);
    DBGridResultat = makeGrid(this, QStringLiteral("DBGridResultat"), dsOps7310Resultat);
    DBGridResultat->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Answers are never edited from their grid.
    DBGridResultat->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* top = new QGridLayout;
    top->addWidget(Label5, 0, 0);
    top->addWidget(cbEvents, 0, 1);
    top->addWidget(bAjoutCommande, 0, 2);
    top->addWidget(bSupprimerCommande, 1, 2);
    top->addWidget(Label7, 1, 0);
    top->addWidget(eNomApplication, 1, 1);
    top->addWidget(Label8, 2, 0);
    top->addWidget(cbStation, 2, 1);
    top->setColumnStretch(3, 1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addWidget(DBGridOps7310);
    lay->addWidget(DBGridResultat, 1);

    // The grids and the add reach the session's objects: not while a job holds them.
    connect(&shell_.jobs(), &db::TJobRunner::resourceChanged, this, [this](const QString& r, bool busy) {
        // Only the session resource matters here; changes to other resources leave the controls as
        // they are.
        if (r != QLatin1String(db::TJobRunner::kSession))
            return;
        // The station list too: the activation rebuilds it when it ends.
        const std::initializer_list<QWidget*> reaching{bAjoutCommande, bSupprimerCommande, DBGridOps7310,
                                                       DBGridResultat, cbStation};
        // Disabling the focused control moves the focus on: it is given back afterwards.
        QWidget* focused = QApplication::focusWidget();
        // Only a focused control among those being disabled is remembered; focus held elsewhere is
        // left alone.
        if (busy && std::find(reaching.begin(), reaching.end(), focused) != reaching.end())
            focusBeforeJob_ = focused;
        for (QWidget* w : reaching)
            w->setEnabled(!busy);
        // Focus is given back only while the tab is visible, and the remembered control is cleared
        // at the end of each job whether it was used or not.
        if (!busy && focusBeforeJob_ && isVisible())
            focusBeforeJob_->setFocus();
        if (!busy)
            focusBeforeJob_ = nullptr;
    });
    connect(bAjoutCommande, &QPushButton::clicked, this, &TTabEvents::bAjoutCommandeClick);
    connect(bSupprimerCommande, &QPushButton::clicked, this, &TTabEvents::DeleteCurrentCommand);
    connect(DBGridOps7310, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu is built afresh on each request, so the action's enabled state reflects the
        // current row at that moment.
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("MenuCommandes"));
        QAction* del = menuDeleteAction(&menu);
        connect(del, &QAction::triggered, this, &TTabEvents::DeleteCurrentCommand);
        // exec blocks until the menu closes, so the stack menu and its action still exist when the
        // triggered slot runs.
        menu.exec(DBGridOps7310->viewport()->mapToGlobal(at));
    });
    // activated comes from a double click or from the platform's activation key; either opens the
    // full answer text.
    connect(DBGridResultat, &QAbstractItemView::activated, this, &TTabEvents::DBGridResultatDblClick);
    // The grid's current row and the command list's current row follow each other; the answer
    // list follows the command list's.
    connect(DBGridOps7310->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) { followGridRow(now.row()); });
    connect(IBDatasetOps7310, &db::TDataset::currentChanged, this, &TTabEvents::followDatasetRow);
}

TTabEvents::~TTabEvents() = default;

void TTabEvents::OpenLists() {
    // Each dataset is opened only when inactive, so calling this again does not reopen a list.
    if (!IBDatasetOps7310->active())
        IBDatasetOps7310->open();
    if (!IBOps7310Resultat->active())
        IBOps7310Resultat->open();
}

void TTabEvents::bAjoutCommandeClick() {
    TDialogs::guarded(this, [this] {
        // An index of -1 or one past the list gives an empty code.
        const QString code = commands::commandCode(cbEvents->currentIndex());
        if (code.isEmpty()) {
            TDialogs::message(this, QStringLiteral("Erreur : Choix non disponible"));
            return;
        }
        AddCommandRow(code);
    });
}

void TTabEvents::AddCommandRow(const QString& code) {
    // The values are made first: a station entry without an id fails before any row is added.
    const commands::TNewCommand c =
        commands::newCommand(code, cbStation->currentText(), eNomApplication->text());
    db::TDataset& ds = *IBDatasetOps7310;
    ds.append();
    ds.setCurrentValue(ds.fieldIndexOrThrow(QStringLiteral("TODO")), c.todo);
    ds.setCurrentValue(ds.fieldIndexOrThrow(QStringLiteral("COMMANDE")), c.commande);
    ds.setCurrentValue(ds.fieldIndexOrThrow(QStringLiteral("ID_STATION")), c.idStation);
    ds.setCurrentValue(ds.fieldIndexOrThrow(QStringLiteral("APPLICATION")), c.application);
    // Written like every posted command. A refused insert leaves the row in insert state: posted
    // again or cancelled from the grid. Once written, the row shows the key and time the database
    // gave it, before the commit, so that a failed commit cannot make it be written twice.
    commands::postCommand(shell_.IBDatabase(), shell_.IBTRWrite(), {c},
                          [&ds](qsizetype, const commands::TPostedRow& posted) {
                              // The returned key and creation time go into the appended row, which
                              // then counts as written.
                              ds.insertWritten({{QStringLiteral("ID_OPS7310"), posted.id},
                                                {QStringLiteral("CREATIONDH"), posted.creation}});
                          });
}

QAction* TTabEvents::menuDeleteAction(QMenu* menu) {
    QAction* del = menu->addAction(QStringLiteral("Supprimer la commande"));
    del->setObjectName(QStringLiteral("actSupprimerCommande"));
    // Shown in the menu only: the grid's own key handling does the deleting.
    del->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    del->setShortcutContext(Qt::WidgetShortcut);
    del->setShortcutVisibleInContextMenu(true);
    const db::TDataset& ds = *IBDatasetOps7310;
    // Disabled when the list is closed or has no current row, the same check DeleteCurrentCommand
    // makes.
    del->setEnabled(ds.active() && ds.currentRow() >= 0);
    return del;
}

void TTabEvents::DeleteCurrentCommand() {
    TDialogs::guarded(this, [&] {
        db::TDataset& ds = *IBDatasetOps7310;
        // Checked again here because the button and Ctrl+Delete reach this without the menu's
        // check.
        if (!ds.active() || ds.currentRow() < 0)
            return;
        // Deletes through the dataset's delete statement; commit after write makes it take effect
        // at once.
        if (TDialogs::confirm(this, QStringLiteral("Supprimer l'enregistrement ?")))
            ds.deleteCurrent();
    });
}

void TTabEvents::DBGridResultatDblClick(const QModelIndex& index) {
    TDialogs::guarded(this, [&] {
        const db::TDataset& ds = *IBOps7310Resultat;
        // The model row is used directly as the dataset row, so it is checked against rowCount
        // first.
        if (!ds.active() || !index.isValid() || index.row() >= ds.rowCount())
            return;
        const QString text =
            ds.value(index.row(), ds.fieldIndexOrThrow(QStringLiteral("TEXTERESULTAT"))).toString();
        const QString id =
            ds.value(index.row(), ds.fieldIndexOrThrow(QStringLiteral("ID_OPS7310RESULTAT"))).toString();
        // Created on first use, parented to the tab, then reused for every later answer.
        if (!FormTexteResultat)
            FormTexteResultat = new TFormTexteResultat(this);
        // The caption carries the answer's key, for example "Résultat #42".
        FormTexteResultat->ShowText(QStringLiteral("Résultat #") + id, text);
    });
}

void TTabEvents::followGridRow(int row) {
    // Ignored while followDatasetRow moves the grid, for no row, and when the dataset is already
    // on that row, so the two handlers do not feed each other.
    if (syncing_ || row < 0 || row == IBDatasetOps7310->currentRow())
        return;
    // Leaving a changed row posts it; when the server refuses, the grid stays on that row.
    if (!TDialogs::guarded(this, [&] { IBDatasetOps7310->setCurrentRow(row); }))
        followDatasetRow(IBDatasetOps7310->currentRow());
}

void TTabEvents::followDatasetRow(int row) {
    if (syncing_)
        return;
    // setCurrentIndex emits currentRowChanged, which would call followGridRow back; syncing_ stops
    // that round trip.
    syncing_ = true;
    const QModelIndex cur = DBGridOps7310->currentIndex();
    if (row < 0)
        DBGridOps7310->setCurrentIndex({});
    else if (cur.row() != row && row < dsOps7310->rowCount())
        DBGridOps7310->setCurrentIndex(dsOps7310->index(row, cur.isValid() ? cur.column() : 0));
    syncing_ = false;
}

bool TTabEvents::eventFilter(QObject* watched, QEvent* event) {
    if (watched != DBGridOps7310 || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    db::TDataset& ds = *IBDatasetOps7310;
    // Escape and Enter act only on a row being edited or inserted; otherwise the keys go on to the
    // grid.
    const bool pending = ds.state() == db::TDataset::State::Edit || ds.state() == db::TDataset::State::Insert;
    switch (key->key()) {
    case Qt::Key_Insert:
        // Plain Insert only: with any modifier, the key goes on to the grid.
        if (key->modifiers() != Qt::NoModifier)
            break;
        TDialogs::guarded(this, [&] { ds.append(); });
        // Returning true consumes the key, so the grid does not handle it as well.
        return true;
    case Qt::Key_Delete:
        if (!(key->modifiers() & Qt::ControlModifier))
            break;
        DeleteCurrentCommand();
        return true;
    case Qt::Key_Escape:
        if (!pending)
            break;
        TDialogs::guarded(this, [&] { ds.cancel(); });
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!pending)
            break;
        // Enter posts the pending row through the dataset's insert or update statement; a refusal
        // goes to the error box.
        TDialogs::guarded(this, [&] { ds.post(); });
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
