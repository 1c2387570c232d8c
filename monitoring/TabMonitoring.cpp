#include "monitoring/TabMonitoring.h"

#include "app/AppShell.h"

TTabMonitoring::TTabMonitoring(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {}
