#include "logconfig/TabAppLogger.h"

#include "commands/ReloadOffer.h"
#include "logconfig/Recovery.h"
#include "widgets/AppShell.h"
#include "widgets/Dialogs.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <memory>

// Reading the file into the tree, the editable copy made at the first edit, and saving.
using namespace logconfig;

namespace {

// Stations, applications, loggers and their lines.
qsizetype NodeCount(const TLogConfig& config) {
    qsizetype nodes = 0;
    for (const TStationConfig& station : config.stations) {
        nodes += 1 + station.applications.size();
        for (const TApplicationConfig& application : station.applications)
            for (const TLoggerConfig& logger : application.loggers)
                nodes += 3 + logger.settings.size();
    }
    return nodes;
}

} // namespace

void TTabAppLogger::LoadConfigFile(const QString& fileName) {
    model_->clear();
    document_.reset();
    shown_ = QPersistentModelIndex();
    readWhole_ = false;
    read_ = TFileStamp();
    // The file a link leads to, as it is now: a save writes what was read, never through a link
    // planted at the name later.
    const QFileInfo info(fileName);
    readFile_ = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    dropped_ = false;
    lblModifie_->setVisible(false);
    setFieldsEditable(false);
    try {
        read_ = ReadFileStamp(fileName);
    } catch (const TLogConfigError& e) {
        throw TLogConfigError(QStringLiteral("Erreur sur Load() : ") + e.message());
    }
    if (!read_.exists)
        return;
    // Edits of this file kept when the program was ended: said once, after what is being done.
    if (const auto kept = recoveryFor(readFile_)) {
        forgetRecovery(readFile_);
        QTimer::singleShot(0, this,
                           [this, notice = recoveryNotice(*kept)] { TDialogs::message(this, notice); });
    }
    // The bytes read are kept: an edit works on exactly the text shown.
    QBuffer buffer(&read_.bytes);
    buffer.open(QIODevice::ReadOnly);
    const TLogConfig config = ReadLogConfig(buffer);
    readWhole_ = config.ok() && config.hasDocumentElement;
    setFieldsEditable(readWhole_);
    if (config.hasDocumentElement) {
        configVersion_ = config.version;
        lblXMLVersion_->setText(configVersion_);
        const qsizetype nodes = NodeCount(config);
        model_->beginRebuild(nodes);
        for (const TStationConfig& station : config.stations)
            AddStationBranch(station);
        model_->endRebuild();
        // A configuration of a usual size is shown whole; a very large one opens on its stations.
        if (nodes <= FullyExpandedNodes)
            OvcOutline_->expandAll();
    }
    if (!config.ok())
        throw TLogConfigError(QStringLiteral("Erreur sur Load() : ") + config.error);
}

void TTabAppLogger::bLoadClick() {
    if (!CanLeave())
        return;
    TDialogs::guarded(this, [&] {
        // The dialog opens in the current directory with AppLogger.xml proposed; only existing
        // files can be chosen.
        const QString chosen = TDialogs::handler().openFile(
            this, QStringLiteral("Fichier de configuration"), QStringLiteral("./AppLogger.xml"),
            QStringLiteral("Fichiers de configuration (*.xml);;Tous les fichiers (*.*)"));
        if (chosen.isEmpty())
            return;
        eFileName_->setText(chosen);
        configFile_ = QFileInfo(chosen).absoluteFilePath();
        eFileName_->setToolTip(configFile_);
        LoadConfigFile(configFile_);
    });
}

void TTabAppLogger::ButtonSaveClick() {
    Save();
}

bool TTabAppLogger::modified() const {
    return document_ && document_->modified();
}

void TTabAppLogger::edited() {
    dropped_ = false;
    lblModifie_->setVisible(modified());
}

TLogDocument& TTabAppLogger::document() {
    if (!document_) {
        if (!read_.exists)
            throw TLogConfigError(
                QStringLiteral("Aucun fichier de configuration n'est ouvert : il n'y a rien à modifier."));
        if (!readWhole_)
            throw TLogConfigError(
                QStringLiteral("Ce fichier n'a pas pu être lu en entier : il ne peut pas être modifié ici."));
        try {
            document_ = TLogDocument::parse(read_.bytes);
        } catch (const TLogConfigError& e) {
            readWhole_ = false;
            setFieldsEditable(false);
            throw TLogConfigError(QStringLiteral("Ce fichier ne peut pas être modifié ici : ") + e.message() +
                                  QLatin1Char('.'));
        }
    }
    return *document_;
}

// --- saving ---------------------------------------------------------------------------------------

bool TTabAppLogger::CanLeave() {
    // A name being typed counts as typed.
    nameEditingFinished();
    if (!modified())
        return true;
    switch (TDialogs::ask(this, QStringLiteral("Enregistrer les modifications ?"))) {
    case TDialogHandler::TAnswer::Oui:
        return Save();
    case TDialogHandler::TAnswer::Non:
        dropped_ = true;
        return true;
    default:
        return false;
    }
}

QString TTabAppLogger::keepUnsavedEdits() {
    try {
        nameEditingFinished();
        if (dropped_ || !modified())
            return {};
        return keepRecovery(readFile_, document_->toBytes());
    } catch (const std::exception& e) {
        // The program is ending: nowhere else to say it.
        qWarning("Modifications de la configuration non gardées : %s", e.what());
        return {};
    }
}

bool TTabAppLogger::Save() {
    QList<TChangedTarget> targets;
    QString note;
    bool declined = false;
    const bool saved = TDialogs::guarded(this, [&] {
        nameEditingFinished();
        if (!modified()) {
            LoadConfigFile(configFile_);
            return;
        }
        const QByteArray bytes = document_->toBytes();
        if (FileChangedSince(readFile_, read_) &&
            !TDialogs::confirmDefaultNo(
                this,
                QStringLiteral("Le fichier %1 a changé sur le disque depuis sa lecture (un autre poste ou "
                               "un autre programme l'a écrit). L'écraser avec vos modifications ? Ce "
                               "qui y a été écrit depuis serait perdu.")
                    .arg(QDir::toNativeSeparators(readFile_)))) {
            declined = true;
            return;
        }
        targets = document_->changedTargets();
        note = SaveConfigFile(readFile_, bytes);
        // What is shown is what the applications will read.
        LoadConfigFile(readFile_);
    });
    if (!saved || declined)
        return false;
    if (!note.isEmpty())
        TDialogs::message(this, QStringLiteral("Configuration enregistrée. ") + note);
    QList<commands::TCommandTarget> rows;
    for (const TChangedTarget& t : targets)
        rows.append(commands::TCommandTarget{t.station, t.application});
    commands::offerReload(this, shell_, rows);
    return true;
}
