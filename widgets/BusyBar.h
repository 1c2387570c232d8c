#pragma once
// Shows the job a tab is waiting for: what runs and for how long, a progress bar (a busy
// indicator when the total is unknown) and "Annuler". Hidden when no job runs. It polls the
// job ten times a second instead of being told of every step.
#include "db/Jobs.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TBusyBar : public QWidget {
    Q_OBJECT
public:
    explicit TBusyBar(QWidget* parent = nullptr);

    // Follows a job until it ends; cancellable shows "Annuler".
    void follow(const db::TJob& job, bool cancellable = true);
    db::TJob job() const { return job_; }

    // "12 s", "1 min 05 s".
    static QString elapsedText(qint64 ms);
    // "1,2 Go sur 10 Go" in French units.
    static QString sizeText(qint64 bytes);

    QLabel* lblTravail;
    QProgressBar* ProgressTravail;
    QPushButton* bAnnuler;

signals:
    void cancelRequested();

private:
    void refresh();
    db::TJob job_;
    QTimer* timer_;
};
