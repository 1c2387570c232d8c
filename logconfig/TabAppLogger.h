#pragma once
// The AppLogger tab: shows a logging configuration file as a tree of stations, applications,
// loggers and logger settings, with the selected node's fields beside it. It never writes the
// file: what is typed in the fields is not kept, and "Save" reads the file again.
#include "logconfig/LogConfig.h"
#include "logconfig/OutlineModel.h"

#include <QModelIndex>
#include <QWidget>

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

    // Number of ancestors of a node: 0 station, 1 application, 2 logger, 3 setting line.
    static int NodeLevel(const QModelIndex& node);

private:
    [[maybe_unused]] TAppShell& shell_; // the tab needs no database
    QString configVersion_;
    TOutlineModel* model_ = nullptr;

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
