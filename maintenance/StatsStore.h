#pragma once
// Statistics runs kept per database, to compare two moments. Each run is the report as the
// server wrote it, in a folder per database identity (what the report's header says: the
// database file as the server names it, its creation date and GUID), so that a database reached
// by another name is still the same one and a database made anew at the same path is not.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

class TStatsStore {
public:
    // dir: the store's folder (made when the first run is saved).
    explicit TStatsStore(QString dir) : dir_(std::move(dir)) {}
    // <application data>/statistiques
    static QString defaultDirectory();

    struct TRun {
        QString path;
        QDateTime when; // UTC
    };
    // Saves a run, readable and writable by its owner only; returns its path. Throws
    // db::TDbError with the French reason when it cannot.
    QString save(const QString& identity, const QByteArray& report, const QDateTime& when);
    // The runs kept for identity, newest first.
    QVector<TRun> runs(const QString& identity) const;
    QString folderOf(const QString& identity) const;

private:
    QString dir_;
};
