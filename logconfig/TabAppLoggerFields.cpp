/*
 * Each handler finds its node (shown_ for the name, shownLogger() for the logger fields) and does
 * nothing while filling_ is set, because filling the fields from a node raises the same signals as
 * typing. It then gets the editable copy through document(), which may throw when the file cannot
 * be changed, and changes the node's element through elementOf. Next it brings the tree into line,
 * by setText for a name or refreshLogger for a logger's lines. Last, edited() updates the
 * "modified" label. Errors go to TDialogs::guarded, which shows them. A name is applied while it
 * is typed and checked again when the typing ends.
 */
#include "logconfig/TabAppLogger.h"

#include "logconfig/LoggerLevels.h"
#include "widgets/Dialogs.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>

// The fields beside the tree: what is typed or chosen there changes the node shown and the file's
// editable copy at once.
using namespace logconfig;

// Called with readWhole_ after each read, and with false when the copy cannot be parsed.
void TTabAppLogger::setFieldsEditable(bool editable) {
    // A file that cannot be changed here is only shown.
    for (QLineEdit* edit : {eNom_, eLogSpecifique_, eNomFichier_})
        edit->setReadOnly(!editable);
    // Combo boxes are disabled rather than made read-only.
    cboClasse_->setEnabled(editable);
    cboNiveauMax_->setEnabled(editable);
}

void TTabAppLogger::clearDetails() {
    // filling_ stays set until the function returns, so clearing eNom_ is not taken as a rename to
    // an empty name.
    const QScopedValueRollback<bool> filling(filling_, true);
    shown_ = QPersistentModelIndex();
    panLogger_->setVisible(false);
    LabelNom_->setText(QStringLiteral("Nom :"));
    eNom_->clear();
}

void TTabAppLogger::nameEdited(const QString& text) {
    const QModelIndex node = shown_;
    // Only stations (level 0) and applications (level 1) are renamed through eNom_.
    if (filling_ || !node.isValid() || NodeLevel(node) > 1)
        return;
    // While typing, a name that is not (yet) valid is left for the end of the typing.
    if (!ElementNameProblem(text).isEmpty())
        return;
    // A rename the document refuses while typing is dropped silently. The tree keeps the last
    // accepted name, and nameEditingFinished reports the refusal when the typing ends.
    try {
        document().rename(elementOf(node), text);
    } catch (const TLogConfigError&) {
        return;
    }
    // The tree is changed only after the document accepted the name, so the two never differ.
    model_->setText(node, text);
    edited();
}

void TTabAppLogger::nameEditingFinished() {
    const QModelIndex node = shown_;
    // When nameEdited already applied the text, the text equals the node's text and nothing
    // happens, so no rename is done twice.
    if (filling_ || !node.isValid() || NodeLevel(node) > 1 || eNom_->text() == node.data().toString())
        return;
    TDialogs::guarded(this, [&] {
        try {
            document().rename(elementOf(node), eNom_->text());
            model_->setText(node, eNom_->text());
            edited();
        } catch (...) {
            const QScopedValueRollback<bool> filling(filling_, true);
            eNom_->setText(node.data().toString());
            throw;
        }
    });
}

void TTabAppLogger::loggerAttributeEdited(const QString& attribute, const QString& value) {
    const QModelIndex logger = shownLogger();
    if (filling_ || !logger.isValid())
        return;
    TDialogs::guarded(this, [&] {
        document().setAttribute(elementOf(logger), attribute, value);
        refreshLogger(logger);
        edited();
    });
}

void TTabAppLogger::classChosen(int index) {
    // index is -1 when the combo has no current item, and then no attribute is written.
    if (index >= 0)
        loggerAttributeEdited(QStringLiteral("class"), cboClasse_->itemText(index));
    const QModelIndex logger = shownLogger();
    if (logger.isValid()) {
        // This runs even while filling, so showing a logger also sets whether the file-name fields
        // are visible.
        const bool fileLogger = logger.data().toString() == QLatin1String("TFileLogger");
        LabelNomFichier_->setVisible(fileLogger);
        eNomFichier_->setVisible(fileLogger);
    }
}

void TTabAppLogger::setNiveauMax(const QString& value) {
    const QModelIndex logger = shownLogger();
    if (filling_ || !logger.isValid())
        return;
    TDialogs::guarded(this, [&] {
        TLogDocument& doc = document();
        const int element = elementOf(logger);
        // The level read is written back as it was written ("5" stays "5" for "005").
        const std::optional<QString> read = doc.attributeAsRead(element, QStringLiteral("NiveauMax"));
        doc.setAttribute(element, QStringLiteral("NiveauMax"),
                         read && LevelCode(*read) == LevelCode(value) ? *read : value);
        refreshLogger(logger);
        edited();
    });
}

void TTabAppLogger::niveauMaxChosen(int index) {
    // QList::value gives an empty string for an index out of range.
    if (index >= 0)
        setNiveauMax(EntryLevelCode(NiveauMaxEntries().value(index)));
}

void TTabAppLogger::niveauMaxTyped() {
    const QModelIndex logger = shownLogger();
    if (filling_ || !logger.isValid())
        return;
    // The text typed is either the text of an entry, which is turned into its code, or a raw
    // level.
    const QString typed = cboNiveauMax_->currentText().trimmed();
    const int entry = NiveauMaxEntries().indexOf(typed);
    const QString value = entry >= 0 ? EntryLevelCode(typed) : typed;
    // Leaving the field without typing changes nothing.
    const QString line = model_->index(0, 0, logger).data().toString();
    // The logger's first line is read only when it starts with "NiveauMax=", which is 10
    // characters long. For "NiveauMax=5", shown is "5".
    const QString shown = line.startsWith(QLatin1String("NiveauMax=")) ? line.mid(10) : QString();
    // Typing an entry whose code has the same LevelCode as the value shown is no change either.
    if (value == shown || (entry >= 0 && !shown.isEmpty() && LevelCode(shown) == value))
        return;
    // Only ASCII digits count, and an empty text is not a number. "050" passes and "12a" is
    // refused.
    bool number = !value.isEmpty();
    for (QChar c : value)
        number = number && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!number) {
        TDialogs::message(this,
                          QStringLiteral("Niveau max refusé « %1 » : un nombre est attendu (001, 005, 050, "
                                         "100, 200 ou 250).")
                              .arg(typed));
        // The combo is filled again from the node, which drops the refused text.
        ShowNodeDetails(logger);
        return;
    }
    setNiveauMax(value);
}

void TTabAppLogger::fileNameEdited(const QString& value) {
    const QModelIndex logger = shownLogger();
    if (filling_ || !logger.isValid())
        return;
    TDialogs::guarded(this, [&] {
        TLogDocument& doc = document();
        const int element = elementOf(logger);
        // The file name stays where this version keeps it: the last FileName setting element when
        // settings are read, else the attribute of version 1.0.
        int setting = -1;
        if (VersionReadsSettings(doc.version()))
            for (int child : doc.elementChildren(element))
                if (doc.name(child) == QLatin1String("FileName"))
                    setting = child;
        if (setting >= 0) {
            doc.setText(setting, value);
        } else if (doc.version() == QLatin1String("1.0")) {
            doc.setAttribute(element, QStringLiteral("FileName"), value);
        } else if (VersionReadsSettings(doc.version())) {
            // A version that reads settings but has no FileName element gets one added under the
            // logger.
            doc.setText(doc.addElement(element, QStringLiteral("FileName")), value);
        } else {
            // guarded shows this message. Nothing in the document was changed.
            throw TLogConfigError(QStringLiteral("Un fichier de version %1 ne porte pas de fichier de log.")
                                      .arg(doc.version()));
        }
        refreshLogger(logger);
        edited();
    });
}
