/*
 * Wraps one services-manager attachment. attach builds an attach block from the credentials and
 * timeout, start sends an action block, and query reads answer blocks back, which queryString and
 * readLines cut apart. The interface pointer svc_ is the only state. start and query throw while
 * it is null, so attach must come first, and detach or the destructor drops it.
 */
#include "db/Service.h"

namespace db {

namespace {
// Answer items carry their length in two bytes, low byte first: bytes 0x05 0x01 give 5 + 256 =
// 261.
int len16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
} // namespace

// A destructor must not let an exception out, so any exception from detach is swallowed here.
TService::~TService() {
    try {
        detach();
    } catch (...) {
    }
}

void TService::attach(const QString& serviceName, const QString& user, const QString& password,
                      const QString& role) {
    // Attaching again first drops the previous attachment.
    detach();
    auto b = fbapi::newBuilder(Firebird::IXpbBuilder::SPB_ATTACH);
    fbapi::Status st;
    const QByteArray u = user.toUtf8(), p = password.toUtf8(), r = role.toUtf8();
    // An empty user, password or role is left out of the block rather than sent empty.
    if (!u.isEmpty())
        b->insertString(&st, isc_spb_user_name, u.constData());
    if (!p.isEmpty())
        b->insertString(&st, isc_spb_password, p.constData());
    if (!r.isEmpty())
        b->insertString(&st, isc_spb_sql_role_name, r.constData());
    if (connectTimeout_ > 0)
        b->insertInt(&st, isc_spb_connect_timeout, connectTimeout_);
    // One check covers all the inserts, so a failed insert throws before the attach is tried.
    st.check();
    const QByteArray name = serviceName.toUtf8();
    Firebird::IService* svc = fbapi::provider()->attachServiceManager(
        &st, name.constData(), b->getBufferLength(&st), b->getBuffer(&st));
    st.check();
    svc_ = svc;
}

void TService::detach() {
    if (!svc_)
        return;
    Firebird::IService* svc = svc_;
    // svc_ is cleared before the call, so the object counts as detached even when detach fails.
    svc_ = nullptr;
    fbapi::Status st;
    svc->detach(&st);
    // A failed detach leaves the interface to be released here.
    if (st.failed())
        svc->release();
}

void TService::start(const QByteArray& spb) {
    if (!svc_)
        throw TDbError(QStringLiteral("Le gestionnaire de services n'est pas connecté."));
    fbapi::Status st;
    svc_->start(&st, unsigned(spb.size()), reinterpret_cast<const unsigned char*>(spb.constData()));
    st.check();
}

QByteArray TService::query(const QByteArray& send, const QByteArray& receive, unsigned bufferSize) {
    if (!svc_)
        throw TDbError(QStringLiteral("Le gestionnaire de services n'est pas connecté."));
    // The answer comes back in a zero-filled buffer of bufferSize bytes and is returned whole,
    // with the unused zeros after it.
    QByteArray buf(int(bufferSize), '\0');
    fbapi::Status st;
    svc_->query(&st, unsigned(send.size()), reinterpret_cast<const unsigned char*>(send.constData()),
                unsigned(receive.size()), reinterpret_cast<const unsigned char*>(receive.constData()),
                unsigned(buf.size()), reinterpret_cast<unsigned char*>(buf.data()));
    st.check();
    return buf;
}

QString TService::queryString(unsigned char item) {
    const QByteArray a = query({}, QByteArray(1, char(item)));
    const auto* p = reinterpret_cast<const unsigned char*>(a.constData());
    // The expected layout is the item tag, a two-byte length, then the text: "item, 03 00, abc"
    // gives "abc". A different first byte, or a length running past the buffer, yields an empty
    // string.
    if (a.size() < 3 || p[0] != item)
        return {};
    const int n = len16(p + 1);
    if (n > a.size() - 3)
        return {};
    return QString::fromUtf8(a.constData() + 3, n);
}

bool parseSvcLine(const QByteArray& answer, QString* line) {
    const auto* p = reinterpret_cast<const unsigned char*>(answer.constData());
    if (answer.size() < 3 || p[0] != isc_info_svc_line)
        return false;
    const int n = len16(p + 1);
    // A zero length marks the end of the action's output, and readLines stops there.
    if (n == 0 || n > answer.size() - 3)
        return false;
    *line = QString::fromUtf8(answer.constData() + 3, n);
    return true;
}

QString dropServiceLineBlank(const QString& line) {
    // Only one blank is removed: "ab  " becomes "ab ".
    return line.endsWith(QLatin1Char(' ')) ? line.left(line.size() - 1) : line;
}

QStringList TService::readLines() {
    QStringList out;
    const QByteArray items(1, char(isc_info_svc_line));
    QString line;
    // Runs one query per line until parseSvcLine reports the end.
    while (parseSvcLine(query({}, items), &line))
        out << dropServiceLineBlank(line);
    return out;
}

void TService::startHeaderStats(const QString& dbPath) {
    auto b = fbapi::newBuilder(Firebird::IXpbBuilder::SPB_START);
    fbapi::Status st;
    b->insertTag(&st, isc_action_svc_db_stats);
    const QByteArray path = dbPath.toUtf8();
    b->insertString(&st, isc_spb_dbname, path.constData());
    b->insertInt(&st, isc_spb_options, isc_spb_sts_hdr_pages);
    st.check();
    start(QByteArray(reinterpret_cast<const char*>(b->getBuffer(&st)), int(b->getBufferLength(&st))));
}

} // namespace db
