/*
 * Builds the tab that edits one application's lock files: directory and title, allowed stations,
 * message, resume date and time, and which locks to write. AppLockerOpenClick loads a
 * TApplicationLocker for the chosen directory into the widgets. bAppLockerSaveClick builds a
 * locker from the widgets and writes the checked locks. bDeverrouillerClick removes the lock files
 * through LockRemoval and reloads the boxes from what is left. The network's computers are
 * gathered by a background job of the shell, one walk at a time.
 */
#include "locking/TabAppLocker.h"

#include <optional>

#include "locking/LockRemoval.h"
#include "locking/uApplicationLocker.h"
#include "station/Global_Computer.h"
#include "widgets/AppShell.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"
#include "widgets/EditTime.h"
#include "widgets/NorvaleDate.h"
#include "widgets/ShownIcon.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

using locking::TApplicationLocker;

namespace {

// Sets the object name and hands the widget back, so creating and naming fit in one expression.
template <class W> W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// In this tab the two fields are filled only by AppLockerOpenClick; being read-only keeps the
// title from being typed in past its check there.
QLineEdit* readOnlyEdit(const char* name, const QString& text, QWidget* parent) {
    auto* e = named(new QLineEdit(text, parent), name);
    e->setReadOnly(true);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button)); // on the button-face colour
    e->setPalette(p);
    return e;
}

} // namespace

// The net-browser factory and the station-name function are held as members, so the walk and the
// current-station button get them from here; the walk's job copies the factory when it starts.
TTabAppLocker::TTabAppLocker(TAppShell& shell, QWidget* parent)
    : QWidget(parent), shell_(shell), makeNetBrowser_(station::MakeNetBrowser),
      stationName_([] { return station::GetStationName(true, true); }) {
    Label2 = named(new QLabel(QStringLiteral("Répertoire Lock :"), this), "Label2");
    eAppLockerFileName = readOnlyEdit("eAppLockerFileName", QStringLiteral("./"), this);
    eAppLockerAppTitle = readOnlyEdit("eAppLockerAppTitle", QStringLiteral("Application.Title"), this);
    AppLockerOpen = named(new QToolButton(this), "AppLockerOpen");
    TShownIcon::set(AppLockerOpen, QStyle::SP_DirOpenIcon);
    AppLockerOpen->setToolTip(QStringLiteral("Ouvrir un fichier de configuration"));

    Label3 = named(new QLabel(QStringLiteral("Stations autorisées"), this), "Label3");
    MemoStationsAutorisees = named(new QPlainTextEdit(this), "MemoStationsAutorisees");
    bAjouterStationCourante =
        named(new QPushButton(QStringLiteral("AjouterStationCourante"), this), "bAjouterStationCourante");
    MemoComputerNames =
        named(new QPlainTextEdit(QStringLiteral("MemoComputerNames"), this), "MemoComputerNames");
    bGetComputerNames = named(new QPushButton(QStringLiteral("GetComputerNames"), this), "bGetComputerNames");

    Label6 = named(new QLabel(QStringLiteral("Message supplémentaire"), this), "Label6");
    MemoMessage = named(new QPlainTextEdit(QStringLiteral("Mise à jour de Orvantis"), this), "MemoMessage");
    Label4 = named(new QLabel(QStringLiteral("Date et Heure de reprise"), this), "Label4");
    NorvaleDateReprise = named(new TNorvaleDate(this), "NorvaleDateReprise");
    // An empty date is allowed because a lock may carry no resume moment; AppLockerOpenClick sets
    // it empty when the locker's ResumeDateTime is 0.
    NorvaleDateReprise->setVidePermis(true);
    NorvaleDateReprise->setMaxToday(true);
    NorvaleDateReprise->setBtnSpace(3);
    NorvaleDateReprise->setCouleur(palette().color(QPalette::Window));
    EditTimeReprise = named(new TEditTime(this), "EditTimeReprise");
    // 40 by 21 unless the font needs more: a field narrower than its text shows "00" only.
    const QSize fit = EditTimeReprise->fittingSize();
    EditTimeReprise->setFixedSize(qMax(40, fit.width()), qMax(21, fit.height()));
    cbLockDatabase = named(new QCheckBox(QStringLiteral("Barrer la BD"), this), "cbLockDatabase");
    cbLockApplication =
        named(new QCheckBox(QStringLiteral("Barrer l'application"), this), "cbLockApplication");
    bAppLockerSave = named(new QPushButton(QStringLiteral("Save"), this), "bAppLockerSave");
    bDeverrouiller = named(new QPushButton(QStringLiteral("Déverrouiller"), this), "bDeverrouiller");

    // Layout: the lock's location on top; below, the allowed stations, the network's computers,
    // and the message with the resume moment and the locks to write.
    auto* top = new QHBoxLayout;
    top->addWidget(Label2);
    top->addWidget(eAppLockerFileName, 3);
    top->addWidget(eAppLockerAppTitle, 1);
    top->addWidget(AppLockerOpen);

    auto* resume = new QHBoxLayout;
    resume->addWidget(NorvaleDateReprise);
    resume->addWidget(EditTimeReprise);
    resume->addStretch();

    auto* message = new QVBoxLayout;
    message->addWidget(MemoMessage, 1);
    message->addWidget(Label4);
    message->addLayout(resume);
    message->addWidget(cbLockDatabase);
    message->addWidget(cbLockApplication);

    auto* body = new QGridLayout;
    body->addWidget(Label3, 0, 0);
    body->addWidget(Label6, 0, 2);
    body->addWidget(MemoStationsAutorisees, 1, 0);
    body->addWidget(MemoComputerNames, 1, 1);
    body->addLayout(message, 1, 2);
    body->addWidget(bAjouterStationCourante, 2, 0);
    body->addWidget(bGetComputerNames, 2, 1);
    BusyWalk = new TBusyBar(this);
    body->addWidget(BusyWalk, 3, 1);
    auto* actions = new QHBoxLayout;
    actions->addWidget(bAppLockerSave);
    actions->addWidget(bDeverrouiller);
    actions->addStretch();
    body->addLayout(actions, 2, 2);
    // All three columns share the width equally, and the memo row takes the extra height.
    for (int column = 0; column < 3; ++column)
        body->setColumnStretch(column, 1);
    body->setRowStretch(1, 1);

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top);
    outer->addLayout(body, 1);

    // Every button and the date's exit run their handler inside TDialogs::guarded with this tab,
    // as the show event and the walk's error do.
    const auto on = [this](auto* sender, auto signal, void (TTabAppLocker::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { TDialogs::guarded(this, [&] { (this->*handler)(); }); });
    };
    on(AppLockerOpen, &QToolButton::clicked, &TTabAppLocker::AppLockerOpenClick);
    on(bGetComputerNames, &QPushButton::clicked, &TTabAppLocker::bGetComputerNamesClick);
    on(bAjouterStationCourante, &QPushButton::clicked, &TTabAppLocker::bAjouterStationCouranteClick);
    on(bAppLockerSave, &QPushButton::clicked, &TTabAppLocker::bAppLockerSaveClick);
    on(bDeverrouiller, &QPushButton::clicked, &TTabAppLocker::bDeverrouillerClick);
    on(NorvaleDateReprise, &TNorvaleDate::OnExit, &TTabAppLocker::NorvaleDateRepriseExit);
}

TTabAppLocker::~TTabAppLocker() = default;

void TTabAppLocker::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // A page of the tab control is shown when it comes into view; a window restored from the task
    // bar sends a spontaneous show, which is no change of tab.
    if (!e->spontaneous())
        TDialogs::guarded(this, [&] { TabAppLockerShow(); });
}

// Gives back the lines setMemoLines wrote by dropping its trailing newline before splitting:
// a\nb\n gives a and b, an empty memo gives no line, and a memo holding only a newline gives one
// empty line.
QStringList TTabAppLocker::memoLines(const QPlainTextEdit* memo) {
    QString text = memo->toPlainText();
    if (text.isEmpty())
        return {};
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// Every line, the last included, ends with a newline, which memoLines drops again.
void TTabAppLocker::setMemoLines(QPlainTextEdit* memo, const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    memo->setPlainText(text);
}

// A newline is added first only when the text does not already end with one, so typed lines and
// added lines stay one per line.
void TTabAppLocker::appendMemoLine(QPlainTextEdit* memo, const QString& line) {
    QTextCursor c(memo->document());
    c.movePosition(QTextCursor::End);
    const QString text = memo->toPlainText();
    c.insertText((text.isEmpty() || text.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n")) +
                 line);
}

// Each non-spontaneous show resets the resume fields to now, replacing what was loaded or typed.
void TTabAppLocker::TabAppLockerShow() {
    NorvaleDateReprise->setDate(dates::today());
    EditTimeReprise->SetTime(dates::now());
}

// The directory is chosen first and the title asked second; cancelling either leaves the tab as it
// was.
void TTabAppLocker::AppLockerOpenClick() {
    const QString directory = TDialogs::handler().chooseDirectory(
        window(), QStringLiteral("Sélectionner le répertoire de l'application"),
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    if (directory.isEmpty())
        return;
    QString title;
    if (!TDialogs::handler().input(this, QStringLiteral("Titre de l'application"),
                                   QStringLiteral("Quel est le Application.Title?"), &title))
        return;
    // The lock file is named after the title: a path in it would put the file elsewhere.
    if (locking::IsUnsafeLockTitle(title)) {
        TDialogs::message(this, QStringLiteral("Le titre de l'application ne peut contenir ni séparateur de "
                                               "chemin (« / », « \\ ») ni « .. »."));
        return;
    }
    eAppLockerFileName->setText(directory);
    eAppLockerAppTitle->setText(title);

    // The tab names the new directory from now on: nothing of the previous one may stay shown,
    // even when this one's lock file is refused.
    const auto clearShown = [this] {
        NorvaleDateReprise->setIsNull(true);
        EditTimeReprise->clear();
        MemoMessage->clear();
        MemoStationsAutorisees->clear();
        cbLockDatabase->setChecked(false);
        cbLockApplication->setChecked(false);
    };
    // The locker is built inside try so that a throwing load clears the shown values before the
    // error goes on; optional lets it be declared outside that block.
    std::optional<TApplicationLocker> loaded;
    try {
        loaded.emplace(title, directory);
    } catch (...) {
        clearShown();
        throw;
    }
    const TApplicationLocker& locker = *loaded;
    // A ResumeDateTime of 0 means no resume moment, so both fields are emptied.
    if (locker.ResumeDateTime != 0) {
        NorvaleDateReprise->setDate(locker.ResumeDateTime);
        EditTimeReprise->SetTime(locker.ResumeDateTime);
    } else {
        NorvaleDateReprise->setIsNull(true);
        EditTimeReprise->clear();
    }
    setMemoLines(MemoMessage, locker.Messages);
    setMemoLines(MemoStationsAutorisees, locker.Stations);
    cbLockDatabase->setChecked(locker.DatabaseLocked);
    cbLockApplication->setChecked(locker.ApplicationLocked);
    // Each load warning is shown in its own message, after the fields are filled.
    for (const QString& warning : locker.LoadWarnings)
        TDialogs::message(this, warning);
}

void TTabAppLocker::bGetComputerNamesClick() {
    // Only one walk at a time: a click while walkJob_ is set does nothing.
    if (walkJob_)
        return;
    // The walk waits on every container of the network: a job, which "Annuler" abandons (its
    // answer is then dropped; the browse ends by its own timeouts).
    auto names = std::make_shared<QStringList>();
    // names is shared by the work, which fills it, and the completion, which reads it, so it lives
    // until whichever finishes last.
    walkJob_ = shell_.jobs().start(
        this, QStringLiteral("Recherche des ordinateurs du réseau…"), QString(),
        [names, make = makeNetBrowser_](db::TJobContext&) {
            const std::unique_ptr<station::TNetBrowser> browser = make();
            station::GetNetResourceNames(*browser, station::RESOURCETYPE_DISK,
                                         station::RESOURCEDISPLAYTYPE_SERVER, *names);
        },
        [this, names](std::exception_ptr error) {
            // cancelled() is read before the reset, since the reset drops the only way to tell.
            const bool abandoned = walkJob_ && walkJob_->cancelled();
            walkJob_.reset();
            bGetComputerNames->setEnabled(true);
            if (abandoned)
                return;
            if (error) {
                // A failed walk's error is rethrown inside TDialogs::guarded so it is reported
                // like any handler's.
                TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
                return;
            }
            // Names are appended, so repeated walks add to the memo rather than replace its text.
            for (const QString& name : std::as_const(*names))
                appendMemoLine(MemoComputerNames, name);
        });
    // When the shell starts no job, the button stays enabled and no bar follows.
    if (!walkJob_)
        return;
    bGetComputerNames->setEnabled(false);
    BusyWalk->follow(walkJob_, true);
}

void TTabAppLocker::bAjouterStationCouranteClick() {
    // stationName_ is the function given at construction, station::GetStationName(true, true) by
    // default.
    appendMemoLine(MemoStationsAutorisees, stationName_());
}

// Emptying the date also empties the time, so no time stays shown without a date.
void TTabAppLocker::NorvaleDateRepriseExit() {
    if (NorvaleDateReprise->IsNull())
        EditTimeReprise->clear();
}

void TTabAppLocker::bAppLockerSaveClick() {
    // The constructor reads the directory's present lock files, as in AppLockerOpenClick; Messages
    // is then replaced outright and each non-empty station is passed to AddStation.
    TApplicationLocker locker(eAppLockerAppTitle->text(), eAppLockerFileName->text());
    const dates::TDateTime resume = NorvaleDateReprise->Date() + EditTimeReprise->GetTime();
    // The stations would be told that service is back at a time already gone: say it first.
    // Below one day there is no resume date, only a time, and nothing to compare.
    if (resume >= 1 && resume < dates::now() &&
        !TDialogs::confirmDefaultNo(this, locking::PastResumeQuestion(resume)))
        return;
    locker.SetResumeDateTime(resume);
    locker.Messages = memoLines(MemoMessage);
    for (const QString& station : memoLines(MemoStationsAutorisees))
        if (!station.trimmed().isEmpty()) // an empty line is no station
            locker.AddStation(station);
    // The notice tells what the directory holds once saved: a lock written now counts as set.
    QStringList notes; // an owner that could not be kept
    // Only checked locks are written; an unchecked box leaves that lock file untouched and its
    // flag as loaded.
    if (cbLockDatabase->isChecked()) {
        notes << locker.SaveDatabaseLock();
        locker.DatabaseLocked = true;
    }
    if (cbLockApplication->isChecked()) {
        notes << locker.SaveApplicationLock();
        locker.ApplicationLocked = true;
    }
    // Saves with nothing to report give empty notes, dropped here so no blank lines are shown.
    notes.removeAll(QString());
    if (!notes.isEmpty())
        TDialogs::message(this, notes.join(QLatin1Char('\n')));
    locker.ShowLockMessage(this);
}

void TTabAppLocker::bDeverrouillerClick() {
    const QString title = eAppLockerAppTitle->text(), directory = eAppLockerFileName->text();
    if (locking::IsUnsafeLockTitle(title))
        return; // the title is only ever set by AppLockerOpenClick, which refuses such titles
    // Only existing files are offered, so the confirmation lists just what will be removed.
    const QStringList files = locking::ExistingLockFiles(title, directory);
    if (files.isEmpty()) {
        TDialogs::message(this, locking::UnlockedNotice(title));
        return;
    }
    // The default answer is no.
    if (!TDialogs::confirmDefaultNo(this, locking::UnlockConfirmation(files)))
        return;
    // RemoveLockFiles uses moveWithoutReplacing here; its error can come with some files already
    // removed or with none removed.
    const locking::TUnlockOutcome outcome = locking::RemoveLockFiles(files);
    if (!outcome.error.isEmpty())
        TDialogs::message(this, outcome.error);
    // The boxes and the notice follow what the directory holds now.
    const TApplicationLocker locker(title, directory);
    cbLockDatabase->setChecked(locker.DatabaseLocked);
    cbLockApplication->setChecked(locker.ApplicationLocked);
    // A lock that is still present, such as one RemoveLockFiles could not remove, is shown with
    // its message; otherwise the unlocked notice is shown.
    if (locker.DatabaseLocked || locker.ApplicationLocked)
        locker.ShowLockMessage(this);
    else
        TDialogs::message(this, locking::UnlockedNotice(title));
}
