#pragma once
// A read-only log view (the tabs' Memo... views) that tool output is streamed into.
//
// A text-document view updated per 1 KiB read repaints each time and holds about five times
// the text in memory; a verbose gbak or validation run produces hundreds of megabytes. This
// view keeps the lines as UTF-8 in blocks of kBlock bytes (so that growing never copies the
// whole log, which would stall the window), paints only the visible lines,
// and repaints at most every kRepaintMs while output streams in. Whole lines can be selected
// with the mouse or Ctrl+A and copied with Ctrl+C or the context menu.
#include "maintenance/Global_File.h"

#include <QAbstractScrollArea>
#include <QTimer>
#include <deque>
#include <vector>

class TLogView : public QAbstractScrollArea, public TLineList {
    Q_OBJECT
public:
    static constexpr int kRepaintMs = 40;
    static constexpr qsizetype kBlock = 1 << 20;

    explicit TLogView(QWidget* parent = nullptr);

    void addLine(const QString& line) override;
    void appendToLastLine(const QString& text) override;
    // Shows the latest lines now instead of at the next repaint tick.
    void flush() override;
    // Inserts a line above every other line.
    void insertLineAtTop(const QString& line);

    qsizetype lineCount() const { return qsizetype(lines_.size()); }
    QString line(qsizetype i) const;
    QStringList lines() const;
    QString toPlainText() const { return lines().join(u'\n'); }

    void selectAll();
    QString selectedText() const;
    void copy() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void changed();
    void updateScrollBars();
    qsizetype lineAt(int y) const;
    int lineHeight() const;
    struct TLineRef {
        quint32 block, offset, length;
    };
    // Stores bytes as a new line's text and returns where they went.
    TLineRef store(const QByteArray& bytes);
    std::vector<QByteArray> blocks_; // line texts, each line whole inside one block
    std::deque<TLineRef> lines_;     // in display order
    qsizetype widest_ = 0;           // longest line, in bytes
    qsizetype selFrom_ = -1, selTo_ = -1;
    QTimer repaint_;
};
