#include "maintenance/TabDBStats.h"

#include "maintenance/HeaderStats.h"
#include "maintenance/LogView.h"
#include "maintenance/ServerLocation.h"
#include "widgets/AppShell.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"

#include <QPointer>

#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

TTabDBStats::TTabDBStats(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    bGetStats = new QPushButton(QStringLiteral("Get Stats"), this);
    MemoStats = new TLogView(this);
    MemoStats->setObjectName(QStringLiteral("MemoStats"));
    auto* layout = new QVBoxLayout(this);
    BusyStats = new TBusyBar(this);
    layout->addWidget(bGetStats, 0, Qt::AlignLeft);
    layout->addWidget(BusyStats);
    layout->addWidget(MemoStats, 1);
    connect(bGetStats, &QPushButton::clicked, this,
            [this] { TDialogs::guarded(this, [&] { bGetStatsClick(); }); });
}

namespace {
// Hands the lines read on the job's thread to the log view, in order.
class TPostedLines final : public TLineList {
public:
    TPostedLines(db::TJobContext& ctx, QPointer<TLogView> view) : ctx_(ctx), view_(std::move(view)) {}
    void addLine(const QString& line) override {
        ctx_.post([v = view_, line] { v->addLine(line); });
    }
    void appendToLastLine(const QString& text) override {
        ctx_.post([v = view_, text] { v->appendToLastLine(text); });
    }

private:
    db::TJobContext& ctx_;
    QPointer<TLogView> view_;
};
} // namespace

void TTabDBStats::bGetStatsClick() {
    if (running_)
        return;
    const TDatabaseNameParts parts = SplitDatabaseName(shell_.databaseNameShown());
    // The session's own credentials, not the administrator's.
    const db::TDatabase& session = shell_.IBDatabase();
    const TStatsRequest request{parts.server, parts.path, session.paramValue(QStringLiteral("user_name")),
                                session.paramValue(QStringLiteral("password")),
                                session.paramValue(QStringLiteral("sql_role_name"))};
    QPointer<TLogView> view(MemoStats);
    const db::TJob job = shell_.jobs().start(
        this, QStringLiteral("Lecture des statistiques…"), QString(),
        [request, view](db::TJobContext& ctx) {
            TPostedLines lines(ctx, view);
            readHeaderStats(request, lines, [&ctx, view](const QString& marked) {
                ctx.post([view, marked] { view->insertLineAtTop(marked); });
            });
        },
        [this](std::exception_ptr error) {
            running_ = false;
            bGetStats->setEnabled(true);
            MemoStats->flush(); // the lines received before a failure stay
            if (error)
                TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
            else
                MemoStats->verticalScrollBar()->setValue(0); // the marked lines are what one looks for
        });
    if (!job)
        return;
    running_ = true;
    bGetStats->setEnabled(false);
    BusyStats->follow(job, false);
}
