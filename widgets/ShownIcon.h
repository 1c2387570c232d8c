#pragma once
// A style's standard icon given to a button when the button is first shown, not when it is made:
// looking the icon up reads the desktop's icon theme and loads Qt's image plugins, which a window
// opening on another tab does not need before its first frame.
#include <QAbstractButton>
#include <QEvent>
#include <QStyle>

class TShownIcon : public QObject {
public:
    static void set(QAbstractButton* button, QStyle::StandardPixmap which) {
        button->installEventFilter(new TShownIcon(button, which));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* button = static_cast<QAbstractButton*>(watched);
            button->setIcon(button->style()->standardIcon(which_, nullptr, button));
            button->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    TShownIcon(QAbstractButton* button, QStyle::StandardPixmap which) : QObject(button), which_(which) {}
    QStyle::StandardPixmap which_;
};
