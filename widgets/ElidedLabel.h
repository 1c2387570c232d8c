#pragma once
// A one-line label that never widens its window: it takes the room its layout gives, shows what
// fits with an ellipsis, and keeps the whole text in its tooltip.
#include <QLabel>

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    // The whole text; the label shows what fits. full, when given, is the tooltip (else text).
    void setFullText(const QString& text, const QString& full = QString());
    QString fullText() const { return text_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void elide();
    QString text_;
};
