#include "maintenance/TabDBStats.h"

#include "app/AppShell.h"
#include "maintenance/HeaderStats.h"
#include "maintenance/LogView.h"
#include "maintenance/ServerLocation.h"
#include "widgets/Dialogs.h"

#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

TTabDBStats::TTabDBStats(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    bGetStats = new QPushButton(QStringLiteral("Get Stats"), this);
    MemoStats = new TLogView(this);
    MemoStats->setObjectName(QStringLiteral("MemoStats"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bGetStats, 0, Qt::AlignLeft);
    layout->addWidget(MemoStats, 1);
    connect(bGetStats, &QPushButton::clicked, this,
            [this] { TDialogs::guarded(this, [&] { bGetStatsClick(); }); });
}

void TTabDBStats::bGetStatsClick() {
    const TDatabaseNameParts parts = SplitDatabaseName(shell_.databaseNameShown());
    // The session's own credentials, not the administrator's.
    const db::TDatabase& session = shell_.IBDatabase();
    const TStatsRequest request{parts.server, parts.path, session.paramValue(QStringLiteral("user_name")),
                                session.paramValue(QStringLiteral("password")),
                                session.paramValue(QStringLiteral("sql_role_name"))};
    try {
        readHeaderStats(request, *MemoStats,
                        [this](const QString& marked) { MemoStats->insertLineAtTop(marked); });
        MemoStats->verticalScrollBar()->setValue(0); // the marked lines are what one looks for
    } catch (...) {
        MemoStats->flush(); // the lines received before the failure stay
        throw;
    }
}
