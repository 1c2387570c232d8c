#include "maintenance/TabDBStats.h"

#include "app/AppShell.h"

TTabDBStats::TTabDBStats(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {}
