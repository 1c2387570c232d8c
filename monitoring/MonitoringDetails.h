#pragma once
// The Monitoring tab's details pane: the current row's statement text and statistics, read
// once the keyboard rests on a row, where the tab reads its monitoring tables (the tab's own
// attachment while refresh is on, else the window's session); once that is free when a job
// holds it. A recorded row shows what the record holds.
#include "monitoring/MonitoringSnapshot.h"

#include <QObject>

class QPlainTextEdit;
class QTimer;
class QWidget;
class TAppShell;

namespace db {
class TDataset;
}

namespace monitoring {

class TMonitoringRefresh;
class TMonitoringViews;

class TDetailsPane : public QObject {
    Q_OBJECT
public:
    // The tab's controls this part fills.
    struct TWidgets {
        QPlainTextEdit* sql = nullptr;
        QPlainTextEdit* stats = nullptr;
        db::TDataset* dataset = nullptr; // its current row is the one detailed
    };
    TDetailsPane(TAppShell& shell, QWidget* host, const TWidgets& w, TMonitoringViews& views,
                 TMonitoringRefresh& refresh);

    // Reads the current row's details now.
    void request();
    // Empties the pane; why is said in the statistics.
    void clear(const QString& why);

signals:
    // The pane was filled for the current row.
    void shown();

private:
    void show(const TRowDetails& d);

    TAppShell& shell_;
    QWidget* host_;
    TWidgets w_;
    TMonitoringViews& views_;
    TMonitoringRefresh& refresh_;
    QTimer* timer_ = nullptr;
    bool pending_ = false; // asked while the attachment was held: read once it is free
};

} // namespace monitoring
