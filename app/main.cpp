#include "app/Application.h"
#include "app/CredentialsDialog.h"
#include "app/FormAppLogger.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    db::TAdminSettings admin = db::TAdminSettings::fromEnvironment();
    if (!admin.hasPassword() && !TCredentialsDialog::ask(&admin))
        return 0;
    TFormAppLogger form(admin);
    form.show();
    return app.exec();
}
