#include "maintenance/TabDBRepair.h"

#include "app/AppShell.h"

TTabDBRepair::TTabDBRepair(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {}
