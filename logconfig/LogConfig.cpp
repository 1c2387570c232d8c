/*
 * Turns a logger configuration document into stations, applications, loggers and settings
 * according to element depth. Station and application names are their tags, loggers are depth-4
 * elements with a class attribute, and settings are depth-5 children whose text becomes a name and
 * value pair. The document element's Version decides whether setting elements are read and whether
 * a TFileLogger's FileName attribute becomes a setting. A malformed document or a DTD gives a
 * result that carries only the error. A setting holding an element records an error and stops
 * collection, while the rest is still checked for well-formedness.
 */
#include "logconfig/LogConfig.h"

#include "db/SafeFiles.h"
#include "db/XmlErrors.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <cerrno>

// what() gets the local 8-bit form, while message() keeps the QString.
TLogConfigError::TLogConfigError(const QString& message)
    : std::runtime_error(message.toLocal8Bit().toStdString()), message_(message) {}

namespace logconfig {

namespace {

// Element depths below the document element (which is at depth 1).
constexpr int StationDepth = 2;
constexpr int ApplicationDepth = 3;
constexpr int LoggerDepth = 4;
constexpr int SettingDepth = 5;

// The reader's current position, appended to error texts.
QString positionText(const QXmlStreamReader& xml) {
    return QStringLiteral(" (ligne %1, colonne %2)").arg(xml.lineNumber()).arg(xml.columnNumber());
}

class TReader {
public:
    // Only a QBuffer exposes its bytes; any other device leaves bytes_ empty.
    explicit TReader(QIODevice& device) : xml_(&device) {
        // The bytes, where at hand, place a null byte or bad UTF-8 where it really is.
        if (const auto* buffer = qobject_cast<const QBuffer*>(&device))
            bytes_ = buffer->data();
    }

    TLogConfig read() {
        while (!xml_.atEnd()) {
            switch (xml_.readNext()) {
            case QXmlStreamReader::DTD:
                // Entities declared there could name outside files or expand without bound; the
                // configuration never needs them.
                xml_.raiseError(QStringLiteral("déclaration de type de document (DOCTYPE) non admise"));
                break;
            case QXmlStreamReader::StartElement:
                startElement();
                break;
            case QXmlStreamReader::EndElement:
                endElement();
                break;
            case QXmlStreamReader::Characters:
                // Only text directly inside a setting that is being read is kept.
                if (inSetting_ && depth_ == SettingDepth)
                    settingText_ += xml_.text();
                break;
            default:
                break;
            }
        }
        if (xml_.hasError()) {
            // Nothing of a file that is not well formed is shown.
            TLogConfig failed;
            failed.error = QStringLiteral("document XML mal formé, ") + db::XmlErrorText(xml_, bytes_);
            return failed;
        }
        // After a setting that held an element, the result carries both the error and what was
        // read before it.
        return std::move(config_);
    }

private:
    void startElement() {
        // Depth is counted even after stopping, so the decrement in endElement stays balanced.
        ++depth_;
        if (stopped_)
            return;
        switch (depth_) {
        case 1: {
            config_.hasDocumentElement = true;
            config_.version = xml_.attributes().value(QLatin1String("Version")).toString();
            readsSettings_ = VersionReadsSettings(config_.version);
            // Only the exact version "1.0" takes a FileName attribute.
            readsFileNameAttribute_ = config_.version == QLatin1String("1.0");
            break;
        }
        case StationDepth:
            // Each depth-2 element appends a station before its children start, so last() below
            // always has an entry, and the same holds for applications at depth 4.
            config_.stations.append(TStationConfig{xml_.qualifiedName().toString(), {}});
            break;
        case ApplicationDepth:
            config_.stations.last().applications.append(
                TApplicationConfig{xml_.qualifiedName().toString(), {}});
            break;
        case LoggerDepth:
            // An element without a class attribute yields false, so its children are ignored.
            inLogger_ = startLogger();
            break;
        case SettingDepth:
            if (inLogger_ && readsSettings_) {
                inSetting_ = true;
                settingText_.clear();
            }
            break;
        default:
            // Only an element directly inside a setting that is being read is an error; other
            // deeper elements are skipped.
            if (inSetting_ && depth_ == SettingDepth + 1) {
                const TLoggerConfig& logger = config_.stations.last().applications.last().loggers.last();
                config_.error =
                    QStringLiteral("le réglage <%1> du logger %2 de %3/%4 contient l'élément <%5> "
                                   "au lieu d'un texte%6")
                        .arg(settingName_, logger.className, config_.stations.last().name,
                             config_.stations.last().applications.last().name,
                             xml_.qualifiedName().toString(), positionText(xml_));
                // What follows is only checked for well-formedness.
                stopped_ = true;
                inSetting_ = false;
            }
            break;
        }
        // The tag is used when the setting closes or when its error is reported.
        if (inSetting_ && depth_ == SettingDepth)
            settingName_ = xml_.qualifiedName().toString();
    }

    bool startLogger() {
        const QXmlStreamAttributes attributes = xml_.attributes();
        if (!attributes.hasAttribute(QLatin1String("class")))
            return false;
        TLoggerConfig logger;
        logger.className = attributes.value(QLatin1String("class")).toString();
        if (attributes.hasAttribute(QLatin1String("NiveauMax")))
            logger.niveauMax = attributes.value(QLatin1String("NiveauMax")).toString();
        if (attributes.hasAttribute(QLatin1String("LogSpecifique")))
            logger.logSpecifique = attributes.value(QLatin1String("LogSpecifique")).toString();
        // A missing FileName attribute gives an empty value, which still becomes the logger's
        // first setting.
        if (readsFileNameAttribute_ && logger.className == QLatin1String("TFileLogger"))
            logger.settings.append(TLoggerSetting{QStringLiteral("FileName"),
                                                  attributes.value(QLatin1String("FileName")).toString()});
        config_.stations.last().applications.last().loggers.append(std::move(logger));
        return true;
    }

    void endElement() {
        if (!stopped_) {
            // The setting is stored at its end tag, so text split across several Characters events
            // arrives joined.
            if (depth_ == SettingDepth && inSetting_) {
                config_.stations.last().applications.last().loggers.last().settings.append(
                    TLoggerSetting{settingName_, settingText_});
                inSetting_ = false;
            } else if (depth_ == LoggerDepth) {
                inLogger_ = false;
            }
        }
        --depth_;
    }

    QXmlStreamReader xml_;
    QByteArray bytes_;
    TLogConfig config_;
    int depth_ = 0;
    bool readsSettings_ = false;
    bool readsFileNameAttribute_ = false;
    bool inLogger_ = false;  // inside a child of an application that has a class attribute
    bool inSetting_ = false; // inside a setting element that is read
    bool stopped_ = false;   // a setting held more than text
    QString settingName_;
    QString settingText_;
};

} // namespace

bool VersionReadsSettings(const QString& version) {
    // QString::compare orders on UTF-16 code units, a prefix before the longer text.
    return version.compare(QLatin1String("1.1"), Qt::CaseSensitive) <= 0;
}

TLogConfig ReadLogConfig(QIODevice& device) {
    return TReader(device).read();
}

TLogConfig ReadLogConfigFile(const QString& fileName) {
    db::TFileContent file =
        db::ReadRegularFile(fileName, kMaxFileSize, QStringLiteral("une configuration des loggers"));
    // A missing file is reported with the system's text for ENOENT; other failures keep the
    // reader's message. Neither throws.
    if (!file.ok()) {
        TLogConfig failed;
        failed.error =
            file.missing
                ? QStringLiteral("impossible de lire « %1 » : %2").arg(fileName, db::SystemErrorText(ENOENT))
                : file.error;
        return failed;
    }
    // Reading through a QBuffer lets TReader keep the bytes, so error texts can point into them.
    QBuffer buffer(&file.bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadLogConfig(buffer);
}

} // namespace logconfig
