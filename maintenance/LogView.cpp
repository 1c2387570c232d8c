#include "maintenance/LogView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

TLogView::TLogView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false); // the undo stack would keep a second copy of every batch
    setLineWrapMode(QPlainTextEdit::NoWrap);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TLogView::flush);
}

void TLogView::addLine(const QString& line) {
    if (hasLine_)
        pending_ += u'\n';
    pending_ += line;
    hasLine_ = true;
    held();
}

void TLogView::appendToLastLine(const QString& text) {
    if (!hasLine_) {
        addLine(text);
        return;
    }
    pending_ += text;
    held();
}

void TLogView::held() {
    if (!timer_.isActive()) {
        heldSince_.start();
        timer_.start(kFlushMs);
    }
    if (pending_.size() >= kMaxBatch || heldSince_.elapsed() >= kFlushMs)
        flush();
}

void TLogView::flush() {
    timer_.stop();
    if (pending_.isEmpty())
        return;
    QScrollBar* bar = verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.insertText(pending_);
    pending_.clear();
    if (atBottom)
        bar->setValue(bar->maximum());
}

void TLogView::insertLineAtTop(const QString& line) {
    flush();
    QTextCursor c(document());
    c.movePosition(QTextCursor::Start);
    c.insertText(hasLine_ ? line + u'\n' : line);
    hasLine_ = true;
}

QStringList TLogView::lines() {
    flush();
    if (!hasLine_)
        return {};
    QStringList out;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}
