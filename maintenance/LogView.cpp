/*
 * Keeps streamed tool output as UTF-8 bytes packed into large blocks and paints only the lines in
 * view. store appends a line's bytes to the newest block, or opens a new block when they would not
 * fit its reserved capacity; lines_ holds a block, offset and length for each line in display
 * order. addLine and appendToLastLine only arm the single-shot repaint timer, whose timeout runs
 * flush, so a burst of lines costs one scroll-bar update and one repaint; insertLineAtTop flushes
 * at once. The selection is a range of whole line indexes in either order, with -1 meaning none.
 */
#include "maintenance/LogView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

TLogView::TLogView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)); // keeps the tools' tab layout readable
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    repaint_.setSingleShot(true);
    repaint_.setInterval(kRepaintMs);
    connect(&repaint_, &QTimer::timeout, this, &TLogView::flush);
}

TLogView::TLineRef TLogView::store(const QByteArray& bytes) {
    // A block is never grown past its reserved capacity, so bytes already in it never move and no
    // earlier line is copied; a line longer than kBlock gets a block of its own size.
    if (blocks_.empty() || blocks_.back().size() + bytes.size() > blocks_.back().capacity()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlock, bytes.size()));
    }
    QByteArray& b = blocks_.back();
    const TLineRef ref{quint32(blocks_.size() - 1), quint32(b.size()), quint32(bytes.size())};
    b.append(bytes);
    return ref;
}

void TLogView::addLine(const QString& line) {
    lines_.push_back(store(line.toUtf8()));
    widest_ = std::max<qsizetype>(widest_, lines_.back().length);
    changed();
}

void TLogView::appendToLastLine(const QString& text) {
    if (lines_.empty()) {
        addLine(text);
        return;
    }
    const QByteArray more = text.toUtf8();
    TLineRef& last = lines_.back();
    QByteArray& b = blocks_[last.block];
    // In-place growth needs the last line to be the last thing written to the newest block and the
    // extra bytes to fit its capacity; otherwise the append would run into another line's bytes or
    // reallocate the block.
    if (last.block == blocks_.size() - 1 && last.offset + last.length == quint32(b.size()) &&
        b.size() + more.size() <= b.capacity()) {
        b.append(more);
        last.length += quint32(more.size());
    } else {
        // The line moves whole to a fresh place; its old bytes stay unused.
        const QByteArray whole = QByteArray(b.constData() + last.offset, last.length) + more;
        last = store(whole);
    }
    widest_ = std::max<qsizetype>(widest_, last.length);
    changed();
}

void TLogView::insertLineAtTop(const QString& line) {
    lines_.push_front(store(line.toUtf8()));
    widest_ = std::max<qsizetype>(widest_, lines_.front().length);
    // Every existing line moves down one index, so the selection is shifted with them to keep the
    // same lines selected.
    if (selFrom_ >= 0) {
        ++selFrom_;
        ++selTo_;
    }
    flush();
}

void TLogView::changed() {
    // One repaint per tick however many lines arrived: a repaint per read would cost more than
    // the read itself.
    if (!repaint_.isActive())
        repaint_.start();
}

void TLogView::flush() {
    repaint_.stop();
    updateScrollBars();
    viewport()->update();
}

QString TLogView::line(qsizetype i) const {
    if (i < 0 || i >= lineCount())
        return {};
    const TLineRef& r = lines_[size_t(i)];
    return QString::fromUtf8(blocks_[r.block].constData() + r.offset, r.length);
}

QStringList TLogView::lines() const {
    QStringList out;
    out.reserve(lineCount());
    for (qsizetype i = 0; i < lineCount(); ++i)
        out << line(i);
    return out;
}

int TLogView::lineHeight() const {
    return std::max(1, fontMetrics().height());
}

void TLogView::updateScrollBars() {
    QScrollBar* v = verticalScrollBar();
    // Whether the view sits at the bottom is read before the range changes, so a view following
    // the end keeps following new lines while one scrolled up stays where it is.
    const bool followEnd = v->value() == v->maximum();
    const int rows = std::max(1, viewport()->height() / lineHeight());
    v->setPageStep(rows);
    // The vertical scroll bar counts lines, not pixels: with 1000 lines and 40 visible rows its
    // range is 0 to 960.
    v->setRange(0, int(std::min<qsizetype>(INT_MAX, std::max<qsizetype>(0, lineCount() - rows))));
    if (followEnd)
        v->setValue(v->maximum());
    QScrollBar* h = horizontalScrollBar();
    // The width is an estimate: the longest line's byte count times the advance of M, plus 8
    // pixels; multi-byte UTF-8 makes a line count more columns than it shows, and expanded tabs
    // can show more.
    const qsizetype width = widest_ * fontMetrics().horizontalAdvance(u'M') + 8;
    h->setPageStep(viewport()->width());
    h->setRange(0, int(std::min<qsizetype>(INT_MAX, std::max<qsizetype>(0, width - viewport()->width()))));
}

void TLogView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

namespace {
// Tabs to blanks up to the next column multiple of 8, as a terminal shows tool output; the
// font is fixed-pitch, so columns line up.
QString expandTabs(const QString& line) {
    if (!line.contains(u'\t'))
        return line;
    QString out;
    out.reserve(line.size() + 16);
    for (QChar c : line) {
        if (c == u'\t')
            out += QString(8 - out.size() % 8, u' ');
        else
            out += c;
    }
    return out;
}
} // namespace

void TLogView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int lh = lineHeight();
    const qsizetype first = verticalScrollBar()->value();
    // Two extra rows cover a partly visible row at the bottom and the rounding of the division.
    const qsizetype last = std::min(lineCount(), first + viewport()->height() / lh + 2);
    const int x = 4 - horizontalScrollBar()->value();
    const qsizetype selLo = std::min(selFrom_, selTo_), selHi = std::max(selFrom_, selTo_);
    for (qsizetype i = first; i < last; ++i) {
        const QRect row(0, int(i - first) * lh, viewport()->width(), lh);
        const bool selected = selFrom_ >= 0 && i >= selLo && i <= selHi;
        if (selected)
            p.fillRect(row, palette().highlight());
        p.setPen(selected ? palette().highlightedText().color() : palette().text().color());
        p.drawText(QRect(x, row.top(), INT_MAX / 2, lh), Qt::AlignLeft | Qt::AlignVCenter,
                   expandTabs(line(i)));
    }
}

qsizetype TLogView::lineAt(int y) const {
    const qsizetype i = verticalScrollBar()->value() + std::max(0, y) / lineHeight();
    // A y below the last line maps to the last line; an empty view would give -1, which is why the
    // mouse handlers check lineCount or an existing selection first.
    return std::min(i, lineCount() - 1);
}

void TLogView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && lineCount() > 0) {
        selFrom_ = selTo_ = lineAt(int(e->position().y()));
        viewport()->update();
    }
}

void TLogView::mouseMoveEvent(QMouseEvent* e) {
    if ((e->buttons() & Qt::LeftButton) && selFrom_ >= 0) {
        selTo_ = lineAt(int(e->position().y()));
        viewport()->update();
    }
}

void TLogView::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Copy))
        copy();
    else if (e->matches(QKeySequence::SelectAll))
        selectAll();
    else
        QAbstractScrollArea::keyPressEvent(e);
}

void TLogView::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copier"), this, &TLogView::copy)->setEnabled(selFrom_ >= 0);
    menu.addAction(QStringLiteral("Tout sélectionner"), this, &TLogView::selectAll);
    menu.exec(e->globalPos());
}

void TLogView::selectAll() {
    if (lineCount() == 0)
        return;
    selFrom_ = 0;
    selTo_ = lineCount() - 1;
    viewport()->update();
}

QString TLogView::selectedText() const {
    if (selFrom_ < 0)
        return {};
    QStringList out;
    for (qsizetype i = std::min(selFrom_, selTo_); i <= std::max(selFrom_, selTo_); ++i)
        out << line(i);
    return out.join(u'\n');
}

void TLogView::copy() const {
    if (selFrom_ >= 0)
        QGuiApplication::clipboard()->setText(selectedText());
}
