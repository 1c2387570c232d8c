/*
 * Builds CSV text in memory and writes it with one atomic save. gridCells collects the cells a
 * grid shows, csvFormatFor picks the separator and byte-order mark from the locale and reads the
 * formula setting, csvDocument joins the lines with csvField escaping each cell, and writeCsvFile
 * hands the UTF-8 bytes to SaveFileAtomically.
 */
#include "monitoring/CsvExport.h"

#include "db/DatasetModel.h"
#include "db/FbError.h"
#include "db/SafeFiles.h"

#include "widgets/NorvaleForm.h"

#include <QHeaderView>
#include <QRegularExpression>
#include <QSettings>

namespace monitoring {

namespace {
// Only the first character and the number pattern decide: "-12" and "+3,5" pass as numbers, while
// "-A1" or "=SUM(A1)" count as formulas.
bool runsAsFormula(const QString& text) {
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    if (c != u'=' && c != u'+' && c != u'-' && c != u'@' && c != u'\t' && c != u'\r')
        return false;
    // A number ("-12", "+3,5") is no formula: it stays a number in the sheet.
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d+([.,]\\d+)?([eE][+-]?\\d+)?$"));
    return !number.match(text).hasMatch();
}
} // namespace

bool csvNeutralisesFormulas() {
    return TNorvaleForm::openStore()
        ->value(QStringLiteral("Ops7310/ExportCsvNeutraliserFormules"), true)
        .toBool();
}

TCsvFormat csvFormatFor(const QLocale& locale) {
    TCsvFormat f;
    // A comma decimal mark, as in French, gives semicolons and the byte-order mark; other locales
    // keep the default comma without a mark.
    if (locale.decimalPoint() == QStringLiteral(",")) {
        f.separator = QLatin1Char(';');
        f.byteOrderMark = true;
    }
    f.neutraliseFormulas = csvNeutralisesFormulas();
    return f;
}

QString csvField(const QString& cell, QChar separator, bool neutraliseFormulas) {
    // The apostrophe is added before the quoting test, so with a comma separator "=a,b" is written
    // as "'=a,b" inside quotes.
    const QString text = neutraliseFormulas && runsAsFormula(cell) ? u'\'' + cell : cell;
    const bool quote = text.contains(separator) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!quote)
        return text;
    QString out = text;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QByteArray csvDocument(const QStringList& header, const QVector<QStringList>& rows,
                       const TCsvFormat& format) {
    QString text;
    if (format.byteOrderMark)
        text += QChar(0xFEFF);
    const auto line = [&text, &format](const QStringList& cells) {
        // One empty cell alone would be an empty line, which readers skip: the row would be lost.
        if (cells.size() == 1 && cells.front().isEmpty()) {
            text += QStringLiteral("\"\"\r\n");
            return;
        }
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                text += format.separator;
            text += csvField(cells[i], format.separator, format.neutraliseFormulas);
        }
        text += QStringLiteral("\r\n");
    };
    line(header);
    for (const QStringList& r : rows)
        line(r);
    // The mark, put as the first character, becomes the three bytes EF BB BF at the head of the
    // UTF-8 output.
    return text.toUtf8();
}

void writeCsvFile(const QString& path, const QStringList& header, const QVector<QStringList>& rows,
                  const TCsvFormat& format) {
    const db::TSaveResult r = db::SaveFileAtomically(path, csvDocument(header, rows, format), 0600);
    if (!r.ok())
        throw db::TDbError(QStringLiteral("L'export CSV n'a pas été écrit (%1) : %2").arg(path, r.error));
}

void gridCells(const QHeaderView& header, const db::TDatasetModel& model, QStringList& titles,
               QVector<QStringList>& rows) {
    QVector<int> columns; // model columns in the order shown
    // Walks the visual positions and maps each to its logical column, so moved columns come out in
    // the order shown.
    for (int v = 0; v < header.count(); ++v) {
        const int logical = header.logicalIndex(v);
        if (!header.isSectionHidden(logical))
            columns << logical;
    }
    titles.clear();
    for (int c : columns)
        titles << model.headerData(c, Qt::Horizontal).toString();
    rows.clear();
    const int n = model.dataset()->rowCount();
    rows.reserve(n);
    for (int r = 0; r < n; ++r) {
        QStringList cells;
        cells.reserve(columns.size());
        for (int c : columns)
            cells << model.fullText(r, c);
        rows << cells;
    }
}

} // namespace monitoring
