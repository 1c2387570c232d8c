#include "app/Application.h"
#include "app/CredentialsDialog.h"
#include "app/FormAppLogger.h"

int main(int argc, char** argv) {
    // Taken before the application object exists: no other thread may read the environment while
    // the credentials are removed from it.
    db::TAdminSettings admin = db::TAdminSettings::takeFromEnvironment();
    TApplication app(argc, argv);
    if (!admin.hasPassword() && !TCredentialsDialog::ask(&admin))
        return 0;
    TFormAppLogger form(admin);
    form.show();
    return app.exec();
}
