#include "logconfig/TabAppLogger.h"

#include "commands/Ops7310.h"
#include "logconfig/LoggerLevels.h"
#include "logconfig/TreeImages.h"
#include "widgets/AppShell.h"
#include "widgets/Dialogs.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>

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

// A logger's lines as the tree shows them, with their images.
QList<QPair<QString, int>> LoggerLines(const TLoggerConfig& logger) {
    QList<QPair<QString, int>> lines;
    lines.append({logger.niveauMax ? QStringLiteral("NiveauMax=") + *logger.niveauMax
                                   : QStringLiteral("NiveauMax INCONNU"),
                  int(ImageSignal)});
    lines.append({logger.logSpecifique ? QStringLiteral("LogSpecifique=") + *logger.logSpecifique
                                       : QStringLiteral("LogSpecifique INCONNU"),
                  -1});
    for (const TLoggerSetting& setting : logger.settings)
        lines.append({setting.name + QLatin1Char('=') + setting.value, -1});
    return lines;
}

// "POSTE / Application", or the station alone for all its applications.
QString TargetText(const TChangedTarget& t) {
    if (t.application.isEmpty())
        return t.station + QStringLiteral(" (toutes les applications)");
    return t.station + QStringLiteral(" / ") + t.application;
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
    // Resolved now: the activation later moves the current directory to the server's location.
    configFile_ = QDir::current().absoluteFilePath(QStringLiteral("AppLogger.xml"));
    eFileName_->setToolTip(configFile_);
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
    lblModifie_ = namedLabel(QStringLiteral("modifié"), "lblModifie", this);
    QFont bold = lblModifie_->font();
    bold.setBold(true);
    lblModifie_->setFont(bold);
    lblModifie_->setStyleSheet(QStringLiteral("color: #b00000"));
    lblModifie_->setVisible(false);

    auto* header = new QHBoxLayout;
    header->addWidget(labelFileName);
    header->addWidget(eFileName_, 1);
    header->addWidget(lblModifie_);
    header->addWidget(bLoad_);
    header->addSpacing(12);
    header->addWidget(label1);
    header->addWidget(lblXMLVersion_);
    header->addSpacing(12);
    header->addWidget(ButtonSave_);

    // The tree and its context menu.
    OvcOutline_ = named(new QTreeView(this), "OvcOutline");
    OvcOutline_->setModel(model_);
    OvcOutline_->setHeaderHidden(true);
    OvcOutline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    OvcOutline_->setUniformRowHeights(true);
    OvcOutline_->setIconSize(QSize(16, 16));
    OvcOutline_->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu_ = named(new QMenu(this), "PopupMenu");
    connect(named(PopupMenu_->addAction(QStringLiteral("Ajouter")), "mAjouter"), &QAction::triggered, this,
            &TTabAppLogger::mAjouterClick);
    connect(named(PopupMenu_->addAction(QStringLiteral("Copier")), "mCopier"), &QAction::triggered, this,
            &TTabAppLogger::mCopierClick);
    connect(named(PopupMenu_->addAction(QStringLiteral("Coller")), "mColler"), &QAction::triggered, this,
            &TTabAppLogger::mCollerClick);
    connect(named(PopupMenu_->addAction(QStringLiteral("Supprimer")), "mSupprimer"), &QAction::triggered,
            this, &TTabAppLogger::mSupprimerClick);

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
    connect(OvcOutline_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The menu acts on the node under the click; on an empty place, on the document.
        const QModelIndex node = OvcOutline_->indexAt(pos);
        if (node.isValid())
            OvcOutline_->setCurrentIndex(node);
        else
            OvcOutline_->selectionModel()->clearCurrentIndex();
        PopupMenu_->popup(OvcOutline_->viewport()->mapToGlobal(pos));
    });

    // Typing and choosing change the node shown at once.
    connect(eNom_, &QLineEdit::textEdited, this, &TTabAppLogger::nameEdited);
    connect(eNom_, &QLineEdit::editingFinished, this, &TTabAppLogger::nameEditingFinished);
    connect(cboClasse_, &QComboBox::activated, this, &TTabAppLogger::classChosen);
    connect(cboNiveauMax_, &QComboBox::activated, this, &TTabAppLogger::niveauMaxChosen);
    connect(cboNiveauMax_->lineEdit(), &QLineEdit::editingFinished, this, &TTabAppLogger::niveauMaxTyped);
    connect(eLogSpecifique_, &QLineEdit::textEdited, this,
            [this](const QString& v) { loggerAttributeEdited(QStringLiteral("LogSpecifique"), v); });
    connect(eNomFichier_, &QLineEdit::textEdited, this, &TTabAppLogger::fileNameEdited);
}

QString TTabAppLogger::fileNameText() const {
    return eFileName_->text();
}

void TTabAppLogger::LoadConfigFile(const QString& fileName) {
    model_->clear();
    document_.reset();
    shown_ = QPersistentModelIndex();
    readWhole_ = false;
    read_ = TFileStamp();
    readFile_ = QFileInfo(fileName).absoluteFilePath();
    lblModifie_->setVisible(false);
    setFieldsEditable(false);
    try {
        read_ = ReadFileStamp(fileName);
    } catch (const TLogConfigError& e) {
        throw TLogConfigError(QStringLiteral("Erreur sur Load() : ") + e.message());
    }
    if (!read_.exists)
        return;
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

QModelIndex TTabAppLogger::AddStationBranch(const TStationConfig& station) {
    const QModelIndex stationNode = model_->addNode({}, station.name, ImageComputer);
    for (const TApplicationConfig& application : station.applications)
        addApplicationBranch(stationNode, application);
    return stationNode;
}

QModelIndex TTabAppLogger::addApplicationBranch(const QModelIndex& stationNode,
                                                const TApplicationConfig& application) {
    const QModelIndex applicationNode = AddChildNode(stationNode, application.name);
    model_->setImage(applicationNode, ImageDisc);
    for (const TLoggerConfig& logger : application.loggers)
        addLoggerBranch(applicationNode, logger);
    return applicationNode;
}

QModelIndex TTabAppLogger::addLoggerBranch(const QModelIndex& applicationNode, const TLoggerConfig& logger) {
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
    return loggerNode;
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
    const QScopedValueRollback<bool> filling(filling_, true);
    shown_ = node;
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

void TTabAppLogger::OvcOutlineClick() {
    const QModelIndex node = OvcOutline_->currentIndex();
    if (node.isValid())
        ShowNodeDetails(node);
}

// --- editing ------------------------------------------------------------------------------------

bool TTabAppLogger::modified() const {
    return document_ && document_->modified();
}

void TTabAppLogger::edited() {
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

int TTabAppLogger::elementOf(const QModelIndex& node) {
    TLogDocument& doc = document();
    QList<int> rows;
    for (QModelIndex n = node; n.isValid(); n = n.parent())
        rows.prepend(n.row());
    int element = doc.root();
    for (qsizetype level = 0; level < rows.size(); ++level) {
        const int row = rows[level];
        if (level < 2) {
            element = doc.elementChildren(element).value(row, -1);
        } else if (level == 2) {
            element = doc.loggers(element).value(row, -1);
        } else {
            // NiveauMax and LogSpecifique lines, then FileName of version 1.0, then setting elements.
            int fixed = 2;
            if (doc.version() == QLatin1String("1.0") &&
                doc.attribute(element, QStringLiteral("class")) == QStringLiteral("TFileLogger"))
                ++fixed;
            if (row < fixed || !VersionReadsSettings(doc.version()))
                return -1;
            element = doc.elementChildren(element).value(row - fixed, -1);
        }
        if (element < 0)
            throw TLogConfigError(QStringLiteral("L'arbre ne correspond plus au fichier : relisez-le."));
    }
    return element;
}

void TTabAppLogger::refreshLogger(const QModelIndex& logger) {
    const TLoggerConfig config = document().loggerConfig(elementOf(logger));
    model_->setText(logger, config.className);
    model_->setImage(logger, config.className == QLatin1String("TFileLogger") ? int(ImageNotepad) : -1);
    const QList<QPair<QString, int>> lines = LoggerLines(config);
    while (model_->rowCount(logger) > lines.size())
        model_->removeNode(model_->index(model_->rowCount(logger) - 1, 0, logger));
    for (int i = 0; i < lines.size(); ++i) {
        const QModelIndex line = i < model_->rowCount(logger) ? model_->index(i, 0, logger)
                                                              : model_->addNode(logger, lines[i].first);
        model_->setText(line, lines[i].first);
        if (model_->imageIndex(line) != lines[i].second)
            model_->setImage(line, lines[i].second);
    }
}

QModelIndex TTabAppLogger::shownLogger() const {
    const QModelIndex node = shown_;
    return node.isValid() && NodeLevel(node) == 2 ? node : QModelIndex();
}

void TTabAppLogger::setFieldsEditable(bool editable) {
    // A file that cannot be changed here is only shown.
    for (QLineEdit* edit : {eNom_, eLogSpecifique_, eNomFichier_})
        edit->setReadOnly(!editable);
    cboClasse_->setEnabled(editable);
    cboNiveauMax_->setEnabled(editable);
}

void TTabAppLogger::clearDetails() {
    const QScopedValueRollback<bool> filling(filling_, true);
    shown_ = QPersistentModelIndex();
    panLogger_->setVisible(false);
    LabelNom_->setText(QStringLiteral("Nom :"));
    eNom_->clear();
}

void TTabAppLogger::nameEdited(const QString& text) {
    const QModelIndex node = shown_;
    if (filling_ || !node.isValid() || NodeLevel(node) > 1)
        return;
    // While typing, a name that is not (yet) valid is left for the end of the typing.
    if (!ElementNameProblem(text).isEmpty())
        return;
    try {
        document().rename(elementOf(node), text);
    } catch (const TLogConfigError&) {
        return;
    }
    model_->setText(node, text);
    edited();
}

void TTabAppLogger::nameEditingFinished() {
    const QModelIndex node = shown_;
    if (filling_ || !node.isValid() || NodeLevel(node) > 1 || eNom_->text() == node.data().toString())
        return;
    TDialogs::guarded(this, [&] {
        try {
            document().rename(elementOf(node), eNom_->text());
            model_->setText(node, eNom_->text());
            edited();
        } catch (...) {
            const QScopedValueRollback<bool> filling(filling_, true);
            eNom_->setText(node.data().toString());
            throw;
        }
    });
}

void TTabAppLogger::loggerAttributeEdited(const QString& attribute, const QString& value) {
    const QModelIndex logger = shownLogger();
    if (filling_ || !logger.isValid())
        return;
    TDialogs::guarded(this, [&] {
        document().setAttribute(elementOf(logger), attribute, value);
        refreshLogger(logger);
        edited();
    });
}

void TTabAppLogger::classChosen(int index) {
    if (index >= 0)
        loggerAttributeEdited(QStringLiteral("class"), cboClasse_->itemText(index));
    const QModelIndex logger = shownLogger();
    if (logger.isValid()) {
        const bool fileLogger = logger.data().toString() == QLatin1String("TFileLogger");
        LabelNomFichier_->setVisible(fileLogger);
        eNomFichier_->setVisible(fileLogger);
    }
}

void TTabAppLogger::setNiveauMax(const QString& value) {
    const QModelIndex logger = shownLogger();
    if (filling_ || !logger.isValid())
        return;
    TDialogs::guarded(this, [&] {
        TLogDocument& doc = document();
        const int element = elementOf(logger);
        // The level read is written back as it was written ("5" stays "5" for "005").
        const std::optional<QString> read = doc.attributeAsRead(element, QStringLiteral("NiveauMax"));
        doc.setAttribute(element, QStringLiteral("NiveauMax"),
                         read && LevelCode(*read) == LevelCode(value) ? *read : value);
        refreshLogger(logger);
        edited();
    });
}

void TTabAppLogger::niveauMaxChosen(int index) {
    if (index >= 0)
        setNiveauMax(EntryLevelCode(NiveauMaxEntries().value(index)));
}

void TTabAppLogger::niveauMaxTyped() {
    const QModelIndex logger = shownLogger();
    if (filling_ || !logger.isValid())
        return;
    const QString typed = cboNiveauMax_->currentText().trimmed();
    const int entry = NiveauMaxEntries().indexOf(typed);
    const QString value = entry >= 0 ? EntryLevelCode(typed) : typed;
    // Leaving the field without typing changes nothing.
    const QString line = model_->index(0, 0, logger).data().toString();
    const QString shown = line.startsWith(QLatin1String("NiveauMax=")) ? line.mid(10) : QString();
    if (value == shown || (entry >= 0 && !shown.isEmpty() && LevelCode(shown) == value))
        return;
    bool number = !value.isEmpty();
    for (QChar c : value)
        number = number && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!number) {
        TDialogs::message(this,
                          QStringLiteral("Niveau max refusé « %1 » : un nombre est attendu (001, 005, 050, "
                                         "100, 200 ou 250).")
                              .arg(typed));
        ShowNodeDetails(logger);
        return;
    }
    setNiveauMax(value);
}

void TTabAppLogger::fileNameEdited(const QString& value) {
    const QModelIndex logger = shownLogger();
    if (filling_ || !logger.isValid())
        return;
    TDialogs::guarded(this, [&] {
        TLogDocument& doc = document();
        const int element = elementOf(logger);
        // The file name stays where this version keeps it: the last FileName setting element when
        // settings are read, else the attribute of version 1.0.
        int setting = -1;
        if (VersionReadsSettings(doc.version()))
            for (int child : doc.elementChildren(element))
                if (doc.name(child) == QLatin1String("FileName"))
                    setting = child;
        if (setting >= 0) {
            doc.setText(setting, value);
        } else if (doc.version() == QLatin1String("1.0")) {
            doc.setAttribute(element, QStringLiteral("FileName"), value);
        } else if (VersionReadsSettings(doc.version())) {
            doc.setText(doc.addElement(element, QStringLiteral("FileName")), value);
        } else {
            throw TLogConfigError(QStringLiteral("Un fichier de version %1 ne porte pas de fichier de log.")
                                      .arg(doc.version()));
        }
        refreshLogger(logger);
        edited();
    });
}

// --- the tree's menu ----------------------------------------------------------------------------

void TTabAppLogger::mAjouterClick() {
    TDialogs::guarded(this, [&] {
        TLogDocument& doc = document();
        QModelIndex node = OvcOutline_->currentIndex();
        int level = node.isValid() ? NodeLevel(node) : -1;
        if (level == 3) {
            node = node.parent();
            level = 2;
        }
        static const char* const prompts[] = {
            "Nom de la nouvelle station :", "Nom de la nouvelle application :",
            "Nom de l'élément du nouveau logger :", "Nom du nouveau réglage :"};
        const int parent = node.isValid() ? elementOf(node) : doc.root();
        if (level == 2 && !VersionReadsSettings(doc.version()))
            throw TLogConfigError(
                QStringLiteral("Un fichier de version %1 ne lit pas les réglages des loggers.")
                    .arg(doc.version()));
        QString name;
        if (level == 1) {
            // Logger elements are not named by their meaning: the next free LoggerN is proposed.
            QStringList used;
            for (int child : doc.elementChildren(parent))
                used << doc.name(child);
            int n = int(doc.loggers(parent).size()) + 1;
            while (used.contains(QStringLiteral("Logger%1").arg(n)))
                ++n;
            name = QStringLiteral("Logger%1").arg(n);
        }
        if (!TDialogs::handler().input(this, QStringLiteral("Ajouter"), QString::fromUtf8(prompts[level + 1]),
                                       &name))
            return;
        name = name.trimmed();
        QModelIndex added;
        switch (level) {
        case -1:
            added = AddStationBranch(doc.stationConfig(doc.addElement(parent, name)));
            break;
        case 0:
            added = addApplicationBranch(node, doc.applicationConfig(doc.addElement(parent, name)));
            break;
        case 1:
            added = addLoggerBranch(node, doc.loggerConfig(doc.addElement(
                                              parent, name,
                                              {{QStringLiteral("class"), QStringLiteral("TFileLogger")},
                                               {QStringLiteral("NiveauMax"), QStringLiteral("100")}})));
            break;
        default: {
            QString value;
            const int setting = doc.addElement(parent, name);
            if (TDialogs::handler().input(this, QStringLiteral("Ajouter"),
                                          QStringLiteral("Valeur du réglage %1 :").arg(name), &value))
                doc.setText(setting, value);
            refreshLogger(node);
            added = model_->index(model_->rowCount(node) - 1, 0, node);
            break;
        }
        }
        OvcOutline_->expand(added.parent());
        OvcOutline_->expand(added);
        OvcOutline_->setCurrentIndex(added);
        ShowNodeDetails(added);
        edited();
    });
}

void TTabAppLogger::mCopierClick() {
    TDialogs::guarded(this, [&] {
        QModelIndex node = OvcOutline_->currentIndex();
        if (!node.isValid()) {
            TDialogs::message(
                this, QStringLiteral("Choisissez d'abord la station, l'application ou le logger à copier."));
            return;
        }
        if (NodeLevel(node) == 3)
            node = node.parent();
        copied_ = document().copy(elementOf(node), NodeLevel(node));
    });
}

void TTabAppLogger::mCollerClick() {
    TDialogs::guarded(this, [&] {
        if (copied_.level < 0) {
            TDialogs::message(
                this,
                QStringLiteral("Rien à coller : copiez d'abord une station, une application ou un logger."));
            return;
        }
        TLogDocument& doc = document();
        // The copy goes under the node of the level above it: the clicked node or one of its parents.
        QModelIndex target = OvcOutline_->currentIndex();
        while (target.isValid() && NodeLevel(target) > copied_.level - 1)
            target = target.parent();
        if (copied_.level > 0 && (!target.isValid() || NodeLevel(target) != copied_.level - 1)) {
            TDialogs::message(this, copied_.level == 1
                                        ? QStringLiteral("Une application se colle sous une station.")
                                        : QStringLiteral("Un logger se colle sous une application."));
            return;
        }
        const int parent = target.isValid() ? elementOf(target) : doc.root();
        QStringList used;
        for (int child : doc.elementChildren(parent))
            used << doc.name(child);
        QString name = copied_.name;
        if (used.contains(name)) {
            if (copied_.level == 2) {
                // A logger's element name means nothing: the next free one is taken.
                QString base = name;
                while (!base.isEmpty() && base.back().isDigit())
                    base.chop(1);
                int n = 1;
                while (used.contains(base + QString::number(n)))
                    ++n;
                name = base + QString::number(n);
            } else {
                name += QStringLiteral("_copie");
                if (!TDialogs::handler().input(
                        this, QStringLiteral("Coller"),
                        QStringLiteral("Le nom « %1 » existe déjà ici. Nom de la copie :").arg(copied_.name),
                        &name))
                    return;
                name = name.trimmed();
            }
        }
        const int pasted = doc.paste(parent, copied_, name);
        QModelIndex added;
        if (copied_.level == 0)
            added = AddStationBranch(doc.stationConfig(pasted));
        else if (copied_.level == 1)
            added = addApplicationBranch(target, doc.applicationConfig(pasted));
        else
            added = addLoggerBranch(target, doc.loggerConfig(pasted));
        OvcOutline_->expand(added);
        OvcOutline_->setCurrentIndex(added);
        ShowNodeDetails(added);
        edited();
    });
}

void TTabAppLogger::mSupprimerClick() {
    TDialogs::guarded(this, [&] {
        const QModelIndex node = OvcOutline_->currentIndex();
        if (!node.isValid()) {
            TDialogs::message(this, QStringLiteral("Choisissez d'abord ce qu'il faut supprimer."));
            return;
        }
        TLogDocument& doc = document();
        const int level = NodeLevel(node);
        const int element = elementOf(node);
        const auto nameAt = [&](int l) {
            QModelIndex n = node;
            while (NodeLevel(n) > l)
                n = n.parent();
            return n.data().toString();
        };
        QString question;
        switch (level) {
        case 0:
            question = QStringLiteral("Supprimer la station « %1 » avec ses applications et leurs loggers ?")
                           .arg(nameAt(0));
            break;
        case 1:
            question =
                QStringLiteral("Supprimer l'application « %1 » de la station « %2 » avec ses loggers ?")
                    .arg(nameAt(1), nameAt(0));
            break;
        case 2:
            question = QStringLiteral("Supprimer le logger %1 (%2) de %3 / %4 ?")
                           .arg(nameAt(2), doc.name(element), nameAt(0), nameAt(1));
            break;
        default:
            if (element < 0) {
                TDialogs::message(this,
                                  QStringLiteral("Cette ligne est une valeur du logger : changez-la dans ses "
                                                 "champs, ou supprimez le logger."));
                return;
            }
            question = QStringLiteral("Supprimer le réglage « %1 » du logger %2 de %3 / %4 ?")
                           .arg(doc.name(element), nameAt(2), nameAt(0), nameAt(1));
            break;
        }
        if (!TDialogs::confirm(this, question))
            return;
        const QModelIndex logger = level == 3 ? node.parent() : QModelIndex();
        doc.remove(element);
        if (level == 3)
            refreshLogger(logger);
        else
            model_->removeNode(node);
        if (!shown_.isValid())
            clearDetails();
        edited();
    });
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
        return true;
    default:
        return false;
    }
}

bool TTabAppLogger::Save() {
    QList<TChangedTarget> targets;
    bool declined = false;
    const bool saved = TDialogs::guarded(this, [&] {
        nameEditingFinished();
        if (!modified()) {
            LoadConfigFile(configFile_);
            return;
        }
        const QByteArray bytes = document_->toBytes();
        if (FileChangedSince(readFile_, read_) &&
            !TDialogs::confirm(this, QStringLiteral("Le fichier %1 a changé sur le disque depuis sa lecture. "
                                                    "L'écraser avec vos modifications ?")
                                         .arg(QDir::toNativeSeparators(readFile_)))) {
            declined = true;
            return;
        }
        targets = document_->changedTargets();
        ReplaceFileAtomically(readFile_, bytes);
        // What is shown is what the applications will read.
        LoadConfigFile(readFile_);
    });
    if (!saved || declined)
        return false;
    offerReload(targets);
    return true;
}

void TTabAppLogger::offerReload(const QList<TChangedTarget>& targets) {
    if (targets.isEmpty())
        return;
    const QString command = commands::eventItemTexts().value(0);
    QStringList lines;
    for (const TChangedTarget& t : targets)
        lines << QStringLiteral("  ") + TargetText(t);
    if (!TDialogs::confirmDefaultNo(
            this, QStringLiteral("Le fichier est enregistré.\n\nPoster la commande « %1 » pour "
                                 "ce qui a changé ?\n\n%2")
                      .arg(command, lines.join(QLatin1Char('\n')))))
        return;
    TDialogs::guarded(this, [&] {
        QList<commands::TCommandTarget> rows;
        for (const TChangedTarget& t : targets)
            rows.append(commands::TCommandTarget{t.station, t.application});
        // On a job of its own, like every wait on the server; it holds the session's objects.
        db::TDatabase* database = &shell_.IBDatabase();
        db::TTransaction* write = &shell_.IBTRWrite();
        auto posted = std::make_shared<commands::TPostedCommands>();
        const db::TJob job = shell_.jobs().start(
            this, QStringLiteral("Envoi des commandes…"), QLatin1String(db::TJobRunner::kSession),
            [database, write, rows, posted](db::TJobContext&) {
                *posted = commands::postCommandForTargets(*database, *write, commands::commandCode(0), rows);
            },
            [this, posted, command](std::exception_ptr error) {
                if (error) {
                    TDialogs::guarded(this, [&] { std::rethrow_exception(error); });
                    return;
                }
                QString text =
                    posted->posted == 1
                        ? QStringLiteral("1 commande « %1 » postée.").arg(command)
                        : QStringLiteral("%1 commandes « %2 » postées.").arg(posted->posted).arg(command);
                if (!posted->unknownStations.isEmpty())
                    text +=
                        QStringLiteral("\nAucune station de ce nom dans la base, rien n'est posté pour : %1.")
                            .arg(posted->unknownStations.join(QStringLiteral(", ")));
                TDialogs::message(this, text);
            });
        if (!job)
            TDialogs::message(this,
                              QStringLiteral("La connexion à la base est occupée : aucune commande n'est "
                                             "postée. Le fichier est enregistré ; la commande « %1 » peut "
                                             "être postée depuis l'onglet Events.")
                                  .arg(command));
    });
}
