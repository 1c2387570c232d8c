#include "commands/TabEvents.h"

#include "app/AppShell.h"

#include <QComboBox>
#include <QVBoxLayout>

TTabEvents::TTabEvents(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    auto* lay = new QVBoxLayout(this);
    cbStation = new QComboBox(this);
    cbStation->setObjectName(QStringLiteral("cbStation"));
    lay->addWidget(cbStation);
    lay->addStretch();
}

void TTabEvents::OpenLists() {}
