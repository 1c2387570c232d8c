// The local sort of rows held in memory: the text collation (accents and case folded, ties by
// the exact text), typed numbers and moments, nulls, stability, and keys that follow the rows.
#include "db/DatasetSort.h"

#include <QDateTime>
#include <QTest>

using namespace db;

namespace {

// A set of (value, position) rows shown through load(): no server needed.
void loadColumn(TDataset& ds, const QVariantList& values) {
    // Each row pairs a value with its index, so the POS column records where a row started and the
    // tests can check stability by reading it back.
    std::vector<TDataset::Row> rows;
    for (int i = 0; i < values.size(); ++i)
        rows.push_back({values[i], i});
    TColumn v, pos;
    v.name = QStringLiteral("V");
    pos.name = QStringLiteral("POS");
    // load replaces any rows already held. The tests depend on this when they reload the same
    // dataset.
    ds.load({v, pos}, std::move(rows));
}

// Reads one column in the dataset's current row order, which means the order after the last sort.
QVariantList column(const TDataset& ds, int col) {
    QVariantList out;
    for (int r = 0; r < ds.rowCount(); ++r)
        out << ds.value(r, col);
    return out;
}

QVariant text(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

class TstDatasetSort : public QObject {
    Q_OBJECT
private slots:
    void collation_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("accent folded before the next letter") << u"été"_qs << u"f"_qs << -1;
        QTest::newRow("case folded") << u"Zoé"_qs << u"arbre"_qs << 1;
        // Letters equal after folding, so the exact text breaks the tie: 'e' (U+0065) comes before
        // 'é' (U+00E9).
        QTest::newRow("same letters: plain before accented") << u"ecole"_qs << u"école"_qs << -1;
        // The tie goes to the exact text again: 'E' (0x45) comes before 'e' (0x65).
        QTest::newRow("same letters: capital before small") << u"Elan"_qs << u"elan"_qs << -1;
        QTest::newRow("identical") << u"Émile"_qs << u"Émile"_qs << 0;
        QTest::newRow("shorter first") << u"abc"_qs << u"abcd"_qs << -1;
        // A blank counts as a character and sorts below any letter, so "a b" comes before "ab" at
        // the second character.
        QTest::newRow("blank before letters") << u"a b"_qs << u"ab"_qs << -1;
        QTest::newRow("digits before letters") << u"9z"_qs << u"a"_qs << -1;
        // There is no numeric reading: '1' is compared with '9' and is smaller, so "10" comes
        // first.
        QTest::newRow("digits one by one") << u"10"_qs << u"9"_qs << -1;
        // Œ counts as the single letter O, not as "OE": O-u-v-r-e against O-u-v-e-r-t differs
        // first at r > e, giving 1. Read as "OE", the E against u would have given -1.
        QTest::newRow("ligature as its first letter") << u"Œuvre"_qs << u"Ouvert"_qs << 1;
        // Я and я fold to the same letter, so the second letters decide: р has a higher code than
        // б, giving 1.
        QTest::newRow("beyond Latin: by folded code") << u"Ярослав"_qs << u"яблоко"_qs << 1;
    }
    void collation() {
        // Both orders are checked, so swapping the arguments must flip the sign and the identical
        // row must give 0 each way.
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        // Maps any comparison result to -1, 0 or 1, so only the sign is checked and never the size
        // of the difference.
        const auto sgn = [](int v) { return (v > 0) - (v < 0); };
        QCOMPARE(sgn(compareCollated(a, b)), sign);
        QCOMPARE(sgn(compareCollated(b, a)), -sign);
    }

    // The dataset's sort, each direction, against the expected order of the values.
    void sortsColumns_data() {
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QVariantList>("expected");
        // The null value is mixed in to show that it sorts below every text, first when ascending
        // and last when descending.
        const QVariantList names{text("zèbre"), text("Élan"),  QVariant(),
                                 text("eau"),   text("étage"), text("Ecole")};
        QTest::newRow("accented texts")
            << names << true << QVariantList{QVariant(),   text("eau"),   text("Ecole"),
                                             text("Élan"), text("étage"), text("zèbre")};
        QTest::newRow("accented texts, descending")
            << names << false << QVariantList{text("zèbre"), text("étage"), text("Élan"),
                                              text("Ecole"), text("eau"),   QVariant()};
        // The texts are compared one character at a time, so "1000000000" comes before "20" ('1' <
        // '2'), and the duplicate "libellé 100" is kept.
        QTest::newRow("texts sharing a long start")
            << QVariantList{text("libellé 100"), text("libellé 20"), text("libellé 1000000000"),
                            text("libellé 1"), text("libellé 100")}
            << true
            << QVariantList{text("libellé 1"), text("libellé 100"), text("libellé 100"),
                            text("libellé 1000000000"), text("libellé 20")};
        // Integers, doubles and a 64-bit value (1 << 40 = 1099511627776) are all compared as
        // numbers, whatever their type.
        QTest::newRow("integers and doubles as numbers")
            << QVariantList{1, 2.5, QVariant(), -3, qint64(1) << 40} << true
            << QVariantList{QVariant(), -3, 1, 2.5, qint64(1) << 40};
        QTest::newRow("negative doubles and zero")
            << QVariantList{0.0, -0.5, -10.25, 3.0} << true << QVariantList{-10.25, -0.5, 0.0, 3.0};
        const QDateTime t0(QDate(2024, 1, 1), QTime(8, 0));
        // The input is already in descending order, so a descending sort must leave it unchanged.
        QTest::newRow("timestamps") << QVariantList{t0.addSecs(60), t0, t0.addDays(-400)} << false
                                    << QVariantList{t0.addSecs(60), t0, t0.addDays(-400)};
        // Every number comes before every text, and "A" comes before "b" because case is folded.
        QTest::newRow("numbers before texts") << QVariantList{text("b"), 2, text("A"), 1.5} << true
                                              << QVariantList{1.5, 2, text("A"), text("b")};
    }
    void sortsColumns() {
        QFETCH(QVariantList, values);
        QFETCH(bool, ascending);
        QFETCH(QVariantList, expected);
        TDataset ds(nullptr, nullptr);
        loadColumn(ds, values);
        ds.sortLocal(0, ascending);
        QCOMPARE(column(ds, 0), expected);
    }

    // Equal keys keep the order they had, in either direction; the current row stays current.
    void stableAndKeepsTheCurrentRow() {
        TDataset ds(nullptr, nullptr);
        loadColumn(ds, {text("é"), text("b"), text("é"), text("a"), text("é")});
        // The current row is the one whose POS is 2. After each sort, currentValue must still read
        // that row, wherever it has moved.
        ds.setCurrentRow(2);
        ds.sortLocal(0, true);
        // Ascending gives a(3), b(1), then the three é rows in their first order 0, 2, 4.
        QCOMPARE(column(ds, 1), (QVariantList{3, 1, 0, 2, 4}));
        QCOMPARE(ds.currentValue(1), QVariant(2));
        ds.sortLocal(0, false);
        // Descending does not reverse the ascending list: the é rows still keep 0, 2, 4, followed
        // by b(1) and a(3).
        QCOMPARE(column(ds, 1), (QVariantList{0, 2, 4, 1, 3}));
        QCOMPARE(ds.currentValue(1), QVariant(2));
        // Many repeats (the distinct texts are gathered first): the same rule.
        loadColumn(ds,
                   {text("b"), text("É"), text("b"), text("a"), text("É"), text("b"), text("a"), text("É")});
        // The É rows are at 1, 4, 7, the b rows at 0, 2, 5 and the a rows at 3, 6. Each group
        // keeps that order in both directions.
        ds.sortLocal(0, true);
        QCOMPARE(column(ds, 1), (QVariantList{3, 6, 0, 2, 5, 1, 4, 7}));
        ds.sortLocal(0, false);
        QCOMPARE(column(ds, 1), (QVariantList{1, 4, 7, 0, 2, 5, 3, 6}));
    }

    // Keys are prepared once per column: new rows of the same count must not be sorted by the
    // keys of the old ones.
    void keysFollowTheRows() {
        TDataset ds(nullptr, nullptr);
        loadColumn(ds, {text("c"), text("a"), text("b")});
        ds.sortLocal(0, true);
        QCOMPARE(column(ds, 0), (QVariantList{text("a"), text("b"), text("c")}));
        // The same dataset is reloaded with the same count of rows, so the sort must build keys
        // from these texts and not reuse the ones from c, a, b.
        loadColumn(ds, {text("z"), text("x"), text("y")});
        ds.sortLocal(0, true);
        QCOMPARE(column(ds, 0), (QVariantList{text("x"), text("y"), text("z")}));
        // Descending is checked as well, so that this direction also runs on the fresh keys.
        ds.sortLocal(0, false);
        QCOMPARE(column(ds, 0), (QVariantList{text("z"), text("y"), text("x")}));
    }
};

QTEST_GUILESS_MAIN(TstDatasetSort)
#include "tst_datasetsort.moc"
