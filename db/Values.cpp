/*
 * Converts between the server's message buffers and QVariant values. TRowDecoder::setup reads an
 * output message's column layout once. decode and decodeRow then read each row buffer at those
 * offsets: scaled integers become TScaledNumber, text goes through decodeText, and blobs are read
 * through the given attachment and transaction. buildInputMessage goes the other way: it derives
 * an input layout from the declared parameters and the Qt types of the values, then fills a buffer
 * under that layout. decodeText and encodeText pick their codec from the connection's character
 * set number.
 */
#include "db/Values.h"

#include <QDateTime>

#include <cstring>

namespace db {

namespace {

enum : unsigned {
    kCsNone = 0,
    kCsOctets = 1,
    kCsAscii = 2,
    kCsUnicodeFss = 3,
    kCsUtf8 = 4,
    kCsLatin1 = 21,
    kCsWin1252 = 53,
};

constexpr int kIscDateOffset = 2400001; // Julian day of 1858-11-17 plus one

// Registered so that a QVariant holding a TScaledNumber converts to QString or double.
// scaledVariant runs this once, through a function-local static.
bool registerScaled() {
    QMetaType::registerConverter<TScaledNumber, QString>(&TScaledNumber::toString);
    QMetaType::registerConverter<TScaledNumber, double>(&TScaledNumber::toDouble);
    return true;
}

QTime iscTime(ISC_TIME t) {
    // Server times count tenths of a millisecond: 15000 becomes 1500 ms, that is 00:00:01.500. Any
    // digit below one millisecond is dropped.
    return QTime::fromMSecsSinceStartOfDay(int(t / 10));
}

// Reads the whole blob in 32 KiB chunks. With raw set, the bytes go there and an empty string is
// returned; otherwise they are decoded with cs.
QString readTextBlob(Firebird::IAttachment* att, Firebird::ITransaction* tr, const ISC_QUAD* id, unsigned cs,
                     QByteArray* raw) {
    fbapi::Status st;
    Firebird::IBlob* blob = att->openBlob(&st, tr, const_cast<ISC_QUAD*>(id), 0, nullptr);
    st.check();
    QByteArray data;
    char chunk[32768];
    for (;;) {
        unsigned got = 0;
        const int rc = blob->getSegment(&st, sizeof chunk, chunk, &got);
        // Whole and partial segments are both appended. Any other result ends the loop, whether
        // end of data or an error, and st tells which.
        if (rc == Firebird::IStatus::RESULT_OK || rc == Firebird::IStatus::RESULT_SEGMENT) {
            data.append(chunk, int(got));
            continue;
        }
        break;
    }
    if (st.failed()) {
        // The error is taken before closing, and the close uses its own status so it cannot
        // overwrite that error.
        TFbError e = fbapi::errorFromStatus(st.get()->getErrors());
        fbapi::Status st2;
        blob->close(&st2);
        if (st2.failed())
            blob->release();
        throw e;
    }
    blob->close(&st);
    // As with detach and rollback elsewhere, the interface is released only when close fails.
    if (st.failed())
        blob->release();
    if (raw) {
        *raw = data;
        return {};
    }
    return decodeText(data.constData(), int(data.size()), cs);
}

} // namespace

QString TScaledNumber::toString() const {
    // The magnitude as unsigned: the smallest BIGINT has no positive counterpart.
    const quint64 mag = value < 0 ? 0 - quint64(value) : quint64(value);
    QString digits = QString::number(mag);
    // A positive scale appends zeros: value 3 with scale 2 gives "300", while zero stays "0".
    if (scale > 0) {
        if (mag != 0)
            digits += QString(scale, QLatin1Char('0'));
    } else if (scale < 0) {
        const int frac = -scale;
        // A negative scale first pads to one more digit than the fraction, then inserts the point.
        // Value -5 with scale -2: "5" becomes "005", then "0.05", and "-0.05" is returned.
        if (digits.size() <= frac)
            digits = QString(frac + 1 - digits.size(), QLatin1Char('0')) + digits;
        digits.insert(digits.size() - frac, QLatin1Char('.'));
    }
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

double TScaledNumber::toDouble() const {
    // Through the exact text: dividing by powers of ten would add rounding errors of its own.
    return toString().toDouble();
}

QVariant scaledVariant(qint64 value, int scale) {
    static const bool registered = registerScaled();
    Q_UNUSED(registered);
    return QVariant::fromValue(TScaledNumber{value, scale});
}

bool isScaled(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<TScaledNumber>();
}

// UTF8 and UNICODE_FSS are decoded as UTF-8, and WIN1252 through Qt's codec when one is available.
// Every other set number, NONE included, is read as Latin-1, one character per byte.
QString decodeText(const char* data, int len, unsigned charSet) {
    switch (charSet) {
    case kCsUtf8:
    case kCsUnicodeFss:
        return QString::fromUtf8(data, len);
    case kCsWin1252: {
        QStringDecoder dec("windows-1252");
        if (dec.isValid())
            return dec.decode(QByteArrayView(data, len));
        return QString::fromLatin1(data, len);
    }
    default:
        return QString::fromLatin1(data, len);
    }
}

// Mirrors decodeText. A character the chosen set cannot hold throws TDbError instead of being
// replaced.
QByteArray encodeText(const QString& text, unsigned charSet) {
    switch (charSet) {
    case kCsUtf8:
    case kCsUnicodeFss:
        return text.toUtf8();
    case kCsWin1252: {
        QStringEncoder enc("windows-1252");
        if (enc.isValid()) {
            QByteArray out = enc.encode(text);
            if (enc.hasError())
                throw TDbError(
                    QStringLiteral("Le texte contient un caractère qui n'existe pas dans le jeu de "
                                   "caractères de la connexion : %1")
                        .arg(text));
            return out;
        }
        // Without a WIN1252 codec, Latin-1 is used instead, which refuses characters above 0xFF.
        return encodeLatin1(text);
    }
    default:
        return encodeLatin1(text);
    }
}

QByteArray encodeLatin1(const QString& text) {
    // A character Latin-1 cannot hold would silently become "?" and change what is sent.
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            throw TDbError(QStringLiteral("Le caractère « %1 » n'existe pas dans le jeu de caractères de la "
                                          "connexion (ISO8859_1).")
                               .arg(c));
    return text.toLatin1();
}

// Adding the offset turns the server's day count into a Julian day: 0 maps to Julian day 2400001,
// and 1 to the day after.
QDate iscDateToQDate(int days) {
    return QDate::fromJulianDay(qint64(days) + kIscDateOffset);
}
int qdateToIscDate(const QDate& d) {
    return int(d.toJulianDay() - kIscDateOffset);
}

void TRowDecoder::setup(Firebird::IMessageMetadata* meta) {
    // Cleared first, so a null meta leaves no columns and a zero buffer length, and decodeRow then
    // gives empty rows.
    columns_.clear();
    bufferLength_ = 0;
    if (!meta)
        return;
    fbapi::Status st;
    const unsigned n = meta->getCount(&st);
    st.check();
    columns_.reserve(int(n));
    for (unsigned i = 0; i < n; ++i) {
        TColumn c;
        c.name = QString::fromUtf8(meta->getAlias(&st, i));
        c.field = QString::fromUtf8(meta->getField(&st, i));
        c.relation = QString::fromUtf8(meta->getRelation(&st, i));
        // The low bit of a type only marks a nullable column. It is cleared so the switch in
        // decode sees the bare type.
        c.type = meta->getType(&st, i) & ~1u;
        c.subType = meta->getSubType(&st, i);
        c.scale = meta->getScale(&st, i);
        c.length = meta->getLength(&st, i);
        c.charSet = meta->getCharSet(&st, i);
        c.offset = meta->getOffset(&st, i);
        c.nullOffset = meta->getNullOffset(&st, i);
        // One check covers all the getters of a column.
        st.check();
        // A column without an alias, such as an expression, takes the field name.
        if (c.name.isEmpty())
            c.name = c.field;
        columns_.push_back(c);
    }
    bufferLength_ = meta->getMessageLength(&st);
    st.check();
}

QVariant TRowDecoder::decode(const unsigned char* buf, int col, Firebird::IAttachment* att,
                             Firebird::ITransaction* tr) const {
    const TColumn& c = columns_[col];
    // A nonzero null indicator means NULL, returned as an invalid QVariant whatever the column
    // type.
    if (*reinterpret_cast<const short*>(buf + c.nullOffset))
        return {};
    const unsigned char* p = buf + c.offset;
    switch (c.type) {
    case SQL_TEXT: {
        // Octets columns are returned as bytes, with their padding kept.
        if (c.charSet == kCsOctets)
            return QByteArray(reinterpret_cast<const char*>(p), int(c.length));
        // Fixed-length text comes padded with blanks: show it without them.
        int len = int(c.length);
        while (len > 0 && p[len - 1] == ' ')
            --len;
        return decodeText(reinterpret_cast<const char*>(p), len, c.charSet);
    }
    case SQL_VARYING: {
        // VARCHAR data starts with a two-byte length, copied with memcpy rather than read through
        // a cast pointer.
        unsigned short len;
        std::memcpy(&len, p, 2);
        if (c.charSet == kCsOctets)
            return QByteArray(reinterpret_cast<const char*>(p + 2), len);
        return decodeText(reinterpret_cast<const char*>(p + 2), len, c.charSet);
    }
    case SQL_SHORT: {
        qint16 v;
        std::memcpy(&v, p, 2);
        // A nonzero scale keeps the exact decimal: 12345 with scale -2 becomes the TScaledNumber
        // "123.45". Scale 0 gives a plain integer.
        return c.scale ? scaledVariant(v, c.scale) : QVariant(int(v));
    }
    case SQL_LONG: {
        qint32 v;
        std::memcpy(&v, p, 4);
        return c.scale ? scaledVariant(v, c.scale) : QVariant(int(v));
    }
    case SQL_INT64: {
        qint64 v;
        std::memcpy(&v, p, 8);
        return c.scale ? scaledVariant(v, c.scale) : QVariant(v);
    }
    case SQL_FLOAT: {
        float v;
        std::memcpy(&v, p, 4);
        return double(v);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    case SQL_BOOLEAN:
        return *p != 0;
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, p, 4);
        return iscDateToQDate(d);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, p, 4);
        return iscTime(t);
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, p, 8);
        // The stored date and time are taken as UTC, without any conversion.
        return QDateTime(iscDateToQDate(ts.timestamp_date), iscTime(ts.timestamp_time), Qt::UTC);
    }
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, p, sizeof id);
        // Sub-type 1 is text, decoded with the column's set. Any other sub-type is returned as raw
        // bytes.
        if (c.subType == 1)
            return readTextBlob(att, tr, &id, c.charSet, nullptr);
        QByteArray raw;
        readTextBlob(att, tr, &id, c.charSet, &raw);
        return raw;
    }
    case SQL_NULL:
        return {};
    default:
        // An unknown type shows as text naming its type number rather than throwing.
        return QStringLiteral("<type %1>").arg(c.type);
    }
}

QVector<QVariant> TRowDecoder::decodeRow(const unsigned char* buf, Firebird::IAttachment* att,
                                         Firebird::ITransaction* tr) const {
    QVector<QVariant> row;
    row.reserve(columns_.size());
    for (int i = 0; i < columns_.size(); ++i)
        row.push_back(decode(buf, i, att, tr));
    return row;
}

namespace {

// Writes data into a new blob in 32000-byte segments: 70000 bytes go as 32000, 32000 and 6000, and
// empty data creates an empty blob. Returns the id to place in the message.
ISC_QUAD createBlob(Firebird::IAttachment* att, Firebird::ITransaction* tr, const QByteArray& data) {
    fbapi::Status st;
    ISC_QUAD id{};
    Firebird::IBlob* blob = att->createBlob(&st, tr, &id, 0, nullptr);
    st.check();
    for (qsizetype off = 0; off < data.size(); off += 32000) {
        const qsizetype n = std::min<qsizetype>(32000, data.size() - off);
        blob->putSegment(&st, unsigned(n), data.constData() + off);
        if (st.failed()) {
            TFbError e = fbapi::errorFromStatus(st.get()->getErrors());
            fbapi::Status st2;
            // cancel discards the partly written blob, and the putSegment error is the one thrown.
            blob->cancel(&st2);
            if (st2.failed())
                blob->release();
            throw e;
        }
    }
    blob->close(&st);
    if (st.failed()) {
        TFbError e = fbapi::errorFromStatus(st.get()->getErrors());
        blob->release();
        throw e;
    }
    return id;
}

} // namespace

// Makes two passes over the parameters: the first builds the message layout, the second writes the
// values at that layout's offsets. Fewer values than declared parameters throws, and extra values
// are ignored.
TInputMessage buildInputMessage(Firebird::IMessageMetadata* declared, const QVector<QVariant>& values,
                                Firebird::IAttachment* att, Firebird::ITransaction* tr) {
    fbapi::Status st;
    TInputMessage msg;
    const unsigned n = declared->getCount(&st);
    st.check();
    if (unsigned(values.size()) < n)
        throw TDbError(
            QStringLiteral("Paramètres manquants : %1 attendus, %2 fournis").arg(n).arg(values.size()));
    fbapi::Ref<Firebird::IMetadataBuilder> b(declared->getBuilder(&st));
    st.check();
    // Encoded payloads of text and byte values, kept until they are copied into the buffer.
    std::vector<QByteArray> payload(n);
    for (unsigned i = 0; i < n; ++i) {
        const QVariant& v = values[int(i)];
        const unsigned dtype = declared->getType(&st, i) & ~1u;
        const unsigned dcs = declared->getCharSet(&st, i);
        st.check();
        if (v.isNull() || !v.isValid()) {
            // A NULL keeps the declared type plus the nullable bit, and the buffer then holds only
            // its indicator.
            b->setType(&st, i, dtype | 1u);
        } else if (dtype == SQL_BLOB) {
            b->setType(&st, i, SQL_BLOB | 1u);
        } else {
            // A non-null, non-blob value is declared by its own Qt type, not the parameter's:
            // every integer type as a 64-bit integer, float and double as double, and anything
            // unlisted as text.
            switch (v.typeId()) {
            case QMetaType::Bool:
                b->setType(&st, i, SQL_BOOLEAN | 1u);
                b->setLength(&st, i, 1);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                b->setType(&st, i, SQL_INT64 | 1u);
                b->setLength(&st, i, 8);
                b->setScale(&st, i, 0);
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                b->setType(&st, i, SQL_DOUBLE | 1u);
                b->setLength(&st, i, 8);
                b->setScale(&st, i, 0);
                break;
            case QMetaType::QDateTime:
                b->setType(&st, i, SQL_TIMESTAMP | 1u);
                b->setLength(&st, i, 8);
                break;
            case QMetaType::QDate:
                b->setType(&st, i, SQL_TYPE_DATE | 1u);
                b->setLength(&st, i, 4);
                break;
            case QMetaType::QTime:
                b->setType(&st, i, SQL_TYPE_TIME | 1u);
                b->setLength(&st, i, 4);
                break;
            case QMetaType::QByteArray:
                payload[i] = v.toByteArray();
                // A value longer than 32765 bytes is refused before any layout is built.
                if (payload[i].size() > 32765)
                    throw TDbError(
                        QStringLiteral("Valeur de paramètre trop longue (%1 octets)").arg(payload[i].size()));
                b->setType(&st, i, SQL_VARYING | 1u);
                b->setCharSet(&st, i, kCsOctets);
                // An empty value still declares length 1, while the two-byte length written later
                // is 0.
                b->setLength(&st, i, unsigned(std::max<qsizetype>(1, payload[i].size())));
                break;
            default: {
                // Text for an octets parameter is encoded as NONE, that is through encodeLatin1,
                // and declared with that set.
                const unsigned cs = dcs == kCsOctets ? unsigned(kCsNone) : dcs;
                payload[i] = encodeText(v.toString(), cs);
                if (payload[i].size() > 32765)
                    throw TDbError(
                        QStringLiteral("Valeur de paramètre trop longue (%1 octets)").arg(payload[i].size()));
                b->setType(&st, i, SQL_VARYING | 1u);
                b->setCharSet(&st, i, cs);
                b->setLength(&st, i, unsigned(std::max<qsizetype>(1, payload[i].size())));
                break;
            }
            }
        }
        st.check();
    }
    msg.meta.reset(b->getMetadata(&st));
    st.check();
    Firebird::IMessageMetadata* m = msg.meta.get();
    // The buffer is sized from the built layout and zero-filled.
    msg.buffer = QByteArray(int(m->getMessageLength(&st)), '\0');
    st.check();
    auto* buf = reinterpret_cast<unsigned char*>(msg.buffer.data());
    for (unsigned i = 0; i < n; ++i) {
        const QVariant& v = values[int(i)];
        const unsigned off = m->getOffset(&st, i);
        const unsigned nullOff = m->getNullOffset(&st, i);
        const unsigned type = m->getType(&st, i) & ~1u;
        st.check();
        // In the indicator, -1 marks NULL and 0 a value.
        short isNull = (v.isNull() || !v.isValid()) ? -1 : 0;
        std::memcpy(buf + nullOff, &isNull, 2);
        if (isNull)
            continue;
        unsigned char* p = buf + off;
        switch (type) {
        case SQL_BLOB: {
            // A byte array goes into the blob as it is. Any other value is encoded as text in the
            // parameter's declared set.
            const QByteArray data = v.typeId() == QMetaType::QByteArray
                                        ? v.toByteArray()
                                        : encodeText(v.toString(), declared->getCharSet(&st, i));
            // The blob is written now, in tr, and only its id goes into the buffer.
            const ISC_QUAD id = createBlob(att, tr, data);
            std::memcpy(p, &id, sizeof id);
            break;
        }
        case SQL_BOOLEAN:
            *p = v.toBool() ? 1 : 0;
            break;
        case SQL_INT64: {
            const qint64 x = v.toLongLong();
            std::memcpy(p, &x, 8);
            break;
        }
        case SQL_DOUBLE: {
            const double x = v.toDouble();
            std::memcpy(p, &x, 8);
            break;
        }
        case SQL_TIMESTAMP: {
            const QDateTime dt = v.toDateTime();
            ISC_TIMESTAMP ts;
            ts.timestamp_date = qdateToIscDate(dt.date());
            // Milliseconds times 10 give server time units: 1500 ms becomes 15000.
            ts.timestamp_time = ISC_TIME(dt.time().msecsSinceStartOfDay()) * 10;
            std::memcpy(p, &ts, 8);
            break;
        }
        case SQL_TYPE_DATE: {
            const ISC_DATE d = qdateToIscDate(v.toDate());
            std::memcpy(p, &d, 4);
            break;
        }
        case SQL_TYPE_TIME: {
            const ISC_TIME t = ISC_TIME(v.toTime().msecsSinceStartOfDay()) * 10;
            std::memcpy(p, &t, 4);
            break;
        }
        case SQL_VARYING: {
            const QByteArray& data = payload[i];
            const unsigned short len = static_cast<unsigned short>(data.size());
            std::memcpy(p, &len, 2);
            // Copies exactly len bytes, which the size check above keeps within the length
            // declared for this parameter.
            std::memcpy(p + 2, data.constData(), len);
            break;
        }
        default:
            break;
        }
    }
    return msg;
}

} // namespace db
