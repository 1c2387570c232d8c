#include "monitoring/CsvExport.h"

#include "db/DatasetModel.h"
#include "db/FbError.h"
#include "db/SafeFiles.h"

#include <QHeaderView>

namespace monitoring {

QString csvField(const QString& text) {
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!quote)
        return text;
    QString out = text;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QByteArray csvDocument(const QStringList& header, const QVector<QStringList>& rows) {
    QString text;
    const auto line = [&text](const QStringList& cells) {
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                text += QLatin1Char(',');
            text += csvField(cells[i]);
        }
        text += QStringLiteral("\r\n");
    };
    line(header);
    for (const QStringList& r : rows)
        line(r);
    return text.toUtf8();
}

void writeCsvFile(const QString& path, const QStringList& header, const QVector<QStringList>& rows) {
    const db::TSaveResult r = db::SaveFileAtomically(path, csvDocument(header, rows));
    if (!r.ok())
        throw db::TDbError(QStringLiteral("L'export CSV n'a pas été écrit (%1) : %2").arg(path, r.error));
}

void gridCells(const QHeaderView& header, const db::TDatasetModel& model, QStringList& titles,
               QVector<QStringList>& rows) {
    QVector<int> columns; // model columns in the order shown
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
