#pragma once
// The FBTrace tab: trace configuration files of the server's base location, and trace sessions
// started, listed and stopped through the trace manager tool.
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class TAppShell;
class TLogView;

class TTabFBTrace : public QWidget {
    Q_OBJECT
public:
    explicit TTabFBTrace(TAppShell& shell, QWidget* parent = nullptr);

    // Lists the "fbtrace*.conf" files of dir, sorted by name; not read again for the same dir.
    void setTraceDirectory(const QString& dir);
    QString traceDirectory() const { return traceDir_; }
    // Where trace output files go; programDirectory() unless set.
    void setProgramDirectory(const QString& dir) { programDir_ = dir; }

    QLabel* LabelBaseLocation;
    QListWidget* FileListBoxTrace;
    QPushButton* bTraceStart;
    QPushButton* bTraceStop;
    QSpinBox* SpinEditSessionID;
    QPushButton* bListTraceSessions;
    TLogView* MemoEnCours;

private:
    void FileListBoxTraceDblClick();
    void bTraceStartClick();
    void bTraceStopClick();
    void bListTraceSessionsClick();
    QString selectedFile() const;
    QStringList childBase() const;
    TAppShell& shell_;
    QString traceDir_;
    QString programDir_;
};
