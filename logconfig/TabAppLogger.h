#pragma once
// The AppLogger tab: shows a logging configuration file as a tree of stations, applications,
// loggers and logger settings, with the selected node's fields beside it. What is typed in the
// fields and done through the tree's menu changes the tree and an editable copy of the file;
// "Save" writes the copy (everything untouched kept as it was), reads the file again and offers to
// tell the applications. Without changes "Save" only reads the file again.
#include "logconfig/ConfigFile.h"
#include "logconfig/LogConfig.h"
#include "logconfig/LogDocument.h"
#include "logconfig/OutlineModel.h"

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QWidget>
#include <optional>

class TAppShell;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeView;

class TTabAppLogger : public QWidget {
    Q_OBJECT
public:
    // Trees up to this many nodes are shown fully expanded after a read, larger ones collapsed.
    static constexpr qsizetype FullyExpandedNodes = 20000;

    explicit TTabAppLogger(TAppShell& shell, QWidget* parent = nullptr);

    // Clears the tree and fills it from the file. A missing file leaves the tree empty and is no
    // error. Throws TLogConfigError ("Erreur sur Load() : ...") when the file cannot be read; the
    // nodes built before the fault stay. Callers outside an event handler wrap it in
    // TDialogs::guarded.
    void LoadConfigFile(const QString& fileName);
    // The text of eFileName ("./AppLogger.xml" until another file is chosen).
    QString fileNameText() const;
    // The file eFileName names: the default name resolved against the directory the program
    // started in (later changes of the current directory do not move it), or the file chosen.
    QString configFilePath() const { return configFile_; }
    // True when the tree holds changes that the file does not.
    bool modified() const;
    // Before the file shown is left: with changes, asks "Enregistrer les modifications ?" and saves
    // on "Oui". False when the user cancelled or the save failed.
    bool CanLeave();
    // Writes the changes (see the file comment). False when nothing was written because the user
    // declined or the save failed (the message was shown).
    bool Save();
    // When the program is ended without the window's question: changes not saved and not dropped
    // are written to a recovery file (logconfig/Recovery.h), named when the file is opened again.
    // Returns that file, empty when there was nothing to keep or it could not be written.
    QString keepUnsavedEdits();
    // The Version attribute of the last file read (empty before any read).
    QString ConfigVersion() const { return configVersion_; }

    // The tree's nodes: their text, and their image index under TOutlineModel::ImageIndexRole.
    const TOutlineModel& outline() const { return *model_; }

    // Adds a station's branch as the tree's last top-level node and returns it.
    QModelIndex AddStationBranch(const TStationConfig& station);
    // Adds a node without image as the parent's last child.
    QModelIndex AddChildNode(const QModelIndex& parent, const QString& text);
    // Fills the fields from a node; a setting line shows its logger.
    void ShowNodeDetails(const QModelIndex& node);

    // Event handlers.
    void bLoadClick();
    void ButtonSaveClick();
    void OvcOutlineClick();
    // The tree's menu, acting on the tree's current node (none: the document).
    void mAjouterClick();
    void mCopierClick();
    void mCollerClick();
    void mSupprimerClick();

    // Number of ancestors of a node: 0 station, 1 application, 2 logger, 3 setting line.
    static int NodeLevel(const QModelIndex& node);

private:
    QModelIndex addApplicationBranch(const QModelIndex& station, const TApplicationConfig& application);
    QModelIndex addLoggerBranch(const QModelIndex& application, const TLoggerConfig& logger);
    void refreshLogger(const QModelIndex& logger);
    logconfig::TLogDocument& document();
    // The element of a station, application, logger or setting node; -1 for a logger's attribute line.
    int elementOf(const QModelIndex& node);
    void edited();
    void clearDetails();
    void setFieldsEditable(bool editable);
    void nameEdited(const QString& text);
    void nameEditingFinished();
    void classChosen(int index);
    void niveauMaxChosen(int index);
    void niveauMaxTyped();
    void setNiveauMax(const QString& value);
    void loggerAttributeEdited(const QString& attribute, const QString& value);
    void fileNameEdited(const QString& value);
    QModelIndex shownLogger() const;

    TAppShell& shell_; // for posting reload commands
    QString configVersion_;
    QString configFile_;
    QString readFile_;           // the file last read, which a save writes
    logconfig::TFileStamp read_; // that file as read
    bool readWhole_ = false;
    std::optional<logconfig::TLogDocument> document_; // made at the first edit
    QPersistentModelIndex shown_;                     // the node the fields show
    bool filling_ = false;                            // the fields are being filled, not typed into
    bool dropped_ = false; // the changes shown were dropped on the question before leaving
    logconfig::TCopiedElement copied_;
    TOutlineModel* model_ = nullptr;
    QLabel* lblModifie_ = nullptr;

    QLineEdit* eFileName_ = nullptr;
    QToolButton* bLoad_ = nullptr;
    QLabel* lblXMLVersion_ = nullptr;
    QPushButton* ButtonSave_ = nullptr;
    QTreeView* OvcOutline_ = nullptr;
    QMenu* PopupMenu_ = nullptr;
    QLabel* LabelNom_ = nullptr;
    QLineEdit* eNom_ = nullptr;
    QFrame* panLogger_ = nullptr;
    QComboBox* cboClasse_ = nullptr;
    QComboBox* cboNiveauMax_ = nullptr;
    QLineEdit* eLogSpecifique_ = nullptr;
    QLabel* LabelNomFichier_ = nullptr;
    QLineEdit* eNomFichier_ = nullptr;
};
