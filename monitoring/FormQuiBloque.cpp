/*
 * A window that looks for the oldest active transaction on the session's connection and shows the
 * answer as text. bActualiserClick starts findOldestActive as a job on the session; if the session
 * is busy, it sets pending_ and the resourceChanged handler runs it again once the session is
 * free. The job's end gives the grids back and calls readEnded, which keeps the answer and enables
 * "Voir dans Monitoring" only when that answer names an attachment. showQuiBloque keeps one such
 * window per top-level window and refreshes it each time it is called.
 */
#include "monitoring/FormQuiBloque.h"

#include "widgets/AppShell.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

TFormQuiBloque::TFormQuiBloque(TAppShell& shell, QWidget* parent) : QDialog(parent), shell_(shell) {
    setObjectName(QStringLiteral("FormQuiBloque"));
    setWindowTitle(QStringLiteral("Qui bloque ?"));
    setModal(false);
    MemoQuiBloque = new QPlainTextEdit(this);
    MemoQuiBloque->setObjectName(QStringLiteral("MemoQuiBloque"));
    MemoQuiBloque->setReadOnly(true);
    // Read only, yet selectable and copyable with the keyboard too.
    MemoQuiBloque->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    MemoQuiBloque->setLineWrapMode(QPlainTextEdit::NoWrap);
    BusyQuiBloque = new TBusyBar(this);
    bActualiser = new QPushButton(QStringLiteral("Actualiser"), this);
    bVoirMonitoring = new QPushButton(QStringLiteral("Voir dans Monitoring"), this);
    bVoirMonitoring->setEnabled(false);
    bFermer = new QPushButton(QStringLiteral("Fermer"), this);
    // Enter in the text must not close the window.
    for (QPushButton* b : {bActualiser, bVoirMonitoring, bFermer})
        b->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bActualiser);
    buttons->addWidget(bVoirMonitoring);
    buttons->addStretch(1);
    buttons->addWidget(bFermer);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BusyQuiBloque);
    layout->addWidget(MemoQuiBloque, 1);
    layout->addLayout(buttons);
    resize(760, 480);

    connect(bActualiser, &QPushButton::clicked, this, &TFormQuiBloque::bActualiserClick);
    connect(bVoirMonitoring, &QPushButton::clicked, this, &TFormQuiBloque::bVoirMonitoringClick);
    connect(bFermer, &QPushButton::clicked, this, &QWidget::close);
    // A refresh that met a busy session is made once, when the session resource is reported free;
    // pending_ is cleared first, so the same notice cannot start it twice.
    const QString session = QString::fromLatin1(db::TJobRunner::kSession);
    connect(&shell_.jobs(), &db::TJobRunner::resourceChanged, this,
            [this, session](const QString& r, bool busy) {
                if (r == session && !busy && pending_) {
                    pending_ = false;
                    bActualiserClick();
                }
            });
}

void TFormQuiBloque::bActualiserClick() {
    // A click while a read runs is ignored, not queued.
    if (running_)
        return;
    db::TDatabase* connection = &shell_.IBDatabase();
    db::TTransaction* consoleRead = &shell_.IBTransaction();
    // Shared by the job and its end, so that the answer outlives this window if it is closed
    // meanwhile.
    auto result = std::make_shared<monitoring::TOldestActive>();
    // The grids over the session's sets let go of them while the job uses the connection.
    shell_.lendSessionGrids(true);
    // The window may be closed (and freed) while it reads: the grids are given back all the
    // same, so the job belongs to the main window and this one is reached through a guard.
    TAppShell* shell = &shell_;
    QPointer<TFormQuiBloque> guard(this);
    QObject* owner = parentWidget() ? static_cast<QObject*>(parentWidget()) : this;
    const db::TJob job = shell_.jobs().start(
        owner, QStringLiteral("Recherche de la plus ancienne transaction active…"),
        QString::fromLatin1(db::TJobRunner::kSession),
        [connection, consoleRead, result](db::TJobContext&) {
            *result = monitoring::findOldestActive(*connection, consoleRead);
        },
        [shell, guard, result](std::exception_ptr error) {
            // The grids are given back on every end, even with the window gone; a lost connection
            // is then still reported to the main window.
            shell->lendSessionGrids(false);
            if (!guard) {
                if (TAppShell::isConnectionLost(error))
                    shell->sessionLost();
                return;
            }
            guard->readEnded(*result, error);
        });

    // No job was started, so no end will give the grids back: they are given back here.
    if (!job) {
        shell_.lendSessionGrids(false);
        pending_ = true;
        showText({QStringLiteral("La session est occupée par une autre tâche : la lecture se fera dès "
                                 "qu'elle sera libre.")});
        return;
    }
    running_ = true;
    bActualiser->setEnabled(false);
    BusyQuiBloque->follow(job, false);
}

void TFormQuiBloque::readEnded(const monitoring::TOldestActive& result, const std::exception_ptr& error) {
    running_ = false;
    bActualiser->setEnabled(true);
    if (!error) {
        answer_ = result;
        showAnswer();
        return;
    }
    // Cleared on failure so that "Voir dans Monitoring" cannot open the attachment of an earlier
    // answer.
    answer_.reset();
    bVoirMonitoring->setEnabled(false);
    QString why;
    try {
        // Rethrown so that describeCurrentException, which reads the exception being handled, can
        // describe it.
        std::rethrow_exception(error);
    } catch (...) {
        why = TDialogs::describeCurrentException();
    }
    // Shown in the window rather than in a box: the window may be refreshed unattended.
    showText({QStringLiteral("La lecture a échoué :"), why});
    if (TAppShell::isConnectionLost(error))
        shell_.sessionLost();
}

void TFormQuiBloque::bVoirMonitoringClick() {
    if (answer_ && answer_->hasAttachment())
        shell_.showMonitoringConnection(answer_->attachmentId);
}

void TFormQuiBloque::showAnswer() {
    showText(monitoring::quiBloqueLines(*answer_, answer_->readAt));
    bVoirMonitoring->setEnabled(answer_->hasAttachment());
}

void TFormQuiBloque::showText(const QStringList& lines) {
    MemoQuiBloque->setPlainText(lines.join(QLatin1Char('\n')));
}

void showQuiBloque(TAppShell& shell, QWidget* parent) {
    // The window is created as a child of the top-level window, so the search finds it on the next
    // call; WA_DeleteOnClose makes a closed one be created again. Without a parent, every call
    // makes a new window.
    QWidget* top = parent ? parent->window() : nullptr;
    TFormQuiBloque* form =
        top ? top->findChild<TFormQuiBloque*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!form) {
        form = new TFormQuiBloque(shell, top);
        form->setAttribute(Qt::WA_DeleteOnClose);
    }
    form->show();
    form->raise();
    form->activateWindow();
    // Each opening starts a read; if one is already running, the call does nothing.
    form->bActualiserClick();
}
