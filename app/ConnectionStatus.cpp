#include "app/ConnectionStatus.h"

#include "db/Global_FIB.h"
#include "widgets/Dialogs.h"

namespace {

const QString kRefused = QStringLiteral("Le serveur a refusé l'utilisateur ou le mot de passe.");

// The connection's text is "<what> <separator> <detail>", where <what> is sometimes only the
// error's class name: the header shows the first French part.
TConnectionStatus split(const QString& text, bool detailIsOurs) {
    const QString sep = db::TGlobalFIB::separatorLine();
    const qsizetype at = text.indexOf(sep);
    QString head = at < 0 ? text : text.left(at);
    QString detail = at < 0 ? QString() : text.mid(at + sep.size());
    const bool headIsKind = head == QLatin1String("TFbError") || head == QLatin1String("TDbError") ||
                            head == QLatin1String("std::exception");
    // Our own text's first line is the header's line; the rest (a client's text) follows it once.
    const bool headFromDetail = headIsKind && detailIsOurs && !detail.isEmpty();
    if (headIsKind)
        head = headFromDetail ? detail.section(QLatin1Char('\r'), 0, 0)
                              : QStringLiteral("Connexion au serveur impossible.");
    head = head.simplified();
    if (headFromDetail)
        detail = detail.section(QLatin1Char('\r'), 1);
    detail.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return {head, detail.isEmpty() || detail.simplified() == head ? head : head + QLatin1Char('\n') + detail};
}

// A failure whose text is the server's alone.
TConnectionStatus generic(QString text) {
    const QString line = QStringLiteral("Connexion au serveur impossible.");
    return {line, line + QLatin1Char('\n') + text.replace(QLatin1Char('\r'), QLatin1Char('\n'))};
}

} // namespace

TConnectionStatus connectionStatus(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const db::TConnectError& e) {
        if (e.loginRefused()) {
            TConnectionStatus s = split(e.message(), false);
            s.full.replace(s.line, kRefused);
            s.line = kRefused;
            return s;
        }
        // Without a server code the failure is the layer's own (a settings file, a parameter).
        return split(e.message(), e.errorCode() == 0);
    } catch (const db::TFbError&) {
        const QString text = TDialogs::describeCurrentException();
        return text.contains(db::TGlobalFIB::separatorLine()) ? split(text, false) : generic(text);
    } catch (const db::TDbError& e) {
        return split(e.message(), true);
    } catch (...) {
        return generic(TDialogs::describeCurrentException());
    }
}
