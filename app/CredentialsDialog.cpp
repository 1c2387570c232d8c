/*
 * Builds a modal dialog on the stack, prefilled with the request's user name, and copies the
 * fields back into the request only when OK is pressed; on cancel or close the request stays
 * unchanged.
 */
#include "app/CredentialsDialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

bool TCredentialsDialog::ask(TLoginRequest& request, QWidget* parent) {
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("CredentialsDialog"));
    dlg.setWindowTitle(QStringLiteral("Administrateur Firebird"));
    // Every widget is a child of dlg, so all are freed when ask returns.
    auto* form = new QFormLayout(&dlg);
    if (!request.notice.isEmpty()) {
        auto* notice = new QLabel(request.notice, &dlg);
        notice->setObjectName(QStringLiteral("notice"));
        form->addRow(notice);
    }
    auto* user = new QLineEdit(request.userName, &dlg);
    user->setObjectName(QStringLiteral("userName"));
    auto* password = new QLineEdit(&dlg);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Utilisateur :"), user);
    form->addRow(QStringLiteral("Mot de passe :"), password);
    auto* remember = new QCheckBox(QStringLiteral("Mémoriser le mot de passe"), &dlg);
    remember->setObjectName(QStringLiteral("remember"));
    remember->setChecked(false);
    remember->setEnabled(request.rememberAvailable);
    if (!request.rememberAvailable)
        remember->setToolTip(request.rememberUnavailableReason);
    form->addRow(remember);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annuler"));
    form->addRow(buttons);
    // The password gets the focus, as the user name comes prefilled from the request.
    password->setFocus();
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The user name is trimmed; the password is kept as typed, spaces included.
    request.userName = user->text().trimmed();
    request.password = password->text();
    // A disabled box never asks to remember, whatever its checked state.
    request.remember = remember->isEnabled() && remember->isChecked();
    return true;
}
