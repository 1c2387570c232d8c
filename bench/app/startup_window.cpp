// The start-up baseline: a small Qt program that shows, in a window of the console's size, eight
// tabs of standard controls comparable to the console's (labels, fields, buttons, lists, grids,
// text views, a tree), and nothing else: no database client, no settings, no tab logic. What any
// Qt Widgets program of this shape pays from exec to its first frame.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// One tab: a row of buttons and fields over a grid or a text view, as most of the console's are.
QWidget* tab(int kind) {
    auto* w = new QWidget;
    auto* lay = new QVBoxLayout(w);
    auto* top = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        top->addWidget(new QLabel(QStringLiteral("Libellé %1 :").arg(i)), i / 2, (i % 2) * 2);
        top->addWidget(new QLineEdit(QStringLiteral("valeur %1").arg(i)), i / 2, (i % 2) * 2 + 1);
    }
    lay->addLayout(top);
    auto* buttons = new QHBoxLayout;
    for (int i = 0; i < 3; ++i)
        buttons->addWidget(new QPushButton(QStringLiteral("Action %1").arg(i)));
    auto* combo = new QComboBox;
    combo->addItems(
        {QStringLiteral("SQL en cours"), QStringLiteral("Connexions"), QStringLiteral("Transactions")});
    buttons->addWidget(combo);
    buttons->addWidget(new QCheckBox(QStringLiteral("Option")));
    buttons->addWidget(new QSpinBox);
    buttons->addWidget(new QDateEdit);
    buttons->addStretch();
    lay->addLayout(buttons);
    switch (kind % 4) {
    case 0: {
        auto* grid = new QTableWidget(20, 8);
        for (int r = 0; r < 20; ++r)
            for (int c = 0; c < 8; ++c)
                grid->setItem(r, c, new QTableWidgetItem(QStringLiteral("cellule %1.%2").arg(r).arg(c)));
        lay->addWidget(grid, 1);
        break;
    }
    case 1:
        lay->addWidget(new QPlainTextEdit(QStringLiteral("--Inscrire le SQL à tester ici...")), 1);
        break;
    case 2: {
        auto* tree = new QTreeWidget;
        tree->setHeaderLabels({QStringLiteral("Nom"), QStringLiteral("Niveau")});
        for (int i = 0; i < 10; ++i) {
            auto* item =
                new QTreeWidgetItem(tree, {QStringLiteral("Poste %1").arg(i), QStringLiteral("INFO")});
            new QTreeWidgetItem(item, {QStringLiteral("Application"), QStringLiteral("DEBUG")});
        }
        lay->addWidget(tree, 1);
        break;
    }
    default: {
        auto* list = new QListWidget;
        for (int i = 0; i < 10; ++i)
            list->addItem(QStringLiteral("POSTE%1").arg(i));
        lay->addWidget(list, 1);
        break;
    }
    }
    return w;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Fenêtre de référence"));
    window.resize(723, 512);
    auto* lay = new QVBoxLayout(&window);
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(QStringLiteral("Fichier FDB :")));
    header->addWidget(new QLineEdit);
    header->addStretch();
    lay->addLayout(header);
    auto* tabs = new QTabWidget;
    const char* const names[] = {"AppLogger", "Lock",     "Events",    "DBStats",
                                 "FBTrace",   "DBRepair", "SQL Stats", "Monitoring"};
    for (int i = 0; i < 8; ++i)
        tabs->addTab(tab(i == 7 ? 0 : i), QString::fromLatin1(names[i])); // Monitoring shows a grid
    tabs->setCurrentIndex(7);
    lay->addWidget(tabs, 1);
    window.show();
    return app.exec();
}
