#include "widgets/NorvaleDate.h"

#include <QLineEdit>
#include <QToolButton>

TNorvaleDate::TNorvaleDate(QWidget* parent) : QWidget(parent) {
    buildChildren();
}
TNorvaleDate::~TNorvaleDate() = default;

void TNorvaleDate::buildChildren() {
    meDate_ = new QLineEdit(this);
    bDate_ = new QToolButton(this);
}
void TNorvaleDate::setDate(dates::TDateTime x) {
    if (x == date_)
        return;
    date_ = dates::wholeDay(x);
    emit OnChange(this);
}
void TNorvaleDate::setIsNull(bool v) {
    isNull_ = v;
}
void TNorvaleDate::setMaxToday(bool v) {
    maxToday_ = v;
}
void TNorvaleDate::setVidePermis(bool v) {
    videPermis_ = v;
}
void TNorvaleDate::setMaxDate(dates::TDateTime x) {
    maxDate_ = x;
}
int TNorvaleDate::BtnSpace() const {
    return 3;
}
void TNorvaleDate::setBtnSpace(int) {}
QColor TNorvaleDate::Couleur() const {
    return {};
}
void TNorvaleDate::setCouleur(const QColor&) {}
void TNorvaleDate::setCtl3D(bool v) {
    ctl3D_ = v;
}
QString TNorvaleDate::blankPattern() {
    return {};
}
QString TNorvaleDate::formatDate(dates::TDateTime d) {
    return dates::dateToStr(d);
}
bool TNorvaleDate::parseDate(const QString& text, dates::TDateTime* out) {
    return dates::tryStrToDate(text, out);
}
void TNorvaleDate::bDateClick() {}
bool TNorvaleDate::eventFilter(QObject* w, QEvent* e) {
    return QWidget::eventFilter(w, e);
}
void TNorvaleDate::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
}
void TNorvaleDate::beep() {}
dates::TDateTime TNorvaleDate::pickDate(dates::TDateTime initial, dates::TDateTime) {
    return initial;
}
