// The two-monitor maximize over Qt's own screens: two offscreen screens side by side.
#include "widgets/FormCalendrier.h"
#include "widgets/NorvaleForm.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Runs the stretched maximize on the platform's own screens, without the fixed monitor list.
class TstNorvaleFormScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        TNorvaleForm::applicationKeyName() = QStringLiteral("TestApp");
    }
    void stretchedOverBothScreens();

private:
    QTemporaryDir dir_;
};

void TstNorvaleFormScreens::stretchedOverBothScreens() {
    // Nothing sets a current monitor list here, so these counts and bounds come from the offscreen
    // screens configured in main.
    const TMonitors& m = TMonitors::current();
    QCOMPARE(m.count(), 2);
    QCOMPARE(m.bounds(1), QRect(1024, 0, 800, 600));
    TFormCalendrier w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect across(QPoint(950, 200), w.frameGeometry().size());
    w.setOuterBounds(across);
    QTRY_COMPARE(w.outerBounds(), across);
    w.maximizeCommand();
    QVERIFY(w.SpecialMaximized());
    // The expected rectangle is derived from the work areas the platform reports, so only the left
    // edge, the total width 1024 + 800 = 1824 and the smaller height are checked as fixed values.
    const QRect stretched = specialMaximizeBounds(m.workArea(0), m.workArea(1));
    QCOMPARE(stretched.left(), 0);
    QCOMPARE(stretched.width(), 1824);
    QCOMPARE(stretched.height(), qMin(m.workArea(0).height(), m.workArea(1).height()));
    QTRY_COMPARE(w.outerBounds(), stretched);
    // The stretched window shows a whole page of months.
    QVERIFY(w.Calendrier->pages().size() > 1);
    w.maximizeCommand();
    QTRY_COMPARE(w.outerBounds(), across);
}

int main(int argc, char** argv) {
    // Two screens side by side, as Qt's offscreen platform lays them out from a file.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile f(config);
    // Without the screen file the offscreen platform cannot be given two screens, so the run stops
    // with 2.
    if (!f.open(QIODevice::WriteOnly))
        return 2;
    f.write(
        R"({"screens":[{"name":"L","x":0,"y":0,"width":1024,"height":768,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
        R"({"name":"R","x":1024,"y":0,"width":800,"height":600,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    f.close();
    // Set before QApplication is constructed, because the platform plugin and its screens are
    // chosen then.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QApplication app(argc, argv);
    TstNorvaleFormScreens t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_norvaleform_screens.moc"
