#include "monitoring/TabSQLStats.h"

#include "app/AppShell.h"

TTabSQLStats::TTabSQLStats(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {}
