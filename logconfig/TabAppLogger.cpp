#include "logconfig/TabAppLogger.h"

#include "app/AppShell.h"
#include "logconfig/LoggerLevels.h"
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
#include <QTreeWidget>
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

} // namespace

TTabAppLogger::TTabAppLogger(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    for (int i = 0; i < TreeImageCount; ++i)
        images_[size_t(i)] = DrawTreeImage(TTreeImage(i));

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
    OvcOutline_ = named(new QTreeWidget(this), "OvcOutline");
    OvcOutline_->setHeaderHidden(true);
    OvcOutline_->setColumnCount(1);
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
    connect(OvcOutline_, &QTreeWidget::itemClicked, this, &TTabAppLogger::OvcOutlineClick);
    connect(OvcOutline_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu_->popup(OvcOutline_->viewport()->mapToGlobal(pos)); });
}

QString TTabAppLogger::fileNameText() const {
    return eFileName_->text();
}

void TTabAppLogger::LoadConfigFile(const QString& fileName) {
    OvcOutline_->clear();
    if (!QFileInfo(fileName).isFile())
        return;
    const TLogConfig config = ReadLogConfigFile(fileName);
    if (config.hasDocumentElement) {
        configVersion_ = config.version;
        lblXMLVersion_->setText(configVersion_);
        // Each branch is built before it joins the tree, so the view sees one insertion per station.
        for (const TStationConfig& station : config.stations)
            AddStationBranch(station);
        OvcOutline_->expandAll();
    }
    if (!config.ok())
        throw TLogConfigError(QStringLiteral("Erreur sur Load() : ") + config.error);
}

QTreeWidgetItem* TTabAppLogger::AddStationBranch(const TStationConfig& station) {
    auto* stationNode = new QTreeWidgetItem(QStringList{station.name});
    setImage(stationNode, ImageComputer);
    for (const TApplicationConfig& application : station.applications) {
        QTreeWidgetItem* applicationNode = AddChildNode(stationNode, application.name);
        setImage(applicationNode, ImageDisc);
        for (const TLoggerConfig& logger : application.loggers) {
            QTreeWidgetItem* loggerNode = AddChildNode(applicationNode, logger.className);
            if (logger.className == QLatin1String("TFileLogger"))
                setImage(loggerNode, ImageNotepad);
            QTreeWidgetItem* levelNode =
                AddChildNode(loggerNode, logger.niveauMax ? QStringLiteral("NiveauMax=") + *logger.niveauMax
                                                          : QStringLiteral("NiveauMax INCONNU"));
            setImage(levelNode, ImageSignal);
            AddChildNode(loggerNode, logger.logSpecifique
                                         ? QStringLiteral("LogSpecifique=") + *logger.logSpecifique
                                         : QStringLiteral("LogSpecifique INCONNU"));
            for (const TLoggerSetting& setting : logger.settings)
                AddChildNode(loggerNode, setting.name + QLatin1Char('=') + setting.value);
        }
    }
    OvcOutline_->addTopLevelItem(stationNode);
    return stationNode;
}

QTreeWidgetItem* TTabAppLogger::AddChildNode(QTreeWidgetItem* parent, const QString& text) {
    return new QTreeWidgetItem(parent, QStringList{text});
}

int TTabAppLogger::NodeLevel(const QTreeWidgetItem* node) {
    int level = 0;
    for (const QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        ++level;
    return level;
}

void TTabAppLogger::ShowNodeDetails(QTreeWidgetItem* node) {
    if (!node)
        return;
    int level = NodeLevel(node);
    if (level == 3) {
        node = node->parent();
        level = 2;
    }
    panLogger_->setVisible(level == 2);
    const QString text = node->text(0);
    if (level == 0) {
        LabelNom_->setText(QStringLiteral("Nom de la station"));
        eNom_->setText(text);
    } else if (level == 1) {
        LabelNom_->setText(QStringLiteral("Nom de l'application"));
        eNom_->setText(text);
    } else if (level == 2) {
        cboClasse_->setCurrentIndex(cboClasse_->findText(text, Qt::MatchFixedString)); // any letter case
        QStringList lines;
        for (int i = 0; i < node->childCount(); ++i)
            lines.append(node->child(i)->text(0));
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
    if (QTreeWidgetItem* node = OvcOutline_->currentItem())
        ShowNodeDetails(node);
}

void TTabAppLogger::setImage(QTreeWidgetItem* node, TTreeImage image) const {
    node->setIcon(0, images_[size_t(image)]);
    node->setData(0, ImageIndexRole, int(image));
}
