/*
 * Checks, writes and tries the connection settings behind the "Base de données…" dialog. The
 * basedonnees functions vet a database name and parameter lines, build the file's text and save it
 * atomically. The dialog fills its fields from the settings file found now and runs a connection
 * try as a job on copies of the fields. On save it writes to the path the global settings object
 * names for writing and keeps that path for savedPath(). While a try runs, saving is refused and
 * the fields are read-only; rejecting or destroying the dialog cancels the try.
 */
#include "app/FormBaseDonnees.h"

#include "app/ConnectionStatus.h"
#include "db/Database.h"
#include "db/Global_FIB.h"
#include "db/SafeFiles.h"
#include "widgets/BusyBar.h"
#include "widgets/Dialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace basedonnees {

namespace {
// The key is the text before the first '=', trimmed and lower-cased, so "  Password = x" gives
// "password"; a line without '=' yields the whole line.
QString keyOf(const QString& line) {
    return line.section(QLatin1Char('='), 0, 0).trimmed().toLower();
}
} // namespace

// Checks run in order and the first refusal wins; blank lines and lines starting with '#' are
// skipped. Credential keys are tested before the name=value form, so a bare "password" line is
// refused as a credential rather than as malformed.
QString settingsRefusal(const QString& databaseName, const QStringList& lines) {
    if (databaseName.trimmed().isEmpty())
        return QStringLiteral("Indiquez la base de données (serveur:chemin du fichier sur le serveur).");
    if (databaseName.contains(QLatin1Char('\n')) || databaseName.contains(QLatin1Char('\r')))
        return QStringLiteral("Le nom de la base tient sur une seule ligne.");
    for (const QString& l : lines) {
        const QString t = l.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char('#')))
            continue;
        const QString key = keyOf(t);
        if (key == QLatin1String("password") || key == QLatin1String("user_name") ||
            key == QLatin1String("isc_password") || key == QLatin1String("isc_user"))
            return QStringLiteral(
                       "« %1 » n'a pas sa place dans ce fichier : l'utilisateur et le mot de passe "
                       "sont demandés au démarrage, jamais écrits dans un fichier.")
                .arg(key);
        if (!t.contains(QLatin1Char('=')))
            return QStringLiteral("La ligne « %1 » n'est pas de la forme nom=valeur.").arg(t);
        // A DatabaseName line here would be a second one, since settingsContent always writes the
        // field's name as the first line.
        if (key == QLatin1String("databasename"))
            return QStringLiteral("Le nom de la base se donne dans son champ, pas parmi les paramètres.");
    }
    return {};
}

// Lines are trimmed and blank ones dropped, but '#' lines are kept, and the text always ends with
// a newline: name "srv:/a.fdb" with lines {"", " lc_ctype=UTF8"} gives
// "DatabaseName=srv:/a.fdb\nlc_ctype=UTF8\n" in UTF-8.
QByteArray settingsContent(const QString& databaseName, const QStringList& lines) {
    QStringList out{QStringLiteral("DatabaseName=") + databaseName.trimmed()};
    for (const QString& l : lines)
        if (!l.trimmed().isEmpty())
            out << l.trimmed();
    return (out.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// The refusal is checked before anything touches the disk; then the directory is made if needed
// and SaveFileAtomically's error text (empty on success) is returned as is.
QString writeSettings(const QString& path, const QString& databaseName, const QStringList& lines) {
    if (const QString r = settingsRefusal(databaseName, lines); !r.isEmpty())
        return r;
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        return QStringLiteral("Le dossier « %1 » n'a pas pu être créé.").arg(dir);
    const db::TSaveResult r = db::SaveFileAtomically(path, settingsContent(databaseName, lines));
    return r.error;
}

} // namespace basedonnees

TFormBaseDonnees::TFormBaseDonnees(db::TJobRunner& jobs, const db::TAdminSettings& admin, QWidget* parent)
    : QDialog(parent), jobs_(jobs), admin_(admin) {
    setObjectName(QStringLiteral("FormBaseDonnees"));
    setWindowTitle(QStringLiteral("Base de données"));
    auto& fib = db::TGlobalFIB::Instance();
    eDatabaseName = new QLineEdit(this);
    eDatabaseName->setObjectName(QStringLiteral("eDatabaseName"));
    eDatabaseName->setPlaceholderText(QStringLiteral("serveur:/var/lib/firebird/data/base.fdb"));
    MemoParametres = new QPlainTextEdit(this);
    MemoParametres->setObjectName(QStringLiteral("MemoParametres"));
    MemoParametres->setPlaceholderText(QStringLiteral("lc_ctype=ISO8859_1"));
    // Room for five lines of text plus a small margin.
    MemoParametres->setFixedHeight(fontMetrics().lineSpacing() * 5 + 12);
    lblFichier = new QLabel(this);
    lblFichier->setObjectName(QStringLiteral("lblFichier"));
    lblFichier->setWordWrap(true);
    lblFichier->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblEssai = new QLabel(this);
    lblEssai->setObjectName(QStringLiteral("lblEssai"));
    lblEssai->setWordWrap(true);
    bEssayer = new QPushButton(QStringLiteral("Essayer la connexion"), this);
    bEssayer->setObjectName(QStringLiteral("bEssayer"));
    BusyEssai = new TBusyBar(this);
    auto* buttons = new QDialogButtonBox(this);
    bEnregistrer = buttons->addButton(QStringLiteral("Enregistrer"), QDialogButtonBox::AcceptRole);
    bEnregistrer->setObjectName(QStringLiteral("bEnregistrer"));
    bAnnuler = buttons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    bAnnuler->setObjectName(QStringLiteral("bAnnuler"));

    // What is read now fills the fields.
    const QString current = fib.findSettingsFile();
    // Fields are filled only when a settings file was found; it is loaded into a throwaway
    // TDatabase used only to read its name and parameter lines.
    if (!current.isEmpty()) {
        db::TDatabase probe;
        try {
            fib.LoadDatabaseSettings(probe);
            eDatabaseName->setText(probe.databaseName());
            MemoParametres->setPlainText(probe.params().join(QLatin1Char('\n')));
        } catch (const std::exception&) {
            // An unreadable file: the fields stay empty, the file is named below.
        }
    }
    // The note is added only when a file was read and it is not the file that will be written,
    // compared through QFileInfo.
    const QString target = fib.settingsFileToWrite();
    lblFichier->setText(
        (current.isEmpty() ? QStringLiteral("Aucun fichier de connexion n'existe encore.")
                           : QStringLiteral("Fichier lu maintenant : ") + current) +
        QStringLiteral("\nEnregistré dans : ") + target +
        (current.isEmpty() || QFileInfo(current) == QFileInfo(target)
             ? QString()
             : QStringLiteral("\n(celui-ci sera lu en premier au prochain démarrage si c'est le fichier de "
                              "l'utilisateur)")));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Base de données :"), eDatabaseName);
    form->addRow(QStringLiteral("Paramètres (un par ligne) :"), MemoParametres);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addWidget(lblFichier);
    auto* row = new QHBoxLayout;
    row->addWidget(bEssayer);
    row->addWidget(lblEssai, 1);
    lay->addLayout(row);
    lay->addWidget(BusyEssai);
    lay->addWidget(buttons);
    // The width is set to 560; the height is the one the layout asks for.
    resize(560, sizeHint().height());

    connect(bEssayer, &QPushButton::clicked, this, [this] { bEssayerClick(); });
    connect(bEnregistrer, &QPushButton::clicked, this, [this] { bEnregistrerClick(); });
    connect(bAnnuler, &QPushButton::clicked, this, &TFormBaseDonnees::reject);
}

// A try still running is cancelled; its end callback captures this.
TFormBaseDonnees::~TFormBaseDonnees() {
    if (try_)
        try_->cancel();
}

// Split on '\n' only and left untrimmed; callers trim each line and skip blank ones.
QStringList TFormBaseDonnees::lines() const {
    return MemoParametres->toPlainText().split(QLatin1Char('\n'));
}

void TFormBaseDonnees::setRunning(bool running) {
    // The try reads the fields' values given at its start; they stay as they are meanwhile.
    bEssayer->setEnabled(!running);
    bEnregistrer->setEnabled(!running);
    eDatabaseName->setReadOnly(running);
    MemoParametres->setReadOnly(running);
}

// A click while a try runs is ignored. The name and lines are copied, checked with the same rules
// as saving, and captured by value with a copy of admin_, so the worker never reads the widgets or
// the member.
void TFormBaseDonnees::bEssayerClick() {
    if (try_)
        return;
    const QString name = eDatabaseName->text().trimmed();
    const QStringList params = lines();
    if (const QString r = basedonnees::settingsRefusal(name, params); !r.isEmpty()) {
        lblEssai->setText(r);
        return;
    }
    const db::TAdminSettings admin = admin_;
    // Written by the worker, read by the end callback; the shared_ptr keeps it alive for both
    // lambdas.
    auto ok = std::make_shared<bool>(false);
    lblEssai->setText(QStringLiteral("Essai en cours…"));
    try_ = jobs_.start(
        this, QStringLiteral("Essai de connexion…"), QString(),
        [name, params, admin, ok](db::TJobContext& ctx) {
            db::TDatabase d;
            d.setDatabaseName(name);
            // The credentials come from admin, not from the lines: settingsRefusal already turned
            // away any credential key.
            QStringList p{QStringLiteral("lc_ctype=ISO8859_1"), QStringLiteral("user_name=") + admin.userName,
                          QStringLiteral("password=") + admin.password};
            // Blank and '#' lines are left out, as settingsRefusal skips them, so comments never
            // reach the connection.
            for (const QString& l : params)
                if (!l.trimmed().isEmpty() && !l.trimmed().startsWith(QLatin1Char('#')))
                    p << l.trimmed();
            d.params() = p;
            d.setConnectTimeout(15);
            // Cancelling the job cancels the connect through d; the scope guard clears the hook
            // before d is destroyed, since the hook refers to d by reference.
            ctx.setCancelHook([&d] { d.cancelOperation(); });
            const auto unhook = qScopeGuard([&] { ctx.clearCancelHook(); });
            db::TGlobalFIB::Instance().Connect(d);
            *ok = d.connected();
            d.close();
        },
        [this, ok](std::exception_ptr error) {
            // try_ is reset first so a new try or a save is accepted again.
            try_.reset();
            setRunning(false);
            BusyEssai->follow({});
            if (*ok && !error) {
                lblEssai->setText(QStringLiteral("Connexion réussie."));
                lblEssai->setToolTip(QString());
                return;
            }
            // Also reached when Connect returned without error but unconnected; connectionStatus
            // then gets a null error.
            const TConnectionStatus s = connectionStatus(error);
            lblEssai->setText(QStringLiteral("Échec : ") + s.line);
            lblEssai->setToolTip(s.full);
        });
    // With no job started, the fields stay editable and no bar is followed.
    if (!try_)
        return;
    setRunning(true);
    BusyEssai->follow(try_, true);
}

// Saving waits for a running try to end. The raw name is passed; writeSettings trims it and
// applies the same refusal checks.
void TFormBaseDonnees::bEnregistrerClick() {
    if (try_)
        return;
    const QString path = db::TGlobalFIB::Instance().settingsFileToWrite();
    const QString error = basedonnees::writeSettings(path, eDatabaseName->text(), lines());
    if (!error.isEmpty()) {
        TDialogs::message(this, QStringLiteral("Le fichier de connexion n'a pas été enregistré : ") + error);
        return;
    }
    // saved_ is set only on success, before accept, so savedPath() holds the written path once the
    // dialog is accepted.
    saved_ = path;
    accept();
}

// Annuler, Escape and closing the window all arrive here; a running try is cancelled before the
// dialog closes.
void TFormBaseDonnees::reject() {
    if (try_)
        try_->cancel();
    QDialog::reject();
}
