#include "logconfig/TabAppLogger.h"

#include "logconfig/LoggerLevels.h"
#include "logconfig/TreeImages.h"
#include "widgets/AppShell.h"
#include "widgets/Dialogs.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace logconfig;

namespace {

template <class W> W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* namedLabel(const QString& text, const char* name, QWidget* parent) {
    return named(new QLabel(text, parent), name);
}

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

TTabAppLogger::TTabAppLogger(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    model_ = new TOutlineModel(this);
    QList<QIcon> images;
    for (int i = 0; i < TreeImageCount; ++i)
        images.append(DrawTreeImage(TTreeImage(i)));
    model_->setImages(images);

    // Header: the file shown, its chooser, its version and "Save".
    auto* labelFileName = namedLabel(QStringLiteral("Fichier de configuration :"), "LabelFileName", this);
    eFileName_ = named(new QLineEdit(QStringLiteral("./AppLogger.xml"), this), "eFileName");
    eFileName_->setReadOnly(true);
    QPalette face = eFileName_->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    eFileName_->setPalette(face);
    labelFileName->setBuddy(eFileName_);
    bLoad_ = named(new QToolButton(this), "bLoad");
    bLoad_->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    bLoad_->setToolTip(QStringLiteral("Ouvrir un fichier de configuration"));
    bLoad_->setAutoRaise(true);
    auto* label1 = namedLabel(QStringLiteral("Version de configuration :"), "Label1", this);
    lblXMLVersion_ = namedLabel(QStringLiteral("1.1"), "lblXMLVersion", this);
    ButtonSave_ = named(new QPushButton(QStringLiteral("Save"), this), "ButtonSave");

    auto* header = new QHBoxLayout;
    header->addWidget(labelFileName);
    header->addWidget(eFileName_, 1);
    header->addWidget(bLoad_);
    header->addSpacing(12);
    header->addWidget(label1);
    header->addWidget(lblXMLVersion_);
    header->addSpacing(12);
    header->addWidget(ButtonSave_);

    // The tree and its context menu, whose entries do nothing yet.
    OvcOutline_ = named(new QTreeView(this), "OvcOutline");
    OvcOutline_->setModel(model_);
    OvcOutline_->setHeaderHidden(true);
    OvcOutline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    OvcOutline_->setUniformRowHeights(true);
    OvcOutline_->setIconSize(QSize(16, 16));
    OvcOutline_->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu_ = named(new QMenu(this), "PopupMenu");
    named(PopupMenu_->addAction(QStringLiteral("Ajouter")), "mAjouter");
    named(PopupMenu_->addAction(QStringLiteral("Copier")), "mCopier");
    named(PopupMenu_->addAction(QStringLiteral("Coller")), "mColler");
    named(PopupMenu_->addAction(QStringLiteral("Supprimer")), "mSupprimer");

    // Fields of the node shown.
    LabelNom_ = namedLabel(QStringLiteral("Nom :"), "LabelNom", this);
    eNom_ = named(new QLineEdit(this), "eNom");
    panLogger_ = named(new QFrame(this), "panLogger");
    panLogger_->setFrameShape(QFrame::StyledPanel);
    cboClasse_ = named(new QComboBox(panLogger_), "cboClasse");
    cboClasse_->addItems(LoggerClassNames());
    cboNiveauMax_ = named(new QComboBox(panLogger_), "cboNiveauMax");
    cboNiveauMax_->setEditable(true);
    cboNiveauMax_->setInsertPolicy(QComboBox::NoInsert);
    cboNiveauMax_->addItems(NiveauMaxEntries());
    cboNiveauMax_->setCurrentIndex(-1);
    cboNiveauMax_->setEditText(QStringLiteral("cboNiveauMax"));
    eLogSpecifique_ = named(new QLineEdit(panLogger_), "eLogSpecifique");
    LabelNomFichier_ = namedLabel(QStringLiteral("Fichier de log :"), "LabelNomFichier", panLogger_);
    eNomFichier_ = named(new QLineEdit(panLogger_), "eNomFichier");

    auto* loggerForm = new QFormLayout(panLogger_);
    loggerForm->addRow(namedLabel(QStringLiteral("Classe Logger :"), "LabelClasse", panLogger_), cboClasse_);
    loggerForm->addRow(namedLabel(QStringLiteral("Niveau max :"), "lMaxNiveau", panLogger_), cboNiveauMax_);
    loggerForm->addRow(namedLabel(QStringLiteral("Log spécifique :"), "LabelValeur", panLogger_),
                       eLogSpecifique_);
    loggerForm->addRow(LabelNomFichier_, eNomFichier_);

    auto* details = new QVBoxLayout;
    details->addWidget(LabelNom_);
    details->addWidget(eNom_);
    details->addSpacing(8);
    details->addWidget(panLogger_);
    details->addStretch(1);

    auto* body = new QHBoxLayout;
    body->addWidget(OvcOutline_, 3);
    body->addLayout(details, 2);

    auto* page = new QVBoxLayout(this);
    page->addLayout(header);
    page->addLayout(body, 1);

    connect(bLoad_, &QToolButton::clicked, this, &TTabAppLogger::bLoadClick);
    connect(ButtonSave_, &QPushButton::clicked, this, &TTabAppLogger::ButtonSaveClick);
    connect(OvcOutline_, &QTreeView::clicked, this, &TTabAppLogger::OvcOutlineClick);
    connect(OvcOutline_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu_->popup(OvcOutline_->viewport()->mapToGlobal(pos)); });
}

QString TTabAppLogger::fileNameText() const {
    return eFileName_->text();
}

void TTabAppLogger::LoadConfigFile(const QString& fileName) {
    model_->clear();
    // Only a missing file is silent: a named pipe, device or directory in its place is refused
    // with a message by the reader.
    if (!QFileInfo::exists(fileName))
        return;
    const TLogConfig config = ReadLogConfigFile(fileName);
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

QModelIndex TTabAppLogger::AddStationBranch(const TStationConfig& station) {
    const QModelIndex stationNode = model_->addNode({}, station.name, ImageComputer);
    for (const TApplicationConfig& application : station.applications) {
        const QModelIndex applicationNode = AddChildNode(stationNode, application.name);
        model_->setImage(applicationNode, ImageDisc);
        for (const TLoggerConfig& logger : application.loggers) {
            const QModelIndex loggerNode = AddChildNode(applicationNode, logger.className);
            if (logger.className == QLatin1String("TFileLogger"))
                model_->setImage(loggerNode, ImageNotepad);
            // Lines are added as a fixed prefix and the value read, which the tree then shares.
            if (logger.niveauMax)
                model_->addNode(loggerNode, QLatin1String("NiveauMax="), *logger.niveauMax, ImageSignal);
            else
                model_->addNode(loggerNode, QStringLiteral("NiveauMax INCONNU"), ImageSignal);
            if (logger.logSpecifique)
                model_->addNode(loggerNode, QLatin1String("LogSpecifique="), *logger.logSpecifique);
            else
                AddChildNode(loggerNode, QStringLiteral("LogSpecifique INCONNU"));
            for (const TLoggerSetting& setting : logger.settings)
                AddChildNode(loggerNode, setting.name + QLatin1Char('=') + setting.value);
        }
    }
    return stationNode;
}

QModelIndex TTabAppLogger::AddChildNode(const QModelIndex& parent, const QString& text) {
    return model_->addNode(parent, text);
}

int TTabAppLogger::NodeLevel(const QModelIndex& node) {
    int level = 0;
    for (QModelIndex p = node.parent(); p.isValid(); p = p.parent())
        ++level;
    return level;
}

void TTabAppLogger::ShowNodeDetails(const QModelIndex& shownNode) {
    if (!shownNode.isValid())
        return;
    QModelIndex node = shownNode;
    int level = NodeLevel(node);
    if (level == 3) {
        node = node.parent();
        level = 2;
    }
    panLogger_->setVisible(level == 2);
    const QString text = node.data().toString();
    if (level == 0) {
        LabelNom_->setText(QStringLiteral("Nom de la station"));
        eNom_->setText(text);
    } else if (level == 1) {
        LabelNom_->setText(QStringLiteral("Nom de l'application"));
        eNom_->setText(text);
    } else if (level == 2) {
        cboClasse_->setCurrentIndex(cboClasse_->findText(text, Qt::MatchFixedString)); // any letter case
        QStringList lines;
        for (int i = 0; i < model_->rowCount(node); ++i)
            lines.append(model_->index(i, 0, node).data().toString());
        // A field the logger has no line for is emptied, so it never shows the previous logger's value.
        const TLoggerDetails shown = LoggerDetailsFromLines(lines);
        const QString niveauMax = shown.niveauMax.value_or(QString());
        const int entry = shown.niveauMax ? NiveauMaxEntryIndex(niveauMax) : -1;
        cboNiveauMax_->setCurrentIndex(entry);
        if (entry < 0)
            cboNiveauMax_->setEditText(niveauMax);
        eLogSpecifique_->setText(shown.logSpecifique.value_or(QString()));
        eNomFichier_->setText(shown.fileName.value_or(QString()));
        const bool fileLogger = text == QLatin1String("TFileLogger");
        LabelNomFichier_->setVisible(fileLogger);
        eNomFichier_->setVisible(fileLogger);
    }
}

void TTabAppLogger::bLoadClick() {
    TDialogs::guarded(this, [&] {
        // The dialog opens in the current directory with AppLogger.xml proposed; only existing
        // files can be chosen.
        const QString chosen = TDialogs::handler().openFile(
            this, QStringLiteral("Fichier de configuration"), QStringLiteral("./AppLogger.xml"),
            QStringLiteral("Fichiers de configuration (*.xml);;Tous les fichiers (*.*)"));
        if (chosen.isEmpty())
            return;
        eFileName_->setText(chosen);
        LoadConfigFile(eFileName_->text());
    });
}

void TTabAppLogger::ButtonSaveClick() {
    TDialogs::guarded(this, [&] { LoadConfigFile(eFileName_->text()); });
}

void TTabAppLogger::OvcOutlineClick() {
    const QModelIndex node = OvcOutline_->currentIndex();
    if (node.isValid())
        ShowNodeDetails(node);
}
