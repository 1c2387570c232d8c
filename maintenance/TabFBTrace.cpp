#include "maintenance/TabFBTrace.h"

#include "app/AppShell.h"

TTabFBTrace::TTabFBTrace(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {}
