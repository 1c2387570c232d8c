#include "widgets/BusyBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr int kBusySteps = 8;
} // namespace

TBusyBar::TBusyBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BusyBar"));
    lblTravail = new QLabel(this);
    lblTravail->setObjectName(QStringLiteral("lblTravail"));
    ProgressTravail = new QProgressBar(this);
    ProgressTravail->setObjectName(QStringLiteral("ProgressTravail"));
    ProgressTravail->setTextVisible(false);
    ProgressTravail->setFixedWidth(160);
    bAnnuler = new QPushButton(QStringLiteral("Annuler"), this);
    bAnnuler->setObjectName(QStringLiteral("bAnnuler"));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(lblTravail, 1);
    lay->addWidget(ProgressTravail);
    lay->addWidget(bAnnuler);
    timer_ = new QTimer(this);
    // Four times a second is enough for the eye; the window's work while a job runs is taken from
    // the job's share of the processor (the SQL bench's fetch loop runs beside it).
    timer_->setInterval(250);
    connect(timer_, &QTimer::timeout, this, &TBusyBar::refresh);
    connect(bAnnuler, &QPushButton::clicked, this, [this] {
        if (!job_)
            return;
        bAnnuler->setEnabled(false);
        bAnnuler->setText(QStringLiteral("Arrêt…"));
        job_->cancel();
        emit cancelRequested();
    });
    hide();
}

void TBusyBar::follow(const db::TJob& job, bool cancellable) {
    job_ = job;
    if (!job) {
        timer_->stop();
        hide();
        return;
    }
    bAnnuler->setVisible(cancellable);
    bAnnuler->setEnabled(true);
    bAnnuler->setText(QStringLiteral("Annuler"));
    refresh();
    show();
    timer_->start();
}

void TBusyBar::refresh() {
    if (!job_ || job_->finished()) {
        follow({});
        return;
    }
    lblTravail->setText(job_->status() + QLatin1Char(' ') + elapsedText(job_->elapsedMs()));
    const qint64 total = job_->total();
    if (total <= 0) {
        // Busy: a bar that steps with the timer. The style's own busy animation would repaint it
        // thirty times a second for as long as the job runs.
        ProgressTravail->setRange(0, kBusySteps);
        ProgressTravail->setValue(int((job_->elapsedMs() / timer_->interval()) % (kBusySteps + 1)));
    } else {
        ProgressTravail->setRange(0, 1000);
        ProgressTravail->setValue(int(qBound(qint64(0), job_->done() * 1000 / total, qint64(1000))));
    }
}

QString TBusyBar::elapsedText(qint64 ms) {
    const qint64 s = ms / 1000;
    if (s < 60)
        return QString::number(s) + QStringLiteral(" s");
    return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString TBusyBar::sizeText(qint64 bytes) {
    const QLocale fr(QLocale::French, QLocale::France);
    const double b = double(bytes);
    if (bytes >= 1000LL * 1000 * 1000)
        return fr.toString(b / 1e9, 'f', 1) + QStringLiteral(" Go");
    if (bytes >= 1000LL * 1000)
        return fr.toString(b / 1e6, 'f', 1) + QStringLiteral(" Mo");
    if (bytes >= 1000)
        return fr.toString(b / 1e3, 'f', 1) + QStringLiteral(" ko");
    return QString::number(bytes) + QStringLiteral(" o");
}
