#pragma once
// A read-only log view (the tabs' Memo... views) that tool output is streamed into.
//
// Updating a text view for every 1 KiB read costs a repaint each and caps a run at well under
// 1 MB/s, so text is held back and shown in batches: at most kFlushMs after it arrived, and at
// most kMaxBatch characters per update so that no single update stalls the window.
#include "maintenance/Global_File.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

class TLogView : public QPlainTextEdit, public TLineList {
    Q_OBJECT
public:
    static constexpr int kFlushMs = 40;
    static constexpr qsizetype kMaxBatch = 128 * 1024;

    explicit TLogView(QWidget* parent = nullptr);

    void addLine(const QString& line) override;
    void appendToLastLine(const QString& text) override;
    // Shows whatever is held back.
    void flush() override;
    // Inserts a line above every other line.
    void insertLineAtTop(const QString& line);
    // Every line, held-back text included.
    QStringList lines();

private:
    void held();
    QString pending_;
    bool hasLine_ = false; // the view (with what is held back) holds at least one line
    QElapsedTimer heldSince_;
    QTimer timer_;
};
