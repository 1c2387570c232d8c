/*
 * Keeps the whole text in text_ and sets the label's shown text only through elide, which runs
 * after each setFullText and each resize.
 */
#include "widgets/ElidedLabel.h"

#include <QResizeEvent>

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(false);
    // Ignored lets the layout give any width, whatever the text. The size hints below ask only for
    // the width of three ellipses.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void TElidedLabel::setFullText(const QString& text, const QString& full) {
    text_ = text;
    setToolTip(full.isEmpty() ? text : full);
    elide();
}

QSize TElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
}

QSize TElidedLabel::sizeHint() const {
    return {minimumSizeHint().width(), QLabel::sizeHint().height()};
}

void TElidedLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    elide();
}

void TElidedLabel::elide() {
    // Line breaks of a server's text would make the label grow in height: one line only.
    QString line = text_;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // qMax stops the width from going negative before the label is laid out.
    const int room = qMax(0, contentsRect().width());
    QLabel::setText(fontMetrics().elidedText(line, Qt::ElideRight, room));
}
