#pragma once
// A window that shows the whole text of one answer, read only: the answer grid shows only its
// beginning. It does not block the main window; the Events tab keeps one and reuses it.
#include <QWidget>

class QPlainTextEdit;

class TFormTexteResultat : public QWidget {
    Q_OBJECT
public:
    explicit TFormTexteResultat(QWidget* parent = nullptr);
    // Shows the text and brings the window to the front.
    void ShowText(const QString& caption, const QString& text);

    QPlainTextEdit* MemoResultat;
};
