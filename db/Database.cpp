/*
 * Builds a database parameter block from "name=value" lines, attaches and detaches a Firebird
 * database through the client library's interfaces, and reads its information answers. open
 * assembles the lines from params_, adds connect_timeout when asked and merges every set_bind into
 * one through withSessionBind, then attaches. A single getInfo call then fetches the attachment id
 * and the server version. close ends every registered transaction before detaching. The attachment
 * pointer is swapped and borrowed under attMutex_, so cancelOperation can run while close runs on
 * the worker.
 */
#include "db/Database.h"

#include "db/Transaction.h"
#include "db/Values.h"

#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>

namespace db {

namespace {

// How buildDpb writes a value: String as UTF-8 bytes, Number parsed as an int, Flag as the tag
// alone with any value ignored.
enum class ItemType { String, Number, Flag };

constexpr unsigned char kDpbSetBind = 93;
struct DpbItem {
    const char* name;
    unsigned char tag;
    ItemType type;
};

// Database parameter block items of the client library, typed as it defines them.
constexpr DpbItem kDpbItems[] = {
    {"cdd_pathname", isc_dpb_cdd_pathname, ItemType::String},
    {"allocation", isc_dpb_allocation, ItemType::Number},
    {"page_size", isc_dpb_page_size, ItemType::Number},
    {"num_buffers", isc_dpb_num_buffers, ItemType::Number},
    {"buffer_length", isc_dpb_buffer_length, ItemType::Number},
    {"debug", isc_dpb_debug, ItemType::Number},
    {"garbage_collect", isc_dpb_garbage_collect, ItemType::Flag},
    {"verify", isc_dpb_verify, ItemType::Number},
    {"sweep", isc_dpb_sweep, ItemType::Number},
    {"dbkey_scope", isc_dpb_dbkey_scope, ItemType::Number},
    {"number_of_users", isc_dpb_number_of_users, ItemType::Number},
    {"trace", isc_dpb_trace, ItemType::Flag},
    {"no_garbage_collect", isc_dpb_no_garbage_collect, ItemType::Flag},
    {"damaged", isc_dpb_damaged, ItemType::Flag},
    {"license", isc_dpb_license, ItemType::String},
    {"sys_user_name", isc_dpb_sys_user_name, ItemType::String},
    {"encrypt_key", isc_dpb_encrypt_key, ItemType::String},
    {"activate_shadow", isc_dpb_activate_shadow, ItemType::Flag},
    {"sweep_interval", isc_dpb_sweep_interval, ItemType::Number},
    {"delete_shadow", isc_dpb_delete_shadow, ItemType::Flag},
    {"force_write", isc_dpb_force_write, ItemType::Number},
    {"no_reserve", isc_dpb_no_reserve, ItemType::Number},
    {"user_name", isc_dpb_user_name, ItemType::String},
    {"password", isc_dpb_password, ItemType::String},
    {"password_enc", isc_dpb_password_enc, ItemType::String},
    {"sys_user_name_enc", isc_dpb_sys_user_name_enc, ItemType::String},
    {"interp", isc_dpb_interp, ItemType::Number},
    {"lc_messages", isc_dpb_lc_messages, ItemType::String},
    {"lc_ctype", isc_dpb_lc_ctype, ItemType::String},
    {"shutdown", isc_dpb_shutdown, ItemType::Number},
    {"online", isc_dpb_online, ItemType::Number},
    {"shutdown_delay", isc_dpb_shutdown_delay, ItemType::Number},
    {"overwrite", isc_dpb_overwrite, ItemType::Number},
    {"connect_timeout", isc_dpb_connect_timeout, ItemType::Number},
    {"dummy_packet_interval", isc_dpb_dummy_packet_interval, ItemType::Number},
    {"gbak_attach", isc_dpb_gbak_attach, ItemType::Flag},
    {"sql_role_name", isc_dpb_sql_role_name, ItemType::String},
    {"set_page_buffers", isc_dpb_set_page_buffers, ItemType::Number},
    {"working_directory", isc_dpb_working_directory, ItemType::String},
    {"sql_dialect", isc_dpb_sql_dialect, ItemType::Number},
    {"set_db_readonly", isc_dpb_set_db_readonly, ItemType::Number},
    {"set_db_sql_dialect", isc_dpb_set_db_sql_dialect, ItemType::Number},
    {"gfix_attach", isc_dpb_gfix_attach, ItemType::Flag},
    {"gstat_attach", isc_dpb_gstat_attach, ItemType::Flag},
    {"set_db_charset", isc_dpb_set_db_charset, ItemType::String},
    {"gsec_attach", isc_dpb_gsec_attach, ItemType::Flag},
    {"process_id", isc_dpb_process_id, ItemType::Number},
    {"no_db_triggers", isc_dpb_no_db_triggers, ItemType::Flag},
    {"trusted_auth", isc_dpb_trusted_auth, ItemType::String},
    {"process_name", isc_dpb_process_name, ItemType::String},
    {"trusted_role", isc_dpb_trusted_role, ItemType::Flag},
    {"org_filename", isc_dpb_org_filename, ItemType::String},
    {"utf8_filename", isc_dpb_utf8_filename, ItemType::Flag},
    {"ext_call_depth", isc_dpb_ext_call_depth, ItemType::Number},
    {"client_version", isc_dpb_client_version, ItemType::String},
    {"remote_protocol", isc_dpb_remote_protocol, ItemType::String},
    {"host_name", isc_dpb_host_name, ItemType::String},
    {"os_user", isc_dpb_os_user, ItemType::String},
    {"auth_plugin_list", isc_dpb_auth_plugin_list, ItemType::String},
    {"auth_plugin_name", isc_dpb_auth_plugin_name, ItemType::String},
    {"config", isc_dpb_config, ItemType::String},
    {"nolinger", isc_dpb_nolinger, ItemType::Flag},
    {"reset_icu", isc_dpb_reset_icu, ItemType::Flag},
    {"map_attach", isc_dpb_map_attach, ItemType::Flag},
    // Firebird 4's item (absent from Firebird 3's headers); a Firebird 3 server ignores it.
    {"set_bind", kDpbSetBind, ItemType::String},
};

// "ISC_DPB_Page_Size " and "page_size" both give "page_size", so settings lines may use either
// spelling in any case.
QString normalizedName(QString name) {
    name = name.trimmed().toLower();
    if (name.startsWith(QLatin1String("isc_dpb_")))
        name.remove(0, 8);
    return name;
}

// Returns null for an unknown name, which buildDpb turns into an error naming it.
const DpbItem* findItem(const QString& name) {
    const QByteArray n = normalizedName(name).toLatin1();
    for (const DpbItem& i : kDpbItems)
        if (n == i.name)
            return &i;
    return nullptr;
}

// Far above any real database name or parameter block, and below the sizes the client library
// refuses with a message of its own in English (a name of 65,534 bytes, a block of 64 Kio).
constexpr qsizetype kMaxNameBytes = 32767;
constexpr qsizetype kMaxDpbBytes = 32767;

// A name or value too long to be quoted whole in a one-line message: its start and its length.
QString shortened(const QString& s) {
    // A name of 200 characters is shown as its first 60 characters followed by "(200 caractères)".
    constexpr qsizetype kShown = 60;
    if (s.size() <= kShown)
        return s;
    return QStringLiteral("« %1… » (%2 caractères)").arg(s.left(kShown)).arg(s.size());
}

// Reads a little-endian integer; bytes past the eighth are ignored. Bytes FF FF with len 2 give
// 65535 - 65536 = -1, so callers reading a 16-bit length mask it with 0xffff to get 65535 back.
qint64 vaxInteger(const unsigned char* p, int len) {
    qint64 v = 0;
    int shift = 0;
    for (int i = 0; i < len && i < 8; ++i, shift += 8)
        v += qint64(p[i]) << shift;
    // Sign-extend values shorter than 8 bytes.
    if (len > 0 && len < 8 && (p[len - 1] & 0x80))
        v -= qint64(1) << (len * 8);
    return v;
}

} // namespace

// Lines that are not set_bind pass through in their order. Every set_bind line is removed and its
// value collected, and a single set_bind line is appended at the end. Example: "set_bind=a;" in
// the settings gives "set_bind=a; " followed by consoleBind. A set_bind line without '=' or with
// an empty value adds nothing.
QStringList withSessionBind(const QStringList& lines, const char* consoleBind) {
    QStringList out;
    QStringList theirs;
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (normalizedName(eq < 0 ? t : t.left(eq)) != QLatin1String("set_bind")) {
            out << line;
            continue;
        }
        QString text = eq < 0 ? QString() : t.mid(eq + 1).trimmed();
        // Stripping the trailing semicolons keeps the join from producing ";;".
        while (text.endsWith(QLatin1Char(';')))
            text.chop(1);
        if (!text.trimmed().isEmpty())
            theirs << text.trimmed();
    }
    // The server keeps only the last item: one item, the settings file's own binds first and the
    // console's last, so that the three types the console reads stay readable.
    theirs << QString::fromLatin1(consoleBind);
    out << QStringLiteral("set_bind=") + theirs.join(QStringLiteral("; "));
    return out;
}

// Each line becomes one item. An unknown name throws, and so does a blank line, whose name is
// empty. Number values must parse as an int once trimmed. The status is checked after every
// insert, so a builder failure stops at its line. The longest string value is tracked only to name
// it in the size message.
QByteArray buildDpb(const QStringList& lines) {
    auto b = fbapi::newBuilder(Firebird::IXpbBuilder::DPB);
    fbapi::Status st;
    QString longest;
    qsizetype longestBytes = 0;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? line : line.left(eq);
        // The whole line is trimmed but the text after '=' is not, so "user_name= SYSDBA" keeps
        // its leading space for a String item; Number values are trimmed before parsing.
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        const DpbItem* item = findItem(name);
        if (!item)
            throw TDbError(
                QStringLiteral("Paramètre de connexion inconnu : %1").arg(shortened(name.trimmed())));
        switch (item->type) {
        case ItemType::String: {
            const QByteArray v = value.toUtf8();
            b->insertBytes(&st, item->tag, v.constData(), unsigned(v.size()));
            if (v.size() > longestBytes) {
                longest = name.trimmed();
                longestBytes = v.size();
            }
            break;
        }
        case ItemType::Number: {
            bool ok = false;
            const int v = value.trimmed().toInt(&ok);
            if (!ok)
                throw TDbError(
                    QStringLiteral("Valeur numérique attendue pour le paramètre de connexion %1 : %2")
                        .arg(name.trimmed(), shortened(value)));
            b->insertInt(&st, item->tag, v);
            break;
        }
        case ItemType::Flag:
            b->insertTag(&st, item->tag);
            break;
        }
        st.check();
    }
    // The size is checked on the finished buffer because the limit applies to the whole block, not
    // to any one item.
    QByteArray out(reinterpret_cast<const char*>(b->getBuffer(&st)), int(b->getBufferLength(&st)));
    st.check();
    // Past this the client answers "Invalid clumplet buffer structure", naming nothing.
    if (out.size() > kMaxDpbBytes)
        throw TDbError(QStringLiteral("Les paramètres de connexion sont trop longs : %1 octets, %2 au plus "
                                      "(le plus long, %3, fait %4 octets).")
                           .arg(out.size())
                           .arg(kMaxDpbBytes)
                           .arg(shortened(longest))
                           .arg(longestBytes));
    return out;
}

namespace {
// Walks the items of an information answer (item, 16-bit length, value) up to its end marker,
// never reading past the buffer.
template <class F> void forEachInfoItem(const QByteArray& answer, F&& f) {
    const auto* p = reinterpret_cast<const unsigned char*>(answer.constData());
    const auto* end = p + answer.size();
    // Stops at the end marker or the truncation marker, or when a length field or a value would
    // cross the end, so a short answer simply yields fewer items.
    while (p < end && *p != isc_info_end && *p != isc_info_truncated) {
        const int item = *p++;
        if (end - p < 2)
            break;
        const int len = int(vaxInteger(p, 2) & 0xffff);
        p += 2;
        if (end - p < len)
            break;
        f(item, p, len);
        p += len;
    }
}
} // namespace

// Values longer than 8 bytes are skipped because they do not fit a qint64. A repeated item keeps
// its last value.
std::map<int, qint64> parseInfoCounters(const QByteArray& answer) {
    std::map<int, qint64> out;
    forEachInfoItem(answer, [&](int item, const unsigned char* v, int len) {
        if (len <= 8)
            out[item] = vaxInteger(v, len);
    });
    return out;
}

// Only the first version item is read, and only the first string inside it. p[0] is the string
// count and p[1] the first string's length, which is checked against the item's length before it
// is read.
TServerVersion parseServerVersion(const QByteArray& answer) {
    TServerVersion v;
    forEachInfoItem(answer, [&](int item, const unsigned char* p, int len) {
        // A count, then that many (length, text) pairs: the server's own string comes first.
        if (item != isc_info_firebird_version || len < 2 || !v.text.isEmpty())
            return;
        const int n = p[1];
        if (n > len - 2)
            return;
        v.text = QString::fromLatin1(reinterpret_cast<const char*>(p + 2), n);
        // Two capitals, a hyphen, a capital, then three dotted numbers: "XX-V4.0.2" gives major 4,
        // minor 0 and release 2. A text that does not match keeps major at 0.
        static const QRegularExpression re(QStringLiteral("^[A-Z]{2}-[A-Z](\\d+)\\.(\\d+)\\.(\\d+)"));
        const QRegularExpressionMatch m = re.match(v.text);
        if (m.hasMatch()) {
            v.major = m.captured(1).toInt();
            v.minor = m.captured(2).toInt();
            v.release = m.captured(3).toInt();
        }
    });
    return v;
}

QString TServerVersion::display() const {
    // A major of 0 means the text was not understood, so the raw text (possibly empty) is shown as
    // it stands.
    if (major == 0)
        return text;
    return QStringLiteral("Firebird %1.%2.%3").arg(major).arg(minor).arg(release);
}

// The wanted item's value is a run of 6-byte records: a 2-byte table id and a 4-byte count. Counts
// for a repeated id are added together, so two records for id 128 holding 5 each give 10. A
// trailing partial record is ignored.
std::map<int, qint64> parseTableCounts(const QByteArray& answer, unsigned char wanted) {
    std::map<int, qint64> out;
    forEachInfoItem(answer, [&](int item, const unsigned char* v, int len) {
        if (item == wanted)
            for (int i = 0; i + 6 <= len; i += 6)
                out[int(vaxInteger(v + i, 2) & 0xffff)] += vaxInteger(v + i + 2, 4);
    });
    return out;
}

TDatabase::TDatabase(QObject* parent) : QObject(parent) {}

// close is wrapped because a destructor must not throw. Afterwards every transaction still
// registered has its db_ set to null, so none keeps a pointer to this object.
TDatabase::~TDatabase() {
    try {
        close();
    } catch (...) {
        // The attachment is released by close() whatever the server answered.
    }
    for (TTransaction* tr : transactions_)
        tr->db_ = nullptr;
}

// The first matching line wins and its value is returned untrimmed. A missing name and a name
// without '=' both give an empty string.
QString TDatabase::paramValue(const QString& name) const {
    const QString wanted = normalizedName(name);
    for (const QString& line : params_) {
        const QString t = line.trimmed();
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (normalizedName(eq < 0 ? t : t.left(eq)) == wanted)
            return eq < 0 ? QString() : t.mid(eq + 1);
    }
    return {};
}

void TDatabase::open() {
    // When already attached, this returns before calling beforeConnect_ again.
    if (att_)
        return;
    // beforeConnect_ receives this object and runs before databaseName_ and params_ are read
    // below.
    if (beforeConnect_)
        beforeConnect_(*this);
    if (databaseName_.isEmpty())
        throw TDbError(QStringLiteral("Aucun nom de base de données n'est défini."));
    const QByteArray name = databaseName_.toUtf8();
    // Past this the client answers "Firebird::string - length exceeds predefined limit".
    if (name.size() > kMaxNameBytes)
        throw TDbError(QStringLiteral("Le nom de la base de données est trop long : %1 octets, %2 au plus. "
                                      "Il commence par %3.")
                           .arg(name.size())
                           .arg(kMaxNameBytes)
                           .arg(shortened(databaseName_)));
    QStringList lines = params_;
    // A connect_timeout line in the settings takes precedence over the property, which is appended
    // only when it is positive: with connectTimeout_ at 10 and no such line, "connect_timeout=10"
    // is added.
    const bool namesTimeout = std::any_of(params_.begin(), params_.end(), [](const QString& line) {
        const QString t = line.trimmed();
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        return normalizedName(eq < 0 ? t : t.left(eq)) == QLatin1String("connect_timeout");
    });
    if (connectTimeout_ > 0 && !namesTimeout)
        lines << QStringLiteral("connect_timeout=") + QString::number(connectTimeout_);
    const QByteArray dpb = buildDpb(withSessionBind(lines, zonesAsText_ ? kShownValuesBind : kSessionBind));
    fbapi::Status st;
    Firebird::IAttachment* att = fbapi::provider()->attachDatabase(
        &st, name.constData(), unsigned(dpb.size()), reinterpret_cast<const unsigned char*>(dpb.constData()));
    // A failed attach throws here, before att_ is set, so the object stays closed.
    st.check();
    att_ = att;
    // The last lc_ctype line decides. UTF8 or UNICODE_FSS, in any case, makes encodeSql send
    // UTF-8; anything else, or no such line, sends encodeLatin1.
    utf8_ = false;
    for (const QString& line : params_) {
        const QString t = line.trimmed();
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq > 0 && normalizedName(t.left(eq)) == QLatin1String("lc_ctype")) {
            const QString cs = t.mid(eq + 1).trimmed().toUpper();
            utf8_ = cs == QLatin1String("UTF8") || cs == QLatin1String("UNICODE_FSS");
        }
    }
    // One round trip for both: the attachment's id and the server's version.
    // (Not QByteArray{a, b}: that is b repeated a times.)
    const char items[] = {char(isc_info_attachment_id), char(isc_info_firebird_version)};
    const QByteArray answer = info(QByteArray(items, sizeof items));
    const auto counters = parseInfoCounters(answer);
    const auto id = counters.find(isc_info_attachment_id);
    // An answer without an attachment id leaves it at 0.
    attachmentId_ = id == counters.end() ? 0 : id->second;
    serverVersion_ = parseServerVersion(answer);
    emit opened();
}

void TDatabase::close() {
    if (!att_)
        return;
    // aboutToClose is emitted while the attachment can still be used.
    emit aboutToClose();
    // Copy: committing may let a transaction unregister itself.
    const std::vector<TTransaction*> trs = transactions_;
    for (TTransaction* tr : trs)
        tr->endOnClose();
    fbapi::Status st;
    Firebird::IAttachment* att = nullptr;
    {
        std::lock_guard<std::mutex> lock(attMutex_);
        // Swapped under the lock, so cancelOperation either holds a reference to the live
        // attachment or finds null.
        att = att_.exchange(nullptr);
    }
    serverVersion_ = {};
    // A failed detach is not thrown: the client-side handle is released and closed is still
    // emitted.
    att->detach(&st);
    if (st.failed())
        att->release(); // a broken connection: free our side anyway
    emit closed();
}

// A connect_timeout line that parses as a number wins. "connect_timeout=abc" falls back to
// connectTimeout_.
int TDatabase::effectiveConnectTimeout() const {
    bool ok = false;
    const int fromLine = paramValue(QStringLiteral("connect_timeout")).trimmed().toInt(&ok);
    return ok ? fromLine : connectTimeout_;
}

bool TDatabase::ping() {
    // Reads att_ once, without the lock. Returns false both when closed and when the call fails.
    Firebird::IAttachment* att = att_;
    if (!att)
        return false;
    fbapi::Status st;
    att->ping(&st);
    return !st.failed();
}

// Never throws: the status of the cancel is not checked, and the reference taken under the lock is
// released afterwards.
void TDatabase::cancelOperation() noexcept {
    Firebird::IAttachment* att = nullptr;
    {
        std::lock_guard<std::mutex> lock(attMutex_);
        att = att_.load();
        if (!att)
            return;
        att->addRef(); // a close() on the worker meanwhile detaches, but frees it only after us
    }
    fbapi::Status st;
    att->cancelOperation(&st, fb_cancel_raise); // "nothing to cancel" is not an error here
    att->release();
}

Firebird::IAttachment* TDatabase::attachment() const {
    if (!att_)
        throw TDbError(QStringLiteral("La base de données n'est pas connectée."));
    return att_;
}

QByteArray TDatabase::info(const QByteArray& items) const {
    // The whole fixed 32000-byte buffer is returned, zeros after the end marker included; the
    // parsers stop at the end or truncation marker.
    QByteArray buf(32000, '\0');
    fbapi::Status st;
    attachment()->getInfo(&st, unsigned(items.size()),
                          reinterpret_cast<const unsigned char*>(items.constData()), unsigned(buf.size()),
                          reinterpret_cast<unsigned char*>(buf.data()));
    st.check();
    return buf;
}

qint64 TDatabase::infoCounter(unsigned char item) const {
    // Returns 0 when the answer does not hold the item.
    const auto m = parseInfoCounters(info(QByteArray(1, char(item))));
    const auto it = m.find(item);
    return it == m.end() ? 0 : it->second;
}

std::map<int, qint64> TDatabase::tableCounts(unsigned char item) const {
    return parseTableCounts(info(QByteArray(1, char(item))), item);
}

QByteArray TDatabase::encodeSql(const QString& sql) const {
    return utf8_ ? sql.toUtf8() : encodeLatin1(sql);
}

// A transaction pushed twice is stored twice; unregisterTransaction removes every copy.
void TDatabase::registerTransaction(TTransaction* tr) {
    transactions_.push_back(tr);
}

void TDatabase::unregisterTransaction(TTransaction* tr) {
    transactions_.erase(std::remove(transactions_.begin(), transactions_.end(), tr), transactions_.end());
}

} // namespace db
