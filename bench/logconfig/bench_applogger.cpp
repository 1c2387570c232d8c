// Reading and showing a large logging configuration, against a bare pass of Qt's XML stream
// reader over the same file measured in the same run; then saving one edited level (write and
// read again) against reading again alone. Prints medians, their ratios and the peak memory.
// Usage: bench_applogger [stations] [rounds]   (defaults 1000 and 5)
#include "logconfig/LogConfig.h"
#include "logconfig/TabAppLogger.h"
#include "widgets/AppShell.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>

#include <QXmlStreamReader>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <sys/resource.h>
#include <vector>

namespace {

class TNoDatabase final : public TAppShell {
public:
    db::TDatabase& IBDatabase() override { fail(); }
    db::TTransaction& IBTransaction() override { fail(); }
    db::TTransaction& IBTRWrite() override { fail(); }
    const db::TAdminSettings& adminSettings() const override { fail(); }
    QString databaseNameShown() const override { fail(); }
    TServerLocation& serverLocation() override { fail(); }

private:
    [[noreturn]] static void fail() { throw std::logic_error("no database in this bench"); }
};

// Answers every question "no" and records nothing: the bench shows no window of its own.
class TNoDialogs final : public TDialogHandler {
public:
    void message(QWidget*, const QString&) override {}
    bool confirm(QWidget*, const QString&) override { return false; }
    TAnswer ask(QWidget*, const QString&) override { return TAnswer::Non; }
    void error(QWidget*, const QString& text) override { throw std::runtime_error(text.toStdString()); }
    bool input(QWidget*, const QString&, const QString&, QString*) override { return false; }
    QString openFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString chooseDirectory(QWidget*, const QString&, const QString&) override { return {}; }
};

// stations x 10 applications x 5 loggers of every class, in version 1.1.
void writeConfig(const QString& path, int stations) {
    static const char* const classes[] = {"TFileLogger", "TMemoryLogger", "TWindowsEventLogger",
                                          "TFileLogger", "TMemoryLogger"};
    static const char* const levels[] = {"1", "5", "050", "100", "200", "250"};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the configuration");
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AppLogger Version=\"1.1\">\n";
    for (int s = 0; s < stations; ++s) {
        const QByteArray station = "POSTE-" + QByteArray::number(s);
        out += "  <" + station + ">\n";
        for (int a = 0; a < 10; ++a) {
            const QByteArray application = "Application" + QByteArray::number(a);
            out += "    <" + application + ">\n";
            for (int l = 0; l < 5; ++l) {
                const QByteArray cls = classes[l];
                out += "      <Logger" + QByteArray::number(l) + " class=\"" + cls + "\" NiveauMax=\"" +
                       levels[(s + a + l) % 6] + "\" LogSpecifique=\"" + application + "-" +
                       QByteArray::number(l) + "\">";
                if (cls == "TFileLogger")
                    out += "<FileName>/var/log/applis/" + station + "/" + application + ".log</FileName>";
                out += "</Logger" + QByteArray::number(l) + ">\n";
            }
            out += "    </" + application + ">\n";
        }
        out += "  </" + station + ">\n";
        file.write(out);
        out.clear();
    }
    file.write("</AppLogger>\n");
}

qint64 barePass(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&file);
    qint64 tokens = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        ++tokens;
    }
    if (xml.hasError())
        throw std::runtime_error("bare pass failed");
    return tokens;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int stations = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("AppLogger.xml"));
    writeConfig(path, stations);

    TNoDatabase shell;
    TTabAppLogger tab(shell);
    tab.resize(723, 480);
    tab.show();
    QApplication::processEvents();
    const long rssBefore = peakRssMiB();

    std::vector<double> bare, read, shown, expanded;
    QElapsedTimer t;
    int nodes = 0;
    for (int r = 0; r < rounds; ++r) {
        // Interleaved so that a busy moment of the shared machine weighs on both sides.
        t.start();
        barePass(path);
        bare.push_back(double(t.nsecsElapsed()) / 1e6);

        t.start();
        const TLogConfig config = logconfig::ReadLogConfigFile(path);
        read.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!config.ok())
            throw std::runtime_error("read failed");

        t.start();
        tab.LoadConfigFile(path);
        tab.repaint(); // the tree drawn once
        shown.push_back(double(t.nsecsElapsed()) / 1e6);
        nodes = tab.outline().rowCount();
    }
    // Beyond the read: what opening every branch of such a tree costs the view. Apart from the
    // rounds above, since a tree left expanded also slows the next rebuild.
    for (int r = 0; r < rounds; ++r) {
        tab.LoadConfigFile(path);
        t.start();
        tab.findChild<QTreeView*>()->expandAll();
        tab.repaint();
        expanded.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    // Saving one edited level: the edit is made through the tab's fields (not timed, the first one
    // also makes the editable copy), then "Save" writes the file and reads it again; against
    // reading again alone, interleaved.
    TNoDialogs noDialogs;
    TDialogs::setHandler(&noDialogs);
    auto* tree = tab.findChild<QTreeView*>(QStringLiteral("OvcOutline"));
    auto* level = tab.findChild<QComboBox*>(QStringLiteral("cboNiveauMax"));
    std::vector<double> reread, saved;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        tab.LoadConfigFile(path);
        reread.push_back(double(t.nsecsElapsed()) / 1e6);

        const QModelIndex station = tab.outline().index(stations / 2, 0);
        const QModelIndex logger = tab.outline().index(0, 0, tab.outline().index(3, 0, station));
        tree->setCurrentIndex(logger);
        tab.OvcOutlineClick();
        const int entry = level->currentIndex() == 5 ? 4 : 5;
        level->setCurrentIndex(entry);
        emit level->activated(entry);
        if (!tab.modified())
            throw std::runtime_error("the edit was not taken");
        t.start();
        if (!tab.Save())
            throw std::runtime_error("save failed");
        saved.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    TDialogs::setHandler(nullptr);

    const double b = median(bare), r = median(read), s = median(shown);
    std::printf("configuration: %d stations x 10 applications x 5 loggers, %.1f MB, %d rounds\n", nodes,
                double(QFile(path).size()) / 1e6, rounds);
    std::printf("bare XML stream pass        %8.1f ms   1.00\n", b);
    std::printf("read into the model         %8.1f ms   %.2f x bare\n", r, r / b);
    std::printf("read and show (tab)         %8.1f ms   %.2f x bare   (goal: 3.00 or less)\n", s, s / b);
    std::printf(
        "then every branch expanded  %8.1f ms   %.2f x bare   (%lld nodes; trees up to %lld nodes open so)\n",
        median(expanded), median(expanded) / b, static_cast<long long>(tab.outline().nodeCount()),
        static_cast<long long>(TTabAppLogger::FullyExpandedNodes));
    std::printf("read again (Save, no change) %8.1f ms   1.00\n", median(reread));
    std::printf("save an edit: write + read  %8.1f ms   %.2f x read again   (goal: 2.00 or less)\n",
                median(saved), median(saved) / median(reread));
    std::printf("peak memory %ld MiB (%ld MiB before the first read)\n", peakRssMiB(), rssBefore);
    return 0;
}
