#include "logconfig/TabAppLogger.h"

#include "app/AppShell.h"

TTabAppLogger::TTabAppLogger(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {}

void TTabAppLogger::LoadConfigFile(const QString& /*fileName*/) {}

QString TTabAppLogger::fileNameText() const { return QStringLiteral("./AppLogger.xml"); }
