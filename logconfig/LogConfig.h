#pragma once
// The logging configuration file AppLogger.xml as this console reads it: stations, their
// applications, the applications' loggers and each logger's settings. No widgets here.
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

class QIODevice;

// A failure to read a configuration file. The message is shown to the administrator as is.
class TLogConfigError : public std::runtime_error {
public:
    explicit TLogConfigError(const QString& message);
    QString message() const { return message_; }

private:
    QString message_;
};

// One "name=value" line of a logger: a setting element, or the FileName attribute of version 1.0.
struct TLoggerSetting {
    QString name;
    QString value;
    friend bool operator==(const TLoggerSetting&, const TLoggerSetting&) = default;
};

struct TLoggerConfig {
    QString className;                    // the class attribute, as written
    std::optional<QString> niveauMax;     // NiveauMax attribute, when present
    std::optional<QString> logSpecifique; // LogSpecifique attribute, when present
    QList<TLoggerSetting> settings;       // in the order they are shown
};

struct TApplicationConfig {
    QString name;
    QList<TLoggerConfig> loggers;
};

struct TStationConfig {
    QString name;
    QList<TApplicationConfig> applications;
};

// What a read produced. A file that is not well formed gives no document element and an error.
// A setting element that holds more than text gives the configuration read up to that element
// (the settings of its logger before it included) and an error.
struct TLogConfig {
    bool hasDocumentElement = false;
    QString version; // the Version attribute, empty when absent
    QList<TStationConfig> stations;
    QString error; // empty when the whole file was read

    bool ok() const { return error.isEmpty(); }
};

namespace logconfig {

// True when setting elements are read for this version text: texts ordered at or before "1.1"
// character by character ("", "1.0", "1.1"; not "1.10", "1.2", "2.0").
bool VersionReadsSettings(const QString& version);

// Reads a configuration in any encoding its XML declaration names. A document type declaration
// is refused, so no entity is ever fetched from elsewhere nor expanded beyond the file's own text.
TLogConfig ReadLogConfig(QIODevice& device);
// The largest configuration read: many times the size of a site's real one (a few hundred
// stations of a few applications each stay far below it).
constexpr qint64 kMaxFileSize = 32 * 1024 * 1024;

// Same from a file; a file that cannot be read gives an error and no document element: so does a
// named pipe, device or directory (refused without blocking) and a file above kMaxFileSize.
TLogConfig ReadLogConfigFile(const QString& fileName);

} // namespace logconfig
