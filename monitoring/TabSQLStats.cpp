#include "monitoring/TabSQLStats.h"

#include "app/AppShell.h"
#include "monitoring/SqlBench.h"
#include "widgets/Dialogs.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {
QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}
} // namespace

TTabSQLStats::TTabSQLStats(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    MemoSQL = new QPlainTextEdit(QStringLiteral("--Inscrire le SQL à tester ici..."), this);
    MemoSQL->setObjectName(QStringLiteral("MemoSQL"));
    MemoSQL->setFixedHeight(129);
    bSQLExecute = new QPushButton(QStringLiteral("Exécuter SQL"), this);
    bSQLExecute->setObjectName(QStringLiteral("bSQLExecute"));
    Label13 = makeLabel(QStringLiteral("Label13"), QStringLiteral("CallTime:"), this);
    LabelCallTime = makeLabel(QStringLiteral("LabelCallTime"), QStringLiteral("-"), this);
    Label12 = makeLabel(QStringLiteral("Label12"), QStringLiteral("Reads :"), this);
    LabelReads = makeLabel(QStringLiteral("LabelReads"), QStringLiteral("-"), this);
    Label15 = makeLabel(QStringLiteral("Label15"), QStringLiteral("Fetches :"), this);
    labelFetches = makeLabel(QStringLiteral("labelFetches"), QStringLiteral("-"), this);
    MemoSQLResults = new QPlainTextEdit(this);
    MemoSQLResults->setObjectName(QStringLiteral("MemoSQLResults"));
    MemoSQLResults->setReadOnly(true);

    auto* bar = new QHBoxLayout;
    bar->addWidget(bSQLExecute);
    bar->addSpacing(16);
    for (QLabel* l : {Label13, LabelCallTime, Label12, LabelReads, Label15, labelFetches}) {
        bar->addWidget(l);
        if (l == LabelCallTime || l == LabelReads)
            bar->addSpacing(16);
    }
    bar->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MemoSQL);
    layout->addLayout(bar);
    layout->addWidget(MemoSQLResults, 1);

    connect(bSQLExecute, &QPushButton::clicked, this,
            [this] { TDialogs::guarded(this, [&] { bSQLExecuteClick(); }); });
}

void TTabSQLStats::bSQLExecuteClick() {
    if (running_)
        return;
    running_ = true;
    bSQLExecute->setEnabled(false);
    const auto done = qScopeGuard([this] {
        running_ = false;
        bSQLExecute->setEnabled(true);
    });

    sqlbench::TSink sink;
    sink.addLine = [this](const QString& line) { MemoSQLResults->appendPlainText(line); };
    sink.callTime = [this](qint64 ms) { LabelCallTime->setText(QString::number(ms) + QStringLiteral("ms")); };
    sink.pageCounts = [this](qint64 reads, qint64 fetches) {
        LabelReads->setText(QString::number(reads));
        labelFetches->setText(QString::number(fetches));
    };
    sink.processEvents = [] { QCoreApplication::processEvents(); };
    sqlbench::run(shell_.IBDatabase(), MemoSQL->toPlainText(), sink);
}
