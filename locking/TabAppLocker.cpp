#include "locking/TabAppLocker.h"

#include "app/AppShell.h"

TTabAppLocker::TTabAppLocker(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {}
