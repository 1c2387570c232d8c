#pragma once
// What the window's header says after a failed connection: one French line, the whole text (the
// server's own, often English, included) for the tooltip.
#include <QString>
#include <exception>

struct TConnectionStatus {
    QString line; // French
    QString full; // the line, then every detail
};

TConnectionStatus connectionStatus(const std::exception_ptr& error);
