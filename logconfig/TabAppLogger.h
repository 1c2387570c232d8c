#pragma once
#include <QWidget>

class TAppShell;

class TTabAppLogger : public QWidget {
    Q_OBJECT
public:
    explicit TTabAppLogger(TAppShell& shell, QWidget* parent = nullptr);
    // Reads the logging configuration file into the tree (called by the main window at creation
    // with the text of eFileName, "./AppLogger.xml").
    void LoadConfigFile(const QString& fileName);
    QString fileNameText() const;

private:
    TAppShell& shell_;
};
