#pragma once
// The AppLogger tab: shows a logging configuration file as a tree of stations, applications,
// loggers and logger settings, with the selected node's fields beside it. It never writes the
// file: what is typed in the fields is not kept, and "Save" reads the file again.
#include "logconfig/LogConfig.h"
#include "logconfig/TreeImages.h"

#include <QIcon>
#include <QWidget>
#include <array>

class TAppShell;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class TTabAppLogger : public QWidget {
    Q_OBJECT
public:
    // Item data role holding a node's image index (absent when the node has no image).
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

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

    // Adds a station's branch as the tree's last top-level node and returns it.
    QTreeWidgetItem* AddStationBranch(const TStationConfig& station);
    // Adds a node without image as the parent's last child.
    QTreeWidgetItem* AddChildNode(QTreeWidgetItem* parent, const QString& text);
    // Fills the fields from a node; a setting line shows its logger.
    void ShowNodeDetails(QTreeWidgetItem* node);

    // Event handlers.
    void bLoadClick();
    void ButtonSaveClick();
    void OvcOutlineClick();

    // Number of ancestors of a node: 0 station, 1 application, 2 logger, 3 setting line.
    static int NodeLevel(const QTreeWidgetItem* node);

private:
    void setImage(QTreeWidgetItem* node, logconfig::TTreeImage image) const;

    TAppShell& shell_;
    QString configVersion_;
    std::array<QIcon, logconfig::TreeImageCount> images_;

    QLineEdit* eFileName_ = nullptr;
    QToolButton* bLoad_ = nullptr;
    QLabel* lblXMLVersion_ = nullptr;
    QPushButton* ButtonSave_ = nullptr;
    QTreeWidget* OvcOutline_ = nullptr;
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
