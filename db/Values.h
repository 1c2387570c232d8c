#pragma once
// Conversion between Firebird message buffers and QVariant values.
// Timestamps are wall-clock values without a zone: they are carried in QDateTime with the
// UTC spec so that no local-time conversion is paid per value; format them as they are.
#include "db/FbApi.h"

#include <QString>
#include <QStringDecoder>
#include <QVariant>
#include <QVector>

namespace db {

class TTransaction;

// A NUMERIC or DECIMAL value as the server sends it: the integer and its scale (a power of ten,
// -2 for two digits after the point). Kept exact: a double cannot hold 123456789012.34 or
// -922337203685477.5808, and its text would not show the column's digits.
struct TScaledNumber {
    qint64 value = 0;
    int scale = 0;
    // The text isql shows: exactly -scale digits after the point, "-" for negatives.
    QString toString() const;
    double toDouble() const;
    friend bool operator==(const TScaledNumber& a, const TScaledNumber& b) {
        return a.value == b.value && a.scale == b.scale;
    }
    // Exact within one column (one scale); across scales as doubles.
    friend bool operator<(const TScaledNumber& a, const TScaledNumber& b) {
        return a.scale == b.scale ? a.value < b.value : a.toDouble() < b.toDouble();
    }
};
// A QVariant holding a TScaledNumber (its converters to QString and double are registered on first use).
QVariant scaledVariant(qint64 value, int scale);
bool isScaled(const QVariant& v);

// Column description of a statement's output.
struct TColumn {
    QString name;  // alias as the server reports it
    QString field; // underlying field name
    QString relation;
    unsigned type = 0; // SQL_xxx without the nullable bit
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

// Decodes rows of one output message layout.
class TRowDecoder {
public:
    TRowDecoder() = default;
    void setup(Firebird::IMessageMetadata* meta);
    const QVector<TColumn>& columns() const { return columns_; }
    unsigned bufferLength() const { return bufferLength_; }
    // Decodes one column; blobs are read through the attachment and transaction.
    QVariant decode(const unsigned char* buf, int col, Firebird::IAttachment* att,
                    Firebird::ITransaction* tr) const;
    QVector<QVariant> decodeRow(const unsigned char* buf, Firebird::IAttachment* att,
                                Firebird::ITransaction* tr) const;

private:
    QVector<TColumn> columns_;
    unsigned bufferLength_ = 0;
};

// Text of a character set id (Latin-1 when unknown or NONE).
QString decodeText(const char* data, int len, unsigned charSet);
// Throws TDbError when a character has no code in the character set (instead of sending "?").
QByteArray encodeText(const QString& text, unsigned charSet);
QByteArray encodeLatin1(const QString& text);

// Builds an input message for the given values: every parameter is described with a type
// that carries the value as it is, and the server converts it.
struct TInputMessage {
    fbapi::Ref<Firebird::IMessageMetadata> meta;
    QByteArray buffer;
};
TInputMessage buildInputMessage(Firebird::IMessageMetadata* declared, const QVector<QVariant>& values,
                                Firebird::IAttachment* att, Firebird::ITransaction* tr);

// Day numbers of Firebird (days since 1858-11-17) and times (1/10000 s).
QDate iscDateToQDate(int days);
int qdateToIscDate(const QDate& d);

} // namespace db

Q_DECLARE_METATYPE(db::TScaledNumber)
