#include "widgets/EditTime.h"

TEditTime::TEditTime(QWidget* parent) : QLineEdit(parent) {
    setText(QStringLiteral("00:00"));
    resize(35, height());
}

dates::TDateTime TEditTime::GetTime() {
    dates::TDateTime t = 0;
    dates::tryStrToTime(text(), &t);
    return t;
}

void TEditTime::SetTime(dates::TDateTime t) {
    if (t == lastTimeSet_)
        return;
    lastTimeSet_ = t;
    setText(dates::formatDateTime(QStringLiteral("hh:nn"), t));
}

void TEditTime::SelectPart(TPart part) {
    part_ = part;
}
void TEditTime::PadPart() {}
void TEditTime::StepPart(bool, bool) {}
bool TEditTime::selectionIsPart() const {
    return false;
}
void TEditTime::keyPressEvent(QKeyEvent* e) {
    QLineEdit::keyPressEvent(e);
}
void TEditTime::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
}
void TEditTime::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
}
void TEditTime::mousePressEvent(QMouseEvent* e) {
    QLineEdit::mousePressEvent(e);
}
void TEditTime::mouseReleaseEvent(QMouseEvent* e) {
    QLineEdit::mouseReleaseEvent(e);
}
