#pragma once
// The server's base location and tool directory, found through its services manager.
#include <QString>

class TServerLocation {
public:
    virtual ~TServerLocation() = default;
    QString BaseLocation;
    // Called by the activation sequence of the main window.
    virtual void SetupServerLocation(const QString& databaseName);
};
