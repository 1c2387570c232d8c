#pragma once
// A time-of-day field "hh:nn" edited one part at a time: the hours or the minutes are always
// selected, digits replace the selected part, arrows and keypad keys step it with wrap-around.
#include "widgets/Global_Date.h"

#include <QLineEdit>

class TEditTime : public QLineEdit {
    Q_OBJECT
public:
    enum class TPart { Hours, Minutes };

    explicit TEditTime(QWidget* parent = nullptr);

    // The text as a day fraction; on a text that is no time, says so in a message box and gives 0.
    dates::TDateTime GetTime();
    // Shows t as "hh:nn" unless t is the value last given here (the user's edit then stays).
    void SetTime(dates::TDateTime t);

    // The smallest size that shows "00:00" whole in the field's font and style.
    QSize fittingSize() const;

    TPart currentPart() const { return part_; }
    void SelectPart(TPart part);
    // A one-character selection in a text that is not five characters long gets its leading zero.
    void PadPart();
    // Steps the selected part up or down with wrap-around; from the top, down gives 23 or 59.
    // Throws when the selected text is not a number.
    void StepPart(bool up, bool fromTop);
    // True when the selection is exactly the hours or the minutes part.
    bool selectionIsPart() const;

signals:
    // Raised after every text change, before the part is selected again.
    void OnChange();
    void OnEnter();
    void OnExit();
    void OnClick();
    // Every key reaches the owner as zero: the field consumes them all.
    void OnKeyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void keyDown(QKeyEvent* e);
    bool keyPress(QKeyEvent* e); // false when the character is discarded
    void textChange();
    void click();
    int colonPos() const; // first colon counted from 1, 0 when none

    TPart part_ = TPart::Hours;
    dates::TDateTime lastTimeSet_ = 0;
    bool pressed_ = false;
};
