#pragma once
// "Qui bloque ?": who holds the oldest active transaction, read through the session's
// connection as a job (the window never waits on the server), shown as copyable text, with a
// way to the Monitoring rows of that connection. Non-modal; one per main window.
#include "monitoring/OldestActive.h"

#include <QDialog>
#include <exception>
#include <optional>

class QPlainTextEdit;
class QPushButton;
class TAppShell;
class TBusyBar;

class TFormQuiBloque : public QDialog {
    Q_OBJECT
public:
    explicit TFormQuiBloque(TAppShell& shell, QWidget* parent = nullptr);

    // Reads again; when the session is held by another job, reads as soon as it is free.
    void bActualiserClick();
    void bVoirMonitoringClick();

    // The last answer read, if any.
    const std::optional<monitoring::TOldestActive>& answer() const { return answer_; }

    QPlainTextEdit* MemoQuiBloque;
    TBusyBar* BusyQuiBloque;
    QPushButton* bActualiser;
    QPushButton* bVoirMonitoring;
    QPushButton* bFermer;

private:
    void readEnded(const monitoring::TOldestActive& result, const std::exception_ptr& error);
    void showAnswer();
    void showText(const QStringList& lines);

    TAppShell& shell_;
    std::optional<monitoring::TOldestActive> answer_;
    bool running_ = false;
    bool pending_ = false; // asked while the session was busy
};

// Opens the window of the parent's main window (made at first use), brings it to the front and
// reads the answer again.
void showQuiBloque(TAppShell& shell, QWidget* parent);
