#pragma once
// After a logging configuration was saved: the offer to post the reload command to the stations
// and applications whose configuration changed, posted like the Events tab's "Ajouter Commande".
#include "commands/Ops7310.h"

#include <QList>

class QWidget;
class TAppShell;

namespace commands {

// Asks (default "Non") whether to post the reload command, the Events tab's first entry, for the
// targets; on "Oui" posts it on a job holding the session and says what was posted. Nothing is
// asked without targets.
void offerReload(QWidget* parent, TAppShell& shell, const QList<TCommandTarget>& targets);

} // namespace commands
