#pragma once
// What the history's store and writer say when the file fails them.
#include <QString>

#include <exception>

namespace monitoring::historytext {

inline const QString kOpening = QStringLiteral("Impossible d'ouvrir");
inline const QString kWriting = QStringLiteral("Impossible d'enregistrer dans");
inline const QString kReading = QStringLiteral("Impossible de lire");

inline QString unexpectedText(const QString& doing, const QString& path, const std::exception& e) {
    return QStringLiteral("%1 l'historique du moniteur %2 (%3)")
        .arg(doing, path, QString::fromLocal8Bit(e.what()));
}

} // namespace monitoring::historytext
