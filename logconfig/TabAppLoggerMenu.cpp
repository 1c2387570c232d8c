/*
 * Each action runs inside TDialogs::guarded and goes through document(), so an action on a file
 * that cannot be changed shows that error. The tree's current node gives the level through
 * NodeLevel: -1 for none, 0 station, 1 application, 2 logger, 3 setting line. Every change is made
 * in the document first; the tree then follows through the Add*Branch functions, refreshLogger or
 * removeNode. The node is then selected and shown, and edited() updates the "modified" label. Copy
 * keeps a TCopiedElement in copied_ whose level tells Paste where the copy may go.
 */
#include "logconfig/TabAppLogger.h"

#include "widgets/Dialogs.h"

#include <QTreeView>

// The tree's menu: add, copy, paste and delete stations, applications, loggers and settings.
using namespace logconfig;

void TTabAppLogger::mAjouterClick() {
    TDialogs::guarded(this, [&] {
        TLogDocument& doc = document();
        QModelIndex node = OvcOutline_->currentIndex();
        // With no current node the new element is a station under the document's root.
        int level = node.isValid() ? NodeLevel(node) : -1;
        // On a setting line the new setting goes to that line's logger.
        if (level == 3) {
            node = node.parent();
            level = 2;
        }
        // Indexed by level + 1, so -1 gives the station prompt and 2 the setting prompt.
        static const char* const prompts[] = {
            "Nom de la nouvelle station :", "Nom de la nouvelle application :",
            "Nom de l'élément du nouveau logger :", "Nom du nouveau réglage :"};
        const int parent = node.isValid() ? elementOf(node) : doc.root();
        // This check comes before any question, so nothing is asked for a file whose version does
        // not read logger settings.
        if (level == 2 && !VersionReadsSettings(doc.version()))
            throw TLogConfigError(
                QStringLiteral("Un fichier de version %1 ne lit pas les réglages des loggers.")
                    .arg(doc.version()));
        QString name;
        if (level == 1) {
            // Logger elements are not named by their meaning: the next free LoggerN is proposed.
            QStringList used;
            for (int child : doc.elementChildren(parent))
                used << doc.name(child);
            // Counting starts after the number of loggers and skips names in use. An application
            // with Logger1 and Logger3 starts at 3, finds Logger3 used, and proposes Logger4.
            int n = int(doc.loggers(parent).size()) + 1;
            while (used.contains(QStringLiteral("Logger%1").arg(n)))
                ++n;
            name = QStringLiteral("Logger%1").arg(n);
        }
        // Cancelling adds nothing. The name proposed for a logger can be edited.
        if (!TDialogs::handler().input(this, QStringLiteral("Ajouter"), QString::fromUtf8(prompts[level + 1]),
                                       &name))
            return;
        name = name.trimmed();
        QModelIndex added;
        switch (level) {
        case -1:
            added = AddStationBranch(doc.stationConfig(doc.addElement(parent, name)));
            break;
        case 0:
            added = addApplicationBranch(node, doc.applicationConfig(doc.addElement(parent, name)));
            break;
        case 1:
            // A new logger is created with class TFileLogger and NiveauMax 100.
            added = addLoggerBranch(node, doc.loggerConfig(doc.addElement(
                                              parent, name,
                                              {{QStringLiteral("class"), QStringLiteral("TFileLogger")},
                                               {QStringLiteral("NiveauMax"), QStringLiteral("100")}})));
            break;
        default: {
            QString value;
            // The setting is added before its value is asked for. Cancelling the value leaves the
            // setting without text.
            const int setting = doc.addElement(parent, name);
            if (TDialogs::handler().input(this, QStringLiteral("Ajouter"),
                                          QStringLiteral("Valeur du réglage %1 :").arg(name), &value))
                doc.setText(setting, value);
            refreshLogger(node);
            // After refreshLogger the code takes the logger's last row as the new setting.
            added = model_->index(model_->rowCount(node) - 1, 0, node);
            break;
        }
        }
        // The parent is expanded so the new node can be seen.
        OvcOutline_->expand(added.parent());
        OvcOutline_->expand(added);
        OvcOutline_->setCurrentIndex(added);
        ShowNodeDetails(added);
        edited();
    });
}

void TTabAppLogger::mCopierClick() {
    TDialogs::guarded(this, [&] {
        QModelIndex node = OvcOutline_->currentIndex();
        if (!node.isValid()) {
            TDialogs::message(
                this, QStringLiteral("Choisissez d'abord la station, l'application ou le logger à copier."));
            return;
        }
        // A setting line copies its whole logger, and the level then becomes 2.
        if (NodeLevel(node) == 3)
            node = node.parent();
        copied_ = document().copy(elementOf(node), NodeLevel(node));
    });
}

void TTabAppLogger::mCollerClick() {
    TDialogs::guarded(this, [&] {
        // copied_.level stays below 0 until something is copied.
        if (copied_.level < 0) {
            TDialogs::message(
                this,
                QStringLiteral("Rien à coller : copiez d'abord une station, une application ou un logger."));
            return;
        }
        TLogDocument& doc = document();
        // The copy goes under the node of the level above it: the clicked node or one of its parents.
        QModelIndex target = OvcOutline_->currentIndex();
        // The walk goes up to the level just above the copy. For a copied logger and a clicked
        // setting line, it goes from 3 to 2 to 1, the application. For a station it goes past the
        // top, which means the root.
        while (target.isValid() && NodeLevel(target) > copied_.level - 1)
            target = target.parent();
        // An application copied with nothing selected leaves target invalid and ends here.
        if (copied_.level > 0 && (!target.isValid() || NodeLevel(target) != copied_.level - 1)) {
            TDialogs::message(this, copied_.level == 1
                                        ? QStringLiteral("Une application se colle sous une station.")
                                        : QStringLiteral("Un logger se colle sous une application."));
            return;
        }
        const int parent = target.isValid() ? elementOf(target) : doc.root();
        QStringList used;
        for (int child : doc.elementChildren(parent))
            used << doc.name(child);
        QString name = copied_.name;
        if (used.contains(name)) {
            // A logger's name loses its trailing digits and takes the lowest free number. With
            // Logger1 and Logger12 used, pasting Logger12 gives Logger2. An all-digit name gives
            // "1".
            if (copied_.level == 2) {
                // A logger's element name means nothing: the next free one is taken.
                QString base = name;
                while (!base.isEmpty() && base.back().isDigit())
                    base.chop(1);
                int n = 1;
                while (used.contains(base + QString::number(n)))
                    ++n;
                name = base + QString::number(n);
            } else {
                // Stations and applications propose "<name>_copie", and the user can change it.
                // Cancelling pastes nothing.
                name += QStringLiteral("_copie");
                if (!TDialogs::handler().input(
                        this, QStringLiteral("Coller"),
                        QStringLiteral("Le nom « %1 » existe déjà ici. Nom de la copie :").arg(copied_.name),
                        &name))
                    return;
                name = name.trimmed();
            }
        }
        // The document gets the copy under the chosen name first. The tree branch is then built
        // from the element pasted.
        const int pasted = doc.paste(parent, copied_, name);
        QModelIndex added;
        if (copied_.level == 0)
            added = AddStationBranch(doc.stationConfig(pasted));
        else if (copied_.level == 1)
            added = addApplicationBranch(target, doc.applicationConfig(pasted));
        else
            added = addLoggerBranch(target, doc.loggerConfig(pasted));
        OvcOutline_->expand(added);
        OvcOutline_->setCurrentIndex(added);
        ShowNodeDetails(added);
        edited();
    });
}

void TTabAppLogger::mSupprimerClick() {
    TDialogs::guarded(this, [&] {
        const QModelIndex node = OvcOutline_->currentIndex();
        if (!node.isValid()) {
            TDialogs::message(this, QStringLiteral("Choisissez d'abord ce qu'il faut supprimer."));
            return;
        }
        TLogDocument& doc = document();
        const int level = NodeLevel(node);
        const int element = elementOf(node);
        // Walks up from the node to its ancestor at level l, for the names in the question.
        const auto nameAt = [&](int l) {
            QModelIndex n = node;
            while (NodeLevel(n) > l)
                n = n.parent();
            return n.data().toString();
        };
        QString question;
        switch (level) {
        case 0:
            question = QStringLiteral("Supprimer la station « %1 » avec ses applications et leurs loggers ?")
                           .arg(nameAt(0));
            break;
        case 1:
            question =
                QStringLiteral("Supprimer l'application « %1 » de la station « %2 » avec ses loggers ?")
                    .arg(nameAt(1), nameAt(0));
            break;
        case 2:
            // The logger node's text and its element name are both shown, because they differ.
            question = QStringLiteral("Supprimer le logger %1 (%2) de %3 / %4 ?")
                           .arg(nameAt(2), doc.name(element), nameAt(0), nameAt(1));
            break;
        default:
            // Lines whose elementOf is -1 are logger attributes and cannot be removed on their
            // own.
            if (element < 0) {
                TDialogs::message(this,
                                  QStringLiteral("Cette ligne est une valeur du logger : changez-la dans ses "
                                                 "champs, ou supprimez le logger."));
                return;
            }
            question = QStringLiteral("Supprimer le réglage « %1 » du logger %2 de %3 / %4 ?")
                           .arg(doc.name(element), nameAt(2), nameAt(0), nameAt(1));
            break;
        }
        if (!TDialogs::confirm(this, question))
            return;
        // The logger is taken before the removal, so the setting's lines can be rebuilt from it
        // afterwards.
        const QModelIndex logger = level == 3 ? node.parent() : QModelIndex();
        doc.remove(element);
        if (level == 3)
            refreshLogger(logger);
        else
            model_->removeNode(node);
        // shown_ is a persistent index, so it becomes invalid when its node or an ancestor of that
        // node is removed. The fields are then cleared.
        if (!shown_.isValid())
            clearDetails();
        edited();
    });
}
