// The Lock tab's flows, its dialogs answered by the test and the network replaced by a fake tree.
#include "locking/TabAppLocker.h"
#include "locking/uApplicationLocker.h"
#include "tests/station/FakeNetBrowser.h"
#include "tests/support/TestShells.h"
#include "tests/support/TestSupport.h"
#include "widgets/AppShell.h"
#include "widgets/EditTime.h"
#include "widgets/NorvaleDate.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <stdexcept>
#include <unistd.h>

using locking::TApplicationLocker;
using testsupport::TFakeDialogs;

namespace {

// The Lock tab reaches no database object.
using TNoDatabaseShell = testsupport::TNullShell;

// Returns an empty array when the file cannot be opened, so comparing bytes before and after also
// works for a file that has disappeared.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes one lock file under the exact name given. The title passed to the constructor plays no
// part here, because SaveToFile chooses the name.
void writeLock(const QString& dir, const QString& file, const QStringList& messages,
               const QStringList& stations, double resume) {
    TApplicationLocker l(QStringLiteral("unused"), dir);
    l.Messages = messages;
    l.Stations = stations;
    l.SetResumeDateTime(resume);
    l.SaveToFile(file);
}

// Uses the tab's own line splitting, so the expected lists follow the same rules the tab uses when
// it saves.
QStringList lines(const QPlainTextEdit* memo) {
    return TTabAppLocker::memoLines(memo);
}

const QString kTitle = QStringLiteral("Gestion");

} // namespace

class TestTabAppLocker : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void initialContent();
    void openWithoutLocks();
    void openWithBothLocks();
    void openChangesNothingWhenRefused_data();
    void openChangesNothingWhenRefused();
    void openBrokenLockKeepsOtherControls();
    void openDateOutOfRangeShowsTheRest();
    void saveWithNoBoxWritesNothing();
    void clearedApplicationBoxKeepsItsFile();
    void currentStationTwiceSavedOnce();
    void saveBeforeAnyDirectory();
    void saveResumeMoment_data();
    void saveResumeMoment();
    void failedDatabaseLockStopsTheSave();
    void switchingTabsResetsDateAndTime();
    void computerNamesAppended();
    void leavingAnEmptyDateClearsTheTime();
    void unlock_data();
    void unlock();
    void unlockKeepsEverythingWhenAFileCannotGo_data();
    void unlockKeepsEverythingWhenAFileCannotGo();

private:
    void open(const QString& dir, const QString& title = kTitle);

    // These are created fresh in init and deleted in cleanup, so no queued answer, file or widget
    // state carries over from one test function to the next.
    TFakeDialogs* dialogs = nullptr;
    QTemporaryDir* dir = nullptr;
    TNoDatabaseShell shell;
    TTabAppLocker* tab = nullptr;
    // Holds the fake network tree set in init; the browser factory copies it on every walk.
    testsupport::TFakeNetBrowser net;
};

void TestTabAppLocker::init() {
    // Each test starts from the same date and time format settings, which expected texts such as
    // "18:05" and "15/03/2024" rely on.
    dates::resetFormatSettings();
    dialogs = new TFakeDialogs;
    dir = new QTemporaryDir;
    tab = new TTabAppLocker(shell);
    // The servers are listed out of alphabetical order, so computerNamesAppended can show that the
    // memo keeps the browser's order and does not sort it.
    net = testsupport::TFakeNetBrowser::domainWithServers(
        {QStringLiteral("\\\\SRV-B"), QStringLiteral("\\\\SRV-A"), QStringLiteral("\\\\SRV-C")});
    // make_unique copies net, so every click of the computer-names button walks a fresh browser
    // over the same tree.
    tab->setNetBrowserFactory([this] { return std::make_unique<testsupport::TFakeNetBrowser>(net); });
    // A fixed station name gives the add-current-station button a known value, whatever machine
    // runs the test.
    tab->setStationNameSource([] { return QStringLiteral("TS_POSTE7"); });
}

void TestTabAppLocker::cleanup() {
    delete tab;
    delete dir;
    delete dialogs;
}

// Queues exactly one directory and one title and then clicks. The open flow asks for the directory
// first, so a cancelled directory leaves the title answer unused.
void TestTabAppLocker::open(const QString& directory, const QString& title) {
    dialogs->fileAnswers.push_back(directory);
    dialogs->inputAnswers.push_back(title);
    tab->AppLockerOpen->click();
}

void TestTabAppLocker::initialContent() {
    // "./" is the relative default that saveBeforeAnyDirectory resolves against the working
    // directory.
    QCOMPARE(tab->eAppLockerFileName->text(), QStringLiteral("./"));
    QCOMPARE(tab->eAppLockerAppTitle->text(), QStringLiteral("Application.Title"));
    QVERIFY(tab->eAppLockerFileName->isReadOnly() && tab->eAppLockerAppTitle->isReadOnly());
    QCOMPARE(tab->MemoMessage->toPlainText(), QStringLiteral("Mise à jour de Orvantis"));
    QCOMPARE(tab->MemoComputerNames->toPlainText(), QStringLiteral("MemoComputerNames"));
    QVERIFY(tab->MemoStationsAutorisees->toPlainText().isEmpty());
    QCOMPARE(tab->EditTimeReprise->text(), QStringLiteral("00:00"));
    // The date field may stay empty and cannot go past today, and MaxDate is today's value.
    QVERIFY(tab->NorvaleDateReprise->VidePermis());
    QVERIFY(tab->NorvaleDateReprise->MaxToday());
    QCOMPARE(tab->NorvaleDateReprise->MaxDate(), dates::today());
    QCOMPARE(tab->cbLockDatabase->text(), QStringLiteral("Barrer la BD"));
    QCOMPARE(tab->cbLockApplication->text(), QStringLiteral("Barrer l'application"));
    QVERIFY(!tab->cbLockDatabase->isChecked() && !tab->cbLockApplication->isChecked());
    QCOMPARE(tab->AppLockerOpen->toolTip(), QStringLiteral("Ouvrir un fichier de configuration"));
}

void TestTabAppLocker::openWithoutLocks() {
    // The boxes are checked and a station is typed before opening, to prove that opening a
    // directory with no lock file resets every one of them.
    tab->cbLockDatabase->setChecked(true);
    tab->cbLockApplication->setChecked(true);
    tab->MemoStationsAutorisees->setPlainText(QStringLiteral("PC1"));
    open(dir->path());
    QCOMPARE(dialogs->inputs,
             QStringList{QStringLiteral("Titre de l'application|Quel est le Application.Title?|")});
    QVERIFY(dialogs->errors.isEmpty());
    QCOMPARE(tab->eAppLockerFileName->text(), dir->path());
    QCOMPARE(tab->eAppLockerAppTitle->text(), kTitle);
    QVERIFY(!tab->cbLockDatabase->isChecked());
    QVERIFY(!tab->cbLockApplication->isChecked());
    QVERIFY(tab->MemoMessage->toPlainText().isEmpty()); // the default message is gone
    QVERIFY(tab->MemoStationsAutorisees->toPlainText().isEmpty());
    QVERIFY(tab->NorvaleDateReprise->IsNull());
    // An empty date field reads as 0.0, the same value the saveResumeMoment rows use for
    // "nothing".
    QCOMPARE(tab->NorvaleDateReprise->Date(), 0.0);
    QVERIFY(tab->EditTimeReprise->text().isEmpty());
}

void TestTabAppLocker::openWithBothLocks() {
    // The two lock files get different messages, stations and resume moments, so each assertion
    // shows which file supplied the value.
    const double appResume = dates::encode(2023, 5, 1, 8, 0), dbResume = dates::encode(2023, 6, 2, 18, 5);
    writeLock(dir->path(), kTitle + QStringLiteral(".lck"), {QStringLiteral("appli")},
              {QStringLiteral("PC1"), QStringLiteral("PC 2")}, appResume);
    // The database lock has a message list with an empty second line and an empty station list.
    writeLock(dir->path(), QStringLiteral("Database.lck"), {QStringLiteral("base"), QString()}, {}, dbResume);
    open(dir->path());
    QVERIFY(dialogs->errors.isEmpty());
    QVERIFY(tab->cbLockDatabase->isChecked());
    QVERIFY(tab->cbLockApplication->isChecked());
    // Each message line is followed by a newline, so the list "base" and "" becomes "base\n" +
    // "\n".
    QCOMPARE(tab->MemoMessage->toPlainText(), QStringLiteral("base\n\n"));
    // "Database.lck" has an element for every field, so it wins everywhere.
    QVERIFY(tab->MemoStationsAutorisees->toPlainText().isEmpty());
    // The date field holds only the day of 2023-06-02 18:05; the 18:05 part goes to the time
    // field.
    QCOMPARE(tab->NorvaleDateReprise->Date(), dates::wholeDay(dbResume));
    QVERIFY(!tab->NorvaleDateReprise->IsNull());
    QCOMPARE(tab->EditTimeReprise->text(), QStringLiteral("18:05"));
}

void TestTabAppLocker::openChangesNothingWhenRefused_data() {
    // "directories" and "titles" are the queued dialog answers, and "messages" is how many notices
    // the refusal must show.
    QTest::addColumn<QStringList>("directories");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("messages");
    // An empty answer list leaves the queue empty, which these rows treat as a cancelled dialog.
    QTest::newRow("directory-cancelled") << QStringList{} << QStringList{kTitle} << 0;
    QTest::newRow("title-cancelled") << QStringList{QStringLiteral("DIR")} << QStringList{} << 0;
    // A title holding "/" or "\" could reach outside the chosen directory once it becomes part of
    // a file name, so it is refused with one message.
    QTest::newRow("title-with-separator")
        << QStringList{QStringLiteral("DIR")} << QStringList{QStringLiteral("../x")} << 1;
    QTest::newRow("title-with-backslash")
        << QStringList{QStringLiteral("DIR")} << QStringList{QStringLiteral("a\\b")} << 1;
}

void TestTabAppLocker::openChangesNothingWhenRefused() {
    QFETCH(QStringList, directories);
    QFETCH(QStringList, titles);
    QFETCH(int, messages);
    for (const QString& d : directories)
        dialogs->fileAnswers.push_back(d == QLatin1String("DIR") ? dir->path() : d);
    for (const QString& t : titles)
        dialogs->inputAnswers.push_back(t);
    // The box is checked beforehand, so an open that changed anything would show up here as an
    // unchecked box.
    tab->cbLockApplication->setChecked(true);
    tab->AppLockerOpen->click();
    QCOMPARE(tab->eAppLockerFileName->text(), QStringLiteral("./"));
    QCOMPARE(tab->eAppLockerAppTitle->text(), QStringLiteral("Application.Title"));
    QCOMPARE(tab->MemoMessage->toPlainText(), QStringLiteral("Mise à jour de Orvantis"));
    QVERIFY(tab->cbLockApplication->isChecked());
    QCOMPARE(dialogs->messages.size(), messages);
    QVERIFY(dialogs->errors.isEmpty());
}

// A refused lock file: the tab names the new directory and shows nothing of the one opened
// before (its stations, message, boxes and date), so that nothing of it is saved here by mistake.
void TestTabAppLocker::openBrokenLockKeepsOtherControls() {
    // A second directory holds a valid lock, so the tab shows real values that the broken open
    // must clear.
    QTemporaryDir first;
    writeLock(first.path(), QStringLiteral("Database.lck"), {QStringLiteral("ancien message")},
              {QStringLiteral("ANCIEN-PC")}, dates::encode(2030, 1, 2, 3, 4));
    open(first.path());
    QCOMPARE(lines(tab->MemoStationsAutorisees), QStringList{QStringLiteral("ANCIEN-PC")});
    QVERIFY(tab->cbLockDatabase->isChecked());
    dialogs->messages.clear();

    QFile f(dir->filePath(QStringLiteral("Database.lck")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The unparseable resume value makes LoadFromFile fail, and the text of that failure is
    // expected word for word below.
    f.write("<Lock><DateHeureReprise>demain</DateHeureReprise></Lock>");
    f.close();
    open(dir->path());
    QCOMPARE(dialogs->errors,
             QStringList{QStringLiteral(
                 "TApplicationLocker.LoadFromFile : 'demain' n'est pas une date et heure valide")});
    QCOMPARE(tab->eAppLockerFileName->text(), dir->path());
    QCOMPARE(tab->eAppLockerAppTitle->text(), kTitle);
    QCOMPARE(tab->MemoMessage->toPlainText(), QString());
    QCOMPARE(tab->MemoStationsAutorisees->toPlainText(), QString());
    QVERIFY(!tab->cbLockDatabase->isChecked() && !tab->cbLockApplication->isChecked());
    QVERIFY(tab->NorvaleDateReprise->IsNull());
}

// The date is left out with a French warning; the message and stations are shown, and saving again
// works.
void TestTabAppLocker::openDateOutOfRangeShowsTheRest() {
    QFile f(dir->filePath(QStringLiteral("Database.lck")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The element name's escaped bytes are followed by "e", which is a hex digit, so the literal
    // is split to stop the escape from taking it in.
    f.write(
        "<Lock><TexteMessage>Arr\xC3\xAAt</TexteMessage><DateHeureReprise>0000-12-31 23:59</DateHeureReprise>"
        "<StationsAutoris\xC3\xA9"
        "es>PC1</StationsAutoris\xC3\xA9"
        "es></Lock>");
    f.close();
    open(dir->path());
    QVERIFY(dialogs->errors.isEmpty());
    // The year 0000 comes as one message and not as an error, and the other elements are still
    // loaded.
    QCOMPARE(dialogs->messages.size(), 1);
    QVERIFY2(dialogs->messages[0].contains(QStringLiteral("'0000-12-31 23:59'")) &&
                 dialogs->messages[0].contains(QStringLiteral("hors des dates possibles")),
             qPrintable(dialogs->messages[0]));
    QCOMPARE(lines(tab->MemoMessage), QStringList{QStringLiteral("Arrêt")});
    QCOMPARE(lines(tab->MemoStationsAutorisees), QStringList{QStringLiteral("PC1")});
    QVERIFY(tab->cbLockDatabase->isChecked());
    // Saving the loaded message and stations with the date left out must raise no error.
    tab->bAppLockerSave->click();
    QVERIFY2(dialogs->errors.isEmpty(), qPrintable(dialogs->errors.join(u'\n')));
}

void TestTabAppLocker::saveWithNoBoxWritesNothing() {
    // Opening an empty directory also empties the time field, which accounts for the first message
    // when saving.
    open(dir->path());
    tab->bAppLockerSave->click();
    // Neither box is checked, so saving writes no file, not even a hidden one.
    QVERIFY(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // The emptied time field says it cannot be read, then the notice comes.
    QCOMPARE(dialogs->messages,
             (QStringList{QStringLiteral("'' n'est pas une heure valide"), dialogs->messages.back()}));
    QVERIFY(dialogs->messages.back().startsWith(QStringLiteral("Le logiciel Gestion est barré.")));
}

void TestTabAppLocker::clearedApplicationBoxKeepsItsFile() {
    const QString appFile = dir->filePath(kTitle + QStringLiteral(".lck"));
    writeLock(dir->path(), kTitle + QStringLiteral(".lck"), {QStringLiteral("ancien")},
              {QStringLiteral("PC1")}, 0);
    const QByteArray before = readFile(appFile);
    open(dir->path());
    QVERIFY(tab->cbLockApplication->isChecked());
    // Only the database box stays checked, so only the database lock is rewritten, and the
    // application file is neither touched nor deleted.
    tab->cbLockApplication->setChecked(false);
    tab->cbLockDatabase->setChecked(true);
    tab->MemoMessage->setPlainText(QStringLiteral("nouveau"));
    tab->bAppLockerSave->click();
    QVERIFY(dialogs->errors.isEmpty());
    QCOMPARE(readFile(appFile), before);
    // The locker read back gives the new message, which comes from the database lock, because the
    // application file still holds "ancien".
    const TApplicationLocker r(kTitle, dir->path());
    QCOMPARE(r.Messages, QStringList{QStringLiteral("nouveau")});
    // The notice tells what is barred now that the database lock is written.
    QVERIFY(dialogs->messages.back().startsWith(QStringLiteral("La base de données de Gestion est barrée.")));
}

void TestTabAppLocker::currentStationTwiceSavedOnce() {
    writeLock(dir->path(), kTitle + QStringLiteral(".lck"), {}, {QStringLiteral("PC1")}, 0);
    open(dir->path());
    // Two clicks append the station name twice; the memo does not remove repeats.
    tab->bAjouterStationCourante->click();
    tab->bAjouterStationCourante->click();
    QCOMPARE(lines(tab->MemoStationsAutorisees),
             (QStringList{QStringLiteral("PC1"), QStringLiteral("TS_POSTE7"), QStringLiteral("TS_POSTE7")}));
    tab->bAppLockerSave->click();
    QVERIFY(dialogs->errors.isEmpty());
    const TApplicationLocker r(kTitle, dir->path());
    // The saved list keeps the file's PC1 first and holds TS_POSTE7 only once, even though the
    // memo had it twice.
    QCOMPARE(r.Stations, (QStringList{QStringLiteral("PC1"), QStringLiteral("TS_POSTE7")}));

    // A station removed from the memo but listed in the file is written again.
    tab->MemoStationsAutorisees->setPlainText(QStringLiteral("PC9"));
    tab->bAppLockerSave->click();
    const TApplicationLocker again(kTitle, dir->path());
    // The saved list is the file's stations followed by the memo's new names. Removing PC1 and
    // TS_POSTE7 from the memo does not remove them from the file.
    QCOMPARE(again.Stations,
             (QStringList{QStringLiteral("PC1"), QStringLiteral("TS_POSTE7"), QStringLiteral("PC9")}));

    // An empty or blank line between names is no station.
    tab->MemoStationsAutorisees->setPlainText(QStringLiteral("PC9\n\n  \nPC8\n"));
    tab->bAppLockerSave->click();
    // PC9 is already in the file, so it is not added again, and the blank lines are skipped. Only
    // PC8 is added.
    QCOMPARE(TApplicationLocker(kTitle, dir->path()).Stations,
             (QStringList{QStringLiteral("PC1"), QStringLiteral("TS_POSTE7"), QStringLiteral("PC9"),
                          QStringLiteral("PC8")}));
}

void TestTabAppLocker::saveBeforeAnyDirectory() {
    const QString previous = QDir::currentPath();
    // Before any open, the file name is "./", so the lock goes into the working directory, which
    // is therefore switched to the temporary one.
    QDir::setCurrent(dir->path());
    tab->cbLockApplication->setChecked(true);
    tab->bAppLockerSave->click();
    // The working directory is restored right after the click and before any check, so a failing
    // QVERIFY cannot leave it changed for later tests.
    QDir::setCurrent(previous);
    QVERIFY(dialogs->errors.isEmpty());
    // The default title "Application.Title" gives the file name, and the default message is saved
    // with it.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Application.Title.lck")});
    const TApplicationLocker r(QStringLiteral("Application.Title"), dir->path());
    QCOMPARE(r.Messages, QStringList{QStringLiteral("Mise à jour de Orvantis")});
    QVERIFY(dialogs->messages.front().startsWith(QStringLiteral("Le logiciel Application.Title est barré.")));
}

void TestTabAppLocker::saveResumeMoment_data() {
    QTest::addColumn<bool>("dateSet");
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<QList<bool>>("answers"); // to the question about a moment already past
    QTest::addColumn<double>("expected");     // 0: nothing written
    QTest::addColumn<QStringList>("messagesBeforeNotice");
    // 2024-03-15 18:05 is already past when the test runs, so the tab asks a question; answering
    // yes writes exactly that moment.
    QTest::newRow("past-moment-kept-when-confirmed") << true << QStringLiteral("18:05") << QList<bool>{true}
                                                     << dates::encode(2024, 3, 15, 18, 5) << QStringList{};
    QTest::newRow("past-moment-refused-writes-nothing")
        << true << QStringLiteral("18:05") << QList<bool>{false} << 0.0 << QStringList{};
    // An empty time reads as midnight, so the saved value is the day alone. The tab still asks,
    // because midnight of that day is past, and the unreadable-time message comes before the
    // notice.
    QTest::newRow("empty-time-is-midnight")
        << true << QString() << QList<bool>{true} << dates::encode(2024, 3, 15)
        << QStringList{QStringLiteral("'' n'est pas une heure valide")};
    // With no date, only the time of day is saved, as fromTime(06:30), and no question is asked.
    QTest::newRow("empty-date-keeps-the-time-without-question")
        << false << QStringLiteral("06:30") << QList<bool>{} << dates::fromTime(QTime(6, 30))
        << QStringList{};
}

void TestTabAppLocker::saveResumeMoment() {
    QFETCH(bool, dateSet);
    QFETCH(QString, timeText);
    QFETCH(QList<bool>, answers);
    QFETCH(double, expected);
    QFETCH(QStringList, messagesBeforeNotice);
    open(dir->path());
    // The date is set after open, because opening an empty directory clears both fields.
    if (dateSet)
        tab->NorvaleDateReprise->setDate(dates::encode(2024, 3, 15));
    tab->EditTimeReprise->setText(timeText);
    tab->cbLockDatabase->setChecked(true);
    for (bool a : answers)
        dialogs->confirmAnswers.push_back(a);
    // Messages from the open step are cleared, so that only the messages of the save are compared.
    dialogs->messages.clear();
    tab->bAppLockerSave->click();
    QVERIFY(dialogs->errors.isEmpty());
    // The past moment is said, with the day and the time, before anything is written.
    QCOMPARE(dialogs->confirmations.size(), answers.size());
    for (const QString& q : dialogs->confirmations)
        QVERIFY2(q.startsWith(QStringLiteral("La reprise indiquée, le 15/03/2024 à ")) &&
                     q.contains(QStringLiteral("est déjà passée")),
                 qPrintable(q));
    if (expected == 0) {
        QVERIFY(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(dialogs->messages.isEmpty());
        return;
    }
    // Every message except the last one, which is the notice, must match the row's list.
    QCOMPARE(dialogs->messages.mid(0, dialogs->messages.size() - 1), messagesBeforeNotice);
    const TApplicationLocker r(kTitle, dir->path());
    // The resume moment is a floating-point value, so it is compared within a small tolerance and
    // not for equality.
    QVERIFY(qAbs(r.ResumeDateTime - expected) < 1e-9);
}

void TestTabAppLocker::failedDatabaseLockStopsTheSave() {
    open(dir->path());
    const QString missing = dir->filePath(QStringLiteral("absent"));
    // The file-name field now points at a subdirectory that does not exist, so writing the
    // database lock fails.
    tab->eAppLockerFileName->setText(missing);
    tab->cbLockDatabase->setChecked(true);
    tab->cbLockApplication->setChecked(true);
    tab->bAppLockerSave->click();
    // Only one error is raised and the application lock is not attempted: both boxes were checked,
    // yet the directory stays empty.
    QCOMPARE(dialogs->errors.size(), 1);
    QVERIFY(dialogs->errors.front().startsWith(QStringLiteral("TApplicationLocker.SaveToFile : ")));
    QVERIFY(!dialogs->messages.join(QLatin1Char('\n')).contains(QStringLiteral("barr"))); // no notice
    QVERIFY(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestTabAppLocker::switchingTabsResetsDateAndTime() {
    writeLock(dir->path(), QStringLiteral("Database.lck"), {}, {}, dates::encode(2023, 6, 2, 18, 5));
    QTabWidget tabs;
    auto* other = new QWidget;
    tabs.addTab(other, QStringLiteral("Autre"));
    // The tab is detached before being added, so that the QTabWidget takes it over as a page.
    tab->setParent(nullptr);
    tabs.addTab(tab, QStringLiteral("Lock"));
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    tabs.setCurrentWidget(tab);
    open(dir->path());
    QCOMPARE(tab->NorvaleDateReprise->Date(), dates::encode(2023, 6, 2));
    // Leaving the tab and coming back refills the date with today and the time with the current
    // time, replacing the loaded 2023 values.
    tabs.setCurrentWidget(other);
    tabs.setCurrentWidget(tab);
    QCOMPARE(tab->NorvaleDateReprise->Date(), dates::today());
    QVERIFY(!tab->NorvaleDateReprise->IsNull());
    const double shown = tab->EditTimeReprise->GetTime();
    // Times are fractions of a day, so 2.0 / 1440 is two minutes, which allows for the clock
    // moving on during the test.
    QVERIFY(qAbs(shown - dates::timeOfDay(dates::now())) < 2.0 / 1440); // within two minutes
    // Without this, the QTabWidget would delete the tab when it goes out of scope, and cleanup
    // would delete it a second time.
    tab->setParent(nullptr);                                            // the fixture deletes it
}

void TestTabAppLocker::computerNamesAppended() {
    tab->bGetComputerNames->click();
    // The network walk finishes asynchronously, so QTRY_VERIFY polls until walking() turns false.
    QTRY_VERIFY(!tab->walking());
    const QStringList servers{QStringLiteral("\\\\SRV-B"), QStringLiteral("\\\\SRV-A"),
                              QStringLiteral("\\\\SRV-C")};
    // The servers are appended after the memo's existing first line, in the order the browser
    // gives them.
    QCOMPARE(lines(tab->MemoComputerNames), QStringList{QStringLiteral("MemoComputerNames")} + servers);
    tab->bGetComputerNames->click();
    QTRY_VERIFY(!tab->walking());
    // A second walk appends the same servers again; nothing already in the memo is removed.
    QCOMPARE(lines(tab->MemoComputerNames),
             QStringList{QStringLiteral("MemoComputerNames")} + servers + servers);
}

void TestTabAppLocker::leavingAnEmptyDateClearsTheTime() {
    tab->EditTimeReprise->SetTime(dates::fromTime(QTime(9, 15)));
    // Emitting OnExit stands for the user leaving the date field. With a date present, the time is
    // kept.
    emit tab->NorvaleDateReprise->OnExit(tab->NorvaleDateReprise);
    QCOMPARE(tab->EditTimeReprise->text(), QStringLiteral("09:15")); // a date is there
    // With the date now empty, the same exit clears the time, so no time is left without a day.
    tab->NorvaleDateReprise->setIsNull(true);
    emit tab->NorvaleDateReprise->OnExit(tab->NorvaleDateReprise);
    QVERIFY(tab->EditTimeReprise->text().isEmpty());
}

void TestTabAppLocker::unlock_data() {
    QTest::addColumn<bool>("database");
    QTest::addColumn<bool>("application");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("both") << true << true << true;
    QTest::newRow("application-only") << false << true << true;
    QTest::newRow("database-only") << true << false << true;
    QTest::newRow("refused") << true << true << false;
    QTest::newRow("none") << false << false << true;
}

void TestTabAppLocker::unlock() {
    QFETCH(bool, database);
    QFETCH(bool, application);
    QFETCH(bool, confirmed);
    const QString dbFile = dir->filePath(QStringLiteral("Database.lck"));
    const QString appFile = dir->filePath(kTitle + QStringLiteral(".lck"));
    // A lock belonging to another title must survive, which shows that unlocking deletes only
    // Database.lck and this title's own file.
    writeLock(dir->path(), QStringLiteral("Other.lck"), {}, {}, 0); // another application's lock
    if (database)
        writeLock(dir->path(), QStringLiteral("Database.lck"), {}, {}, 0);
    if (application)
        writeLock(dir->path(), kTitle + QStringLiteral(".lck"), {}, {}, 0);
    open(dir->path());
    // One answer is queued in every row; in the "none" row no question is asked, so it is never
    // used.
    dialogs->confirmAnswers.push_back(confirmed);
    tab->bDeverrouiller->click();
    QVERIFY(dialogs->errors.isEmpty());
    QStringList named;
    if (database)
        named << dbFile;
    if (application)
        named << appFile;
    // A question is asked only when at least one lock file exists, and it lists each file to
    // delete, one per line.
    QCOMPARE(dialogs->confirmations.size(), named.isEmpty() ? 0 : 1);
    if (!named.isEmpty())
        QVERIFY2(dialogs->confirmations[0].startsWith(QStringLiteral("Supprimer ces fichiers verrous ?\n") +
                                                      named.join(QLatin1Char('\n')) + u'\n') &&
                     dialogs->confirmations[0].contains(QStringLiteral("tous les postes peuvent de nouveau")),
                 qPrintable(dialogs->confirmations[0]));
    // Deleting is never the default answer.
    QCOMPARE(dialogs->defaultNo, dialogs->confirmations);
    QVERIFY(QFile::exists(dir->filePath(QStringLiteral("Other.lck"))));
    // Refusing leaves both files, both boxes and the message list as they were.
    if (!confirmed) {
        QVERIFY(QFile::exists(dbFile) && QFile::exists(appFile));
        QVERIFY(tab->cbLockDatabase->isChecked() && tab->cbLockApplication->isChecked());
        QVERIFY(dialogs->messages.isEmpty());
        return;
    }
    QVERIFY(!QFile::exists(dbFile) && !QFile::exists(appFile));
    QVERIFY(!tab->cbLockDatabase->isChecked() && !tab->cbLockApplication->isChecked());
    // After a confirmed unlock, the notice reports the application as not barred.
    QCOMPARE(dialogs->messages, QStringList{QStringLiteral("Le logiciel Gestion n'est pas barré.")});
}

// A lock file that cannot be removed (a read-only directory; as root, whom directory rights do
// not stop, a file marked immutable, the first or the second): a French message with the reason,
// and both files as they were.
void TestTabAppLocker::unlockKeepsEverythingWhenAFileCannotGo_data() {
    QTest::addColumn<bool>("second");
    QTest::newRow("database lock") << false;
    QTest::newRow("application lock") << true;
}

void TestTabAppLocker::unlockKeepsEverythingWhenAFileCannotGo() {
    QFETCH(bool, second);
    const QString dbFile = dir->filePath(QStringLiteral("Database.lck"));
    const QString appFile = dir->filePath(kTitle + QStringLiteral(".lck"));
    writeLock(dir->path(), QStringLiteral("Database.lck"), {QStringLiteral("base")}, {}, 0);
    writeLock(dir->path(), kTitle + QStringLiteral(".lck"), {QStringLiteral("appli")}, {}, 0);
    const QByteArray dbBefore = readFile(dbFile), appBefore = readFile(appFile);
    open(dir->path());
    // Root is not stopped by directory rights, so the way of making a file undeletable depends on
    // the effective user.
    const bool root = ::geteuid() == 0;
    const QString stuck = second ? appFile : dbFile;
    // The destructor runs on every return, including QSKIP and a failed check, so the file or
    // directory becomes deletable again and the temporary directory can be removed by cleanup.
    struct TRestore {
        QString dir, file;
        bool root;
        ~TRestore() {
            if (root)
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
            else
                QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    } restore{dir->path(), stuck, root};
    if (root) {
        // If chattr fails, the file system or environment cannot block the deletion, so the row is
        // skipped and not failed.
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), stuck}) != 0)
            QSKIP("this file system cannot mark a file immutable");
    } else {
        // A read-only directory blocks both deletions, and the first one, on the database lock,
        // fails first. Only the "database lock" row can therefore run without root.
        if (second)
            QSKIP("marking one file of a directory undeletable needs root (chattr)");
        QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::ExeOwner));
    }
    dialogs->confirmAnswers.push_back(true);
    tab->bDeverrouiller->click();
    QVERIFY(dialogs->errors.isEmpty());
    // Two messages are expected: the failure naming the stuck file, then the notice, which still
    // reports the database as barred.
    QCOMPARE(dialogs->messages.size(), 2);
    QCOMPARE(dialogs->messages.front(),
             QStringLiteral("Le fichier verrou « %1 » n'a pas pu être supprimé : accès refusé.").arg(stuck));
    QCOMPARE(readFile(dbFile), dbBefore);
    QCOMPARE(readFile(appFile), appBefore);
    // Neither file was removed, not even the one that could have been, so the unlock left nothing
    // partly done.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    QVERIFY(tab->cbLockDatabase->isChecked() && tab->cbLockApplication->isChecked());
    QVERIFY(dialogs->messages.back().startsWith(QStringLiteral("La base de données de Gestion est barrée.")));
}

QTEST_MAIN(TestTabAppLocker)
#include "tst_tabapplocker.moc"
