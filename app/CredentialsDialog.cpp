#include "app/CredentialsDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

bool TCredentialsDialog::ask(db::TAdminSettings* settings) {
    QDialog dlg;
    dlg.setWindowTitle(QStringLiteral("Administrateur Firebird"));
    auto* form = new QFormLayout(&dlg);
    auto* user = new QLineEdit(settings->userName, &dlg);
    auto* password = new QLineEdit(&dlg);
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Utilisateur :"), user);
    form->addRow(QStringLiteral("Mot de passe :"), password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annuler"));
    form->addRow(buttons);
    password->setFocus();
    if (dlg.exec() != QDialog::Accepted)
        return false;
    settings->userName = user->text().trimmed().isEmpty() ? QStringLiteral("SYSDBA") : user->text().trimmed();
    settings->password = password->text();
    return true;
}
