#pragma once
// The Lock tab: edits the lock files of one application (its directory and title chosen by the
// user), fills the allowed stations with this workstation's name or reads the network's servers,
// writes the chosen locks, and removes both lock files on request. It keeps no state besides its
// controls: every operation makes a TApplicationLocker for the directory and title shown and lets
// it go.
#include "db/Jobs.h"
#include "station/NetResources.h"

#include <QWidget>
#include <functional>
#include <memory>

class TAppShell;
class TBusyBar;
class TEditTime;
class TNorvaleDate;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class TTabAppLocker : public QWidget {
    Q_OBJECT
public:
    explicit TTabAppLocker(TAppShell& shell, QWidget* parent = nullptr);
    ~TTabAppLocker() override;

    // Where the network's servers and this workstation's name come from (tests replace them).
    void setNetBrowserFactory(std::function<std::unique_ptr<station::TNetBrowser>()> f) {
        makeNetBrowser_ = std::move(f);
    }
    void setStationNameSource(std::function<QString()> f) { stationName_ = std::move(f); }

    // The event handlers, public so that the main window and tests can run them.
    void TabAppLockerShow();
    void AppLockerOpenClick();
    void bGetComputerNamesClick();
    void bAjouterStationCouranteClick();
    void NorvaleDateRepriseExit();
    void bAppLockerSaveClick();
    // Removes the lock files of the directory and title shown, after a confirmation naming them.
    void bDeverrouillerClick();

    // Controls, named as on the form.
    QLabel* Label2;
    QLineEdit* eAppLockerFileName;
    QLineEdit* eAppLockerAppTitle;
    QToolButton* AppLockerOpen;
    QLabel* Label3;
    QPlainTextEdit* MemoStationsAutorisees;
    QPushButton* bAjouterStationCourante;
    QPlainTextEdit* MemoComputerNames;
    QPushButton* bGetComputerNames;
    TBusyBar* BusyWalk;
    bool walking() const { return walkJob_ != nullptr; }
    QLabel* Label6;
    QPlainTextEdit* MemoMessage;
    QLabel* Label4;
    TNorvaleDate* NorvaleDateReprise;
    TEditTime* EditTimeReprise;
    QCheckBox* cbLockDatabase;
    QCheckBox* cbLockApplication;
    QPushButton* bAppLockerSave;
    QPushButton* bDeverrouiller;

    // A memo's lines: line breaks end lines, a final line break adds no empty line.
    static QStringList memoLines(const QPlainTextEdit* memo);
    // Each line followed by a line break.
    static void setMemoLines(QPlainTextEdit* memo, const QStringList& lines);
    static void appendMemoLine(QPlainTextEdit* memo, const QString& line);

protected:
    void showEvent(QShowEvent* e) override;

private:
    TAppShell& shell_;
    std::function<std::unique_ptr<station::TNetBrowser>()> makeNetBrowser_;
    db::TJob walkJob_;
    std::function<QString()> stationName_;
};
