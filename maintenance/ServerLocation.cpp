#include "maintenance/ServerLocation.h"

void TServerLocation::SetupServerLocation(const QString& /*databaseName*/) {
    // Not built yet: the server location is asked of the services manager later.
}
