/*
 * Builds a top-level, non-modal window holding a read-only text view and a close button; ShowText
 * sets the title and text, then shows, raises and activates the window, so repeated calls reuse it
 * and bring it forward.
 */
#include "commands/FormTexteResultat.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormTexteResultat::TFormTexteResultat(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FormTexteResultat"));
    MemoResultat = new QPlainTextEdit(this);
    MemoResultat->setObjectName(QStringLiteral("MemoResultat"));
    MemoResultat->setReadOnly(true);
    // NoWrap keeps the answer's own line layout; long lines scroll sideways instead.
    MemoResultat->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("Fermer"), QDialogButtonBox::RejectRole);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(MemoResultat, 1);
    lay->addWidget(buttons);
    resize(640, 420);
}

void TFormTexteResultat::ShowText(const QString& caption, const QString& text) {
    setWindowTitle(caption);
    MemoResultat->setPlainText(text);
    show();
    raise();
    activateWindow();
}
