/*
 * Builds the AppLogger tab: a header with the configuration file and Save, a tree of stations,
 * applications, loggers and logger lines, and a panel editing the node shown. The tree is filled
 * from the read configuration through AddStationBranch, which descends into applications and
 * loggers. A click shows a node's fields, and clicking a logger line shows its logger. elementOf
 * maps a tree node back to its document element by its rows, relying on the tree keeping the
 * document's order. refreshLogger rebuilds one logger's lines from the document.
 */
#include "logconfig/TabAppLogger.h"

#include "logconfig/LoggerLevels.h"
#include "logconfig/TreeImages.h"
#include "widgets/ShownIcon.h"

#include <QComboBox>
#include <QDir>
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

// The tab's widgets, and its tree: building it from what was read, showing a node's fields,
// finding the element a node stands for.
using namespace logconfig;

namespace {

// Sets the object name and hands the widget back, so creating, naming and storing a widget fit in
// one expression.
template <class W> W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* namedLabel(const QString& text, const char* name, QWidget* parent) {
    return named(new QLabel(text, parent), name);
}

// A logger's lines as the tree shows them, with their images.
QList<QPair<QString, int>> LoggerLines(const TLoggerConfig& logger) {
    // Gives the same lines in the same order as addLoggerBranch, but as full texts with the image
    // each should carry (-1 for none), for refreshLogger to compare.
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

} // namespace

TTabAppLogger::TTabAppLogger(TAppShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    // The model belongs to the tab as its QObject child.
    model_ = new TOutlineModel(this);
    QList<QIcon> images;
    // Images are drawn in enum order, so an image index in the model equals its TTreeImage value.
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
    // The read-only file field takes the button colour as its background so it does not look
    // editable.
    QPalette face = eFileName_->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    eFileName_->setPalette(face);
    labelFileName->setBuddy(eFileName_);
    bLoad_ = named(new QToolButton(this), "bLoad");
    TShownIcon::set(bLoad_, QStyle::SP_DialogOpenButton);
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
    // Typed levels are not added to the list. With no entry chosen, the edit text shows the
    // placeholder "cboNiveauMax" until a logger is shown.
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
    // A typed level is taken when editing ends, and a listed one when it is chosen in the list.
    connect(cboNiveauMax_->lineEdit(), &QLineEdit::editingFinished, this, &TTabAppLogger::niveauMaxTyped);
    // LogSpecifique goes through the generic attribute handler with its attribute name, while the
    // file name has its own handler.
    connect(eLogSpecifique_, &QLineEdit::textEdited, this,
            [this](const QString& v) { loggerAttributeEdited(QStringLiteral("LogSpecifique"), v); });
    connect(eNomFichier_, &QLineEdit::textEdited, this, &TTabAppLogger::fileNameEdited);
}

QString TTabAppLogger::fileNameText() const {
    return eFileName_->text();
}

QModelIndex TTabAppLogger::AddStationBranch(const TStationConfig& station) {
    // Stations are top-level nodes with the computer image, and their applications follow under
    // them in the station's order.
    const QModelIndex stationNode = model_->addNode({}, station.name, ImageComputer);
    for (const TApplicationConfig& application : station.applications)
        addApplicationBranch(stationNode, application);
    return stationNode;
}

QModelIndex TTabAppLogger::addApplicationBranch(const QModelIndex& stationNode,
                                                const TApplicationConfig& application) {
    const QModelIndex applicationNode = AddChildNode(stationNode, application.name);
    // The image is set after adding, as AddChildNode takes no image.
    model_->setImage(applicationNode, ImageDisc);
    for (const TLoggerConfig& logger : application.loggers)
        addLoggerBranch(applicationNode, logger);
    return applicationNode;
}

QModelIndex TTabAppLogger::addLoggerBranch(const QModelIndex& applicationNode, const TLoggerConfig& logger) {
    const QModelIndex loggerNode = AddChildNode(applicationNode, logger.className);
    // Only file loggers get an image; other classes show none.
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
    // NiveauMax and LogSpecifique always take rows 0 and 1, even when missing, and settings follow
    // in order; elementOf relies on this layout.
    for (const TLoggerSetting& setting : logger.settings)
        AddChildNode(loggerNode, setting.name + QLatin1Char('=') + setting.value);
    return loggerNode;
}

// Child nodes added this way carry no image.
QModelIndex TTabAppLogger::AddChildNode(const QModelIndex& parent, const QString& text) {
    return model_->addNode(parent, text);
}

int TTabAppLogger::NodeLevel(const QModelIndex& node) {
    // Counts ancestors: 0 for a station, 1 for an application, 2 for a logger, 3 for a logger
    // line.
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
    // A logger line has no fields of its own, so its logger is shown instead.
    if (level == 3) {
        node = node.parent();
        level = 2;
    }
    // filling_ stays true while the fields are set and returns to its former value when the method
    // ends, by any path.
    const QScopedValueRollback<bool> filling(filling_, true);
    shown_ = node;
    // The logger panel shows only for loggers, and the name field keeps its last text while a
    // logger is shown.
    panLogger_->setVisible(level == 2);
    const QString text = node.data().toString();
    if (level == 0) {
        LabelNom_->setText(QStringLiteral("Nom de la station"));
        eNom_->setText(text);
    } else if (level == 1) {
        LabelNom_->setText(QStringLiteral("Nom de l'application"));
        eNom_->setText(text);
    } else if (level == 2) {
        // An unknown class gives index -1 and an empty choice.
        cboClasse_->setCurrentIndex(cboClasse_->findText(text, Qt::MatchFixedString)); // any letter case
        QStringList lines;
        // The fields are read back from the lines' shown text, not from the document.
        for (int i = 0; i < model_->rowCount(node); ++i)
            lines.append(model_->index(i, 0, node).data().toString());
        // A field the logger has no line for is emptied, so it never shows the previous logger's value.
        const TLoggerDetails shown = LoggerDetailsFromLines(lines);
        const QString niveauMax = shown.niveauMax.value_or(QString());
        // A value found in the list selects its entry: "50" becomes "050" and selects
        // LOG_AVERTISSEMENT. "7" matches nothing and is shown as typed text, and a missing
        // NiveauMax shows an empty text.
        const int entry = shown.niveauMax ? NiveauMaxEntryIndex(niveauMax) : -1;
        cboNiveauMax_->setCurrentIndex(entry);
        if (entry < 0)
            cboNiveauMax_->setEditText(niveauMax);
        eLogSpecifique_->setText(shown.logSpecifique.value_or(QString()));
        eNomFichier_->setText(shown.fileName.value_or(QString()));
        // The file name field appears only for TFileLogger, compared with exact case, unlike the
        // class list.
        const bool fileLogger = text == QLatin1String("TFileLogger");
        LabelNomFichier_->setVisible(fileLogger);
        eNomFichier_->setVisible(fileLogger);
    }
}

void TTabAppLogger::OvcOutlineClick() {
    const QModelIndex node = OvcOutline_->currentIndex();
    if (node.isValid())
        ShowNodeDetails(node);
}

int TTabAppLogger::elementOf(const QModelIndex& node) {
    TLogDocument& doc = document();
    // rows collects the node's row at each level from the top, so a logger line gives four rows,
    // station first.
    QList<int> rows;
    for (QModelIndex n = node; n.isValid(); n = n.parent())
        rows.prepend(n.row());
    int element = doc.root();
    // Each level narrows element from the document root down to the node's own element.
    for (qsizetype level = 0; level < rows.size(); ++level) {
        const int row = rows[level];
        if (level < 2) {
            // Station and application rows index the element children of the root and of the
            // station.
            element = doc.elementChildren(element).value(row, -1);
        } else if (level == 2) {
            // A logger row indexes doc.loggers of the application rather than all its children.
            element = doc.loggers(element).value(row, -1);
        } else {
            // NiveauMax and LogSpecifique lines, then FileName of version 1.0, then setting elements.
            int fixed = 2;
            // In a version 1.0 file, a TFileLogger's row 4 is its element child 1. Rows 0 to 2 are
            // lines with no element of their own, and -1 is returned for them.
            if (doc.version() == QLatin1String("1.0") &&
                doc.attribute(element, QStringLiteral("class")) == QStringLiteral("TFileLogger"))
                ++fixed;
            // A version whose settings are not read has no element behind any line.
            if (row < fixed || !VersionReadsSettings(doc.version()))
                return -1;
            element = doc.elementChildren(element).value(row - fixed, -1);
        }
        // A row past the document's children means the tree and the document have drifted apart.
        if (element < 0)
            throw TLogConfigError(QStringLiteral("L'arbre ne correspond plus au fichier : relisez-le."));
    }
    return element;
}

void TTabAppLogger::refreshLogger(const QModelIndex& logger) {
    // elementOf may throw TLogConfigError before the tree is touched.
    const TLoggerConfig config = document().loggerConfig(elementOf(logger));
    model_->setText(logger, config.className);
    model_->setImage(logger, config.className == QLatin1String("TFileLogger") ? int(ImageNotepad) : -1);
    const QList<QPair<QString, int>> lines = LoggerLines(config);
    // Surplus lines are removed from the end, so the rows kept do not shift.
    while (model_->rowCount(logger) > lines.size())
        model_->removeNode(model_->index(model_->rowCount(logger) - 1, 0, logger));
    for (int i = 0; i < lines.size(); ++i) {
        // Existing rows are reused and missing ones appended. setText and the image check below
        // signal the view only for what changed.
        const QModelIndex line = i < model_->rowCount(logger) ? model_->index(i, 0, logger)
                                                              : model_->addNode(logger, lines[i].first);
        model_->setText(line, lines[i].first);
        if (model_->imageIndex(line) != lines[i].second)
            model_->setImage(line, lines[i].second);
    }
}

QModelIndex TTabAppLogger::shownLogger() const {
    const QModelIndex node = shown_;
    // Only a logger counts here: ShowNodeDetails never stores a line, and a station or application
    // gives an invalid index.
    return node.isValid() && NodeLevel(node) == 2 ? node : QModelIndex();
}
