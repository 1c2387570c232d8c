#pragma once
// Base of the windows that remember, per user, where and how large they were when last destroyed,
// on which monitor, and whether they were maximized. A window lying across two monitors
// maximizes over both of them; minimizing it minimizes the whole application.
#include <QDialog>
#include <QList>
#include <QPoint>
#include <QRect>
#include <memory>

class QSettings;

// The monitors as the placement sees them, numbered from 0 in the platform's order.
class TMonitors {
public:
    virtual ~TMonitors() = default;
    virtual int count() const = 0;
    virtual QRect bounds(int monitor) const = 0;
    virtual QRect workArea(int monitor) const = 0;
    // The monitor nearest to a screen point.
    virtual int nearest(const QPoint& p) const;
    // The monitor the window is on: the one holding most of it, else the nearest to its centre.
    virtual int monitorOf(const QRect& outerBounds) const;

    // Qt's screens, unless a test installed its own list.
    static TMonitors& current();
    static TMonitors* setCurrent(TMonitors* m); // nullptr restores Qt's screens
};

// A fixed list of monitors, for tests and for placement arithmetic.
class TFixedMonitors : public TMonitors {
public:
    struct TMonitor {
        QRect bounds;
        QRect workArea;
    };
    explicit TFixedMonitors(QList<TMonitor> list) : list_(std::move(list)) {}
    int count() const override { return int(list_.size()); }
    QRect bounds(int m) const override { return list_.at(m).bounds; }
    QRect workArea(int m) const override { return list_.at(m).workArea; }

private:
    QList<TMonitor> list_;
};

// The outer bounds of a window stretched over two monitors' work areas: from the first one's left
// edge to the second one's right edge, below the lower of the two tops, as high as the lower one.
QRect specialMaximizeBounds(const QRect& workArea1, const QRect& workArea2);

class TNorvaleForm : public QDialog {
    Q_OBJECT
public:
    enum class TPosition { Designed, ScreenCenter };

    // name is the window's name: its key under the application key.
    TNorvaleForm(const QString& name, QWidget* parent = nullptr);
    ~TNorvaleForm() override;

    bool FreeOnClose = false;
    TPosition Position = TPosition::ScreenCenter;

    bool SpecialMaximized() const { return specialMaximized_; }
    QRect normalBounds() const { return normalBounds_; }
    // Outer bounds (frame included), as the placement stores and restores them.
    QRect outerBounds() const;
    void setOuterBounds(const QRect& r);
    bool isSizeable() const;

    // The system commands: maximize toggles the two-monitor stretch; minimize minimizes the
    // application. The window manager's state changes are routed here.
    void maximizeCommand();
    void minimizeCommand();

    // Usable for any top-level window; the special-maximize parts apply to TNorvaleForm only.
    static void LoadPlacement(QWidget* window);
    static void SavePlacement(QWidget* window);

    // The application key name: empty at start, set to the application's title at the first load
    // or save, then kept for the run.
    static QString& applicationKeyName();
    // Where the per-user placement store lives: the registry on Windows, an INI file under the
    // user's configuration directory elsewhere ("Norvale Zerizozevuro.ini").
    static std::unique_ptr<QSettings> openStore();

protected:
    // Runs the placement load, then FormCreate. Derived windows call it at the end of their
    // constructor, once their designed size and children exist.
    void DoCreate();
    virtual void FormCreate() {}
    // Runs before the window is hidden by close(); may change FreeOnClose's action.
    virtual void FormClose() {}

    void changeEvent(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void holdStretchedBounds();
    // An older layout's outer size waits for the window's frame: applied, and stored as the client
    // size, once the window manager has framed the window (or it is clear that none will).
    bool applyPendingOuterSize(bool frameOrNot);
    void waitForFrame(int triesLeft);
    QSize pendingOuterSize_;
    bool specialMaximized_ = false;
    bool applyingState_ = false;
    bool holding_ = false;
    bool hasPendingPos_ = false;
    QPoint pendingPos_;
    QRect normalBounds_;
    QRect stretchedBounds_;
};
