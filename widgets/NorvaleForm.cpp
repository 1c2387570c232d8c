/*
 * Saves and restores window places in a settings store, under an application group with one
 * subgroup per window's objectName, storing coordinates relative to the window's monitor.
 * TMonitors answers screen queries, either from Qt's screens or from an object installed with
 * setCurrent. LoadPlacement runs from DoCreate before the window is shown, when no frame exists
 * yet. The position and any outer size taken from an older layout are therefore kept pending and
 * applied again in showEvent and waitForFrame. TNorvaleForm also turns a maximize of a window
 * spanning two monitors into a stretch over both work areas, kept in normalBounds_ and
 * stretchedBounds_. holdStretchedBounds holds that stretch, and the applyingState_ and holding_
 * flags stop its own changes from re-entering.
 */
#include "widgets/NorvaleForm.h"

#include <QTimer>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWindow>
#include <climits>

namespace {

// Monitor indexes are positions in QGuiApplication::screens(), so 0 is the first screen listed.
class TQtMonitors final : public TMonitors {
public:
    int count() const override { return int(QGuiApplication::screens().size()); }
    QRect bounds(int m) const override { return QGuiApplication::screens().at(m)->geometry(); }
    QRect workArea(int m) const override { return QGuiApplication::screens().at(m)->availableGeometry(); }
};

TQtMonitors qtMonitors;
// When null, current() answers with the Qt screens. An installed object is not owned here.
TMonitors* installedMonitors = nullptr;

// Zero for a point inside. QRect's right() and bottom() are inclusive: for (0,0,100,100) and point
// (103,50), right() is 99, dx is 4 and the result is 16.
qint64 distanceSquared(const QRect& r, const QPoint& p) {
    const qint64 dx = p.x() < r.left() ? r.left() - p.x() : p.x() > r.right() ? p.x() - r.right() : 0;
    const qint64 dy = p.y() < r.top() ? r.top() - p.y() : p.y() > r.bottom() ? p.y() - r.bottom() : 0;
    return dx * dx + dy * dy;
}

// A missing or non-numeric value reads 0, which is false.
bool readBool(const QSettings& s, const QString& name) {
    return s.value(name).toInt() != 0;
}

// *out is left unchanged when the value is missing or not an integer, so a default set by the
// caller survives.
bool readInt(const QSettings& s, const QString& name, int* out) {
    bool ok = false;
    const int v = s.value(name).toInt(&ok);
    if (ok)
        *out = v;
    return ok;
}

// UsePos, SavePos and DefaultMonitor are read from the application group. The rest are read from
// each window's own group.
const QString kUsePos = QStringLiteral("UsePos");
const QString kSavePos = QStringLiteral("SavePos");
const QString kDefaultMonitor = QStringLiteral("DefaultMonitor");
const QString kMonitor = QStringLiteral("Monitor");
const QString kMaximized = QStringLiteral("Maximized");
const QString kSpecialMaximized = QStringLiteral("SpecialMaximized");
const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");
const QString kClientWidth = QStringLiteral("ClientWidth");
const QString kClientHeight = QStringLiteral("ClientHeight");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");

QRect outerOf(const QWidget* w) {
    return w->frameGeometry();
}

// For example, a frame of 410 by 330 around a client area of 400 by 300 gives dw 10 and dh 30, so
// a target of 500 by 400 resizes the client to 490 by 370. Before the first show both geometries
// match, and the whole target becomes the client size.
void setOuter(QWidget* w, const QRect& r) {
    // The frame's thickness is what separates the outer bounds from the client area.
    const QRect frame = w->frameGeometry(), client = w->geometry();
    const int dw = frame.width() - client.width(), dh = frame.height() - client.height();
    w->move(r.topLeft());
    w->resize(r.width() - dw, r.height() - dh);
}

bool sizeable(const QWidget* w) {
    if (const auto* f = qobject_cast<const TNorvaleForm*>(w))
        return f->isSizeable();
    return w->minimumSize() != w->maximumSize();
}

} // namespace

// Ties keep the lower index. With no monitors the result is 0.
int TMonitors::nearest(const QPoint& p) const {
    int best = 0;
    qint64 bestDistance = LLONG_MAX;
    for (int i = 0; i < count(); ++i) {
        const qint64 d = distanceSquared(bounds(i), p);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// The monitor sharing the largest area with r wins. When r touches none, the one nearest its
// centre is chosen.
int TMonitors::monitorOf(const QRect& r) const {
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < count(); ++i) {
        const QRect common = bounds(i).intersected(r);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    return best >= 0 ? best : nearest(r.center());
}

TMonitors& TMonitors::current() {
    return installedMonitors ? *installedMonitors : qtMonitors;
}

// The previous object is returned so that the caller can install it again.
TMonitors* TMonitors::setCurrent(TMonitors* m) {
    TMonitors* old = installedMonitors;
    installedMonitors = m;
    return old;
}

// For example, work areas (0,0,1920,1040) and (1920,0,1280,984) give right 3200, hence
// (0,0,3200,984): the lower of the two tops and the smaller of the two heights.
QRect specialMaximizeBounds(const QRect& wa1, const QRect& wa2) {
    // Right edges are exclusive, as the work areas' right sides are.
    const int left = wa1.left();
    const int right = wa2.left() + wa2.width();
    return QRect(left, qMax(wa1.top(), wa2.top()), right - left, qMin(wa1.height(), wa2.height()));
}

TNorvaleForm::TNorvaleForm(const QString& name, QWidget* parent) : QDialog(parent) {
    setObjectName(name);
}

TNorvaleForm::~TNorvaleForm() {
    // Every TNorvaleForm writes its place when it is destroyed, including after a close with
    // FreeOnClose.
    SavePlacement(this);
}

QRect TNorvaleForm::outerBounds() const {
    return outerOf(this);
}

void TNorvaleForm::setOuterBounds(const QRect& r) {
    setOuter(this, r);
}

bool TNorvaleForm::isSizeable() const {
    // A fixed-size dialog hint counts as not sizeable even when the minimum and maximum sizes
    // differ.
    return minimumSize() != maximumSize() && !windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
}

QString& TNorvaleForm::applicationKeyName() {
    // One name shared by every window. ensureApplicationKeyName fills it from the application name
    // when it is empty.
    static QString name;
    return name;
}

// Each call opens a new store: the registry under HKEY_CURRENT_USER on Windows, and a user-scope
// INI file elsewhere.
std::unique_ptr<QSettings> TNorvaleForm::openStore() {
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Norvale Zerizozevuro"),
                                       QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Norvale Zerizozevuro"));
#endif
}

namespace {
void ensureApplicationKeyName() {
    QString& name = TNorvaleForm::applicationKeyName();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
}
} // namespace

void TNorvaleForm::LoadPlacement(QWidget* window) {
    ensureApplicationKeyName();
    const QString app = applicationKeyName();
    auto store = openStore();
    if (!store->childGroups().contains(app))
        return;
    store->beginGroup(app);
    // UsePos present and zero turns restoring off. When it is absent, restoring is on.
    if (store->contains(kUsePos) && !readBool(*store, kUsePos))
        return;
    const TMonitors& monitors = TMonitors::current();
    int m = 0;
    readInt(*store, kDefaultMonitor, &m);
    const bool topLevel = window->isWindow();
    auto* form = qobject_cast<TNorvaleForm*>(window);
    // Windows other than TNorvaleForm count as placed by design, so they are always kept on their
    // monitor.
    bool designed = form ? form->Position == TPosition::Designed : true;
    const auto validMonitor = [&](int i) { return i >= 0 && i < monitors.count(); };

    if (store->childGroups().contains(window->objectName())) {
        store->beginGroup(window->objectName());
        readInt(*store, kMonitor, &m);
        if (!validMonitor(m))
            m = 0;
        const bool special = form && readBool(*store, kSpecialMaximized);
        // The place before any stored one is applied becomes the size that a special maximize
        // restores to.
        if (special)
            form->normalBounds_ = outerOf(window);
        int left = 0, top = 0;
        // The pair is applied only whole: a missing or malformed second value leaves the place as designed.
        if (store->contains(kLeft) && readInt(*store, kLeft, &left) && readInt(*store, kTop, &top)) {
            const QRect mon = monitors.bounds(m);
            // Only top-level windows store offsets from their monitor. Child windows store plain
            // coordinates.
            window->move(left + (topLevel ? mon.left() : 0), top + (topLevel ? mon.top() : 0));
            if (sizeable(window)) {
                int w = 0, h = 0;
                if (store->contains(kClientWidth)) {
                    if (readInt(*store, kClientWidth, &w) && readInt(*store, kClientHeight, &h))
                        window->resize(w, h);
                } else if (store->contains(kWidth) && readInt(*store, kWidth, &w) &&
                           readInt(*store, kHeight, &h)) {
                    // An older layout stored the outer size: take it, then store the client size instead.
                    // Before the first show there is no frame yet to tell the two apart.
                    if (form && !window->isVisible()) {
                        form->pendingOuterSize_ = QSize(w, h);
                        window->resize(w, h);
                    } else {
                        setOuter(window, QRect(outerOf(window).topLeft(), QSize(w, h)));
                        store->setValue(kClientWidth, window->width());
                        store->setValue(kClientHeight, window->height());
                        store->remove(kWidth);
                        store->remove(kHeight);
                    }
                }
            }
            // Once a stored place is applied, the window is no longer centred by DoCreate.
            designed = true;
            if (form)
                form->Position = TPosition::Designed;
        }
        if (readBool(*store, kMaximized))
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
        if (special) {
            form->specialMaximized_ = true;
            form->stretchedBounds_ = outerOf(window);
        }
        store->endGroup();
    } else if (!validMonitor(m)) {
        m = 0;
    }

    // A window centred on a monitor other than 0 is centred there at once. On monitor 0, DoCreate
    // does the centring.
    if (form && form->Position == TPosition::ScreenCenter && m != 0) {
        const QRect mon = monitors.bounds(m);
        const QRect r = outerOf(window);
        window->move(mon.left() + (mon.width() - r.width()) / 2, mon.top() + (mon.height() - r.height()) / 2);
        form->Position = TPosition::Designed;
        designed = true;
    }
    if (designed && topLevel) {
        // At least 30 pixels of the window stay on its monitor.
        const QRect mon = monitors.bounds(m);
        const QRect r = outerOf(window);
        int left = r.left(), top = r.top();
        // For example, on monitor (0,0,1920,1080) a window at left 1900 is past 1890, so its left
        // becomes 0.
        if (left > mon.left() + mon.width() - 30 || left + r.width() - 30 < mon.left())
            left = mon.left();
        if (top > mon.top() + mon.height() - 30 || top + r.height() - 30 < mon.top())
            top = mon.top();
        if (left != r.left() || top != r.top())
            window->move(left, top);
    }
    if (form) {
        if (form->specialMaximized_)
            form->stretchedBounds_ = outerOf(window);
        form->pendingPos_ = outerOf(window).topLeft();
        // A place set before the first show is replayed in showEvent once the frame exists.
        form->hasPendingPos_ = !window->isVisible();
    }
}

void TNorvaleForm::SavePlacement(QWidget* window) {
    ensureApplicationKeyName();
    auto store = openStore();
    if (!store->isWritable())
        return;
    store->beginGroup(applicationKeyName());
    if (store->contains(kSavePos) && !readBool(*store, kSavePos))
        return;
    int d = 0;
    readInt(*store, kDefaultMonitor, &d);
    store->beginGroup(window->objectName());
    const TMonitors& monitors = TMonitors::current();
    const QRect outer = outerOf(window);
    const int m = monitors.monitorOf(outer);
    // Monitor is written only when it differs from the default. When absent it reads as
    // DefaultMonitor, because LoadPlacement's m starts from that value.
    if (m != d)
        store->setValue(kMonitor, m);
    else
        store->remove(kMonitor);
    const bool maximized = window->isMaximized();
    store->setValue(kMaximized, maximized ? 1 : 0);
    if (const auto* form = qobject_cast<const TNorvaleForm*>(window))
        store->setValue(kSpecialMaximized, form->specialMaximized_ ? 1 : 0);
    // A maximized window keeps the place and size it had last time it was saved while not
    // maximized.
    if (!maximized) {
        const bool topLevel = window->isWindow();
        const QRect mon = monitors.bounds(m);
        store->setValue(kLeft, outer.left() - (topLevel ? mon.left() : 0));
        store->setValue(kTop, outer.top() - (topLevel ? mon.top() : 0));
        if (sizeable(window)) {
            store->setValue(kClientWidth, window->width());
            store->setValue(kClientHeight, window->height());
        }
    }
    store->endGroup();
    store->endGroup();
    store->sync();
}

void TNorvaleForm::DoCreate() {
    // A window centred on the screen has that place as its designed one, before any stored place.
    if (Position == TPosition::ScreenCenter) {
        const QRect mon = TMonitors::current().bounds(0);
        move(mon.left() + (mon.width() - width()) / 2, mon.top() + (mon.height() - height()) / 2);
    }
    LoadPlacement(this);
    // Still ScreenCenter means no stored place was applied: the window is centred again using its
    // outer size, and the place is replayed on show.
    if (Position == TPosition::ScreenCenter) {
        const QRect mon = TMonitors::current().bounds(0);
        const QRect r = outerBounds();
        move(mon.left() + (mon.width() - r.width()) / 2, mon.top() + (mon.height() - r.height()) / 2);
        pendingPos_ = pos();
        hasPendingPos_ = true;
    }
    // FormCreate runs last, after the place is settled.
    FormCreate();
}

void TNorvaleForm::maximizeCommand() {
    if (specialMaximized_) {
        // The flag goes first so that the restore is not held back.
        specialMaximized_ = false;
        setOuterBounds(normalBounds_);
        return;
    }
    const TMonitors& monitors = TMonitors::current();
    const QRect r = outerBounds();
    // The bottom-right corner used here is exclusive, and each corner picks its nearest monitor.
    const int m1 = monitors.nearest(r.topLeft());
    const int m2 = monitors.nearest(QPoint(r.left() + r.width(), r.top() + r.height()));
    if (m1 == m2) {
        // Both corners on one monitor give the ordinary maximize. applyingState_ stops changeEvent
        // from turning it back into this command.
        applyingState_ = true;
        setWindowState(windowState() | Qt::WindowMaximized);
        applyingState_ = false;
        return;
    }
    normalBounds_ = r;
    stretchedBounds_ = specialMaximizeBounds(monitors.workArea(m1), monitors.workArea(m2));
    applyingState_ = true;
    setWindowState(windowState() & ~Qt::WindowMaximized);
    applyingState_ = false;
    setOuterBounds(stretchedBounds_);
    // The flag is set only after the bounds are applied, so holdStretchedBounds leaves alone any
    // move or resize handled before that.
    specialMaximized_ = true;
}

void TNorvaleForm::minimizeCommand() {
    // A modal window disables the others; the application as a whole goes to the task bar.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (!w->isVisible())
            continue;
        if (w != this)
            w->setEnabled(true);
        // This window is minimized as well, and every other visible top-level window is enabled
        // again first.
        w->showMinimized();
    }
}

void TNorvaleForm::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // State changes made by this class's own code are skipped through applyingState_.
    if (e->type() != QEvent::WindowStateChange || applyingState_)
        return;
    const auto old = static_cast<QWindowStateChangeEvent*>(e)->oldState();
    const auto now = windowState();
    // A specially maximized window does not carry the maximized flag. A maximize request on it
    // therefore reaches maximizeCommand, which restores it.
    if (now.testFlag(Qt::WindowMaximized) && !old.testFlag(Qt::WindowMaximized)) {
        // The window manager's maximize becomes the two-monitor aware command.
        applyingState_ = true;
        setWindowState(now & ~Qt::WindowMaximized);
        applyingState_ = false;
        maximizeCommand();
    } else if (now.testFlag(Qt::WindowMinimized) && !old.testFlag(Qt::WindowMinimized)) {
        applyingState_ = true;
        minimizeCommand();
        applyingState_ = false;
    }
}

void TNorvaleForm::holdStretchedBounds() {
    // holding_ keeps this call's own move and resize from re-entering. Bounds that already match
    // are left alone.
    if (!specialMaximized_ || holding_ || !isVisible() || outerBounds() == stretchedBounds_)
        return;
    holding_ = true;
    setOuterBounds(stretchedBounds_);
    holding_ = false;
}

void TNorvaleForm::moveEvent(QMoveEvent* e) {
    QDialog::moveEvent(e);
    holdStretchedBounds();
}

void TNorvaleForm::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    holdStretchedBounds();
}

void TNorvaleForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The frame's size is known only once shown: the place set before is applied again with it,
    // or the window would creep by the frame's thickness from one run to the next.
    if (hasPendingPos_) {
        hasPendingPos_ = false;
        // holding_ keeps the stretch from being forced back while the stored place is replayed.
        holding_ = true;
        move(pendingPos_);
        holding_ = false;
        // The client size was restored: the stretched outer bounds are the ones it now has, and
        // the normal bounds taken before the frame existed get its size.
        if (specialMaximized_) {
            stretchedBounds_ = outerBounds();
            // For example, a frame of 10 by 30 turns stored normal bounds of 400 by 300 into 410
            // by 330.
            normalBounds_.setSize(normalBounds_.size() + (frameGeometry().size() - size()));
        }
    }
    if (pendingOuterSize_.isValid())
        waitForFrame(40);
}

bool TNorvaleForm::applyPendingOuterSize(bool frameOrNot) {
    if (!pendingOuterSize_.isValid())
        return true;
    // QSize::isEmpty is true when either side is zero or less, so a frame with a title bar but no
    // side border also counts as not yet there.
    const QSize frame = frameGeometry().size() - size();
    // Returning false asks for another try. With frameOrNot true, the size is applied whatever the
    // frame is.
    if (frame.isEmpty() && !frameOrNot)
        return false;
    // The outer size taken from the older layout becomes a client size, and the store is rewritten
    // in the client form that LoadPlacement reads first.
    resize(pendingOuterSize_ - frame);
    pendingOuterSize_ = QSize();
    auto store = openStore();
    if (!store->isWritable())
        return true;
    store->beginGroup(applicationKeyName());
    store->beginGroup(objectName());
    store->setValue(kClientWidth, width());
    store->setValue(kClientHeight, height());
    store->remove(kWidth);
    store->remove(kHeight);
    store->endGroup();
    store->endGroup();
    store->sync();
    return true;
}

void TNorvaleForm::waitForFrame(int triesLeft) {
    // The window manager frames a window some time after it is mapped, and Qt reports no event
    // for it: look again a few times, then take the window as unframed.
    if (applyPendingOuterSize(triesLeft == 0))
        return;
    // The tries are 25 ms apart, so a count of 40 waits about one second. The last call, with a
    // count of 0, applies the size anyway.
    QTimer::singleShot(25, this, [this, triesLeft] { waitForFrame(triesLeft - 1); });
}

void TNorvaleForm::closeEvent(QCloseEvent* e) {
    // With FreeOnClose the window is deleted after the close, and its destructor saves its place.
    if (FreeOnClose)
        setAttribute(Qt::WA_DeleteOnClose);
    FormClose();
    QDialog::closeEvent(e);
}
