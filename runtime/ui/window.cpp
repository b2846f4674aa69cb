#include "runtime/ui/window.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QToolBar>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <type_traits>
#include <vector>

#include "runtime/datawindow/dwdef.h"
#include "runtime/ui/accessible.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/datawindow_control.h"
#include "runtime/ui/menu.h"

namespace rt::ui {

namespace {

// Routes the window system's close request (close box, system menu, Alt+F4) through closequery.
template <class Base>
class Closable : public Base {
  public:
    explicit Closable(Window* owner) : owner_(owner) {}
    bool programmatic = false;

  protected:
    void closeEvent(QCloseEvent* e) override {
        if (programmatic || !owner_->IsOpen()) {
            e->accept();
            return;
        }
        // Inside this event the window's own close does nothing: when closequery allows, the
        // event closes it.
        e->setAccepted(owner_->DoClose() == 1);
    }

    // Escape in a dialog or a tool window (a picker) asks to close like the close box does, so
    // closequery and destroy run.
    void keyPressEvent(QKeyEvent* e) override {
        if (std::is_base_of_v<QDialog, Base> || owner_->Type() == WindowType::Main) {
            if (e->key() == Qt::Key_Escape) {
                if (!programmatic && owner_->IsOpen()) owner_->DoClose();
                e->accept();
                return;
            }
        }
        Base::keyPressEvent(e);
    }

  private:
    Window* owner_;
};

// Reports the resizing of a frame's visible client area.
class ResizeWatch : public QObject {
  public:
    ResizeWatch(QWidget* watched, std::function<void()> resized)
        : QObject(watched), resized_(std::move(resized)) {
        watched->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) resized_();
        return false;
    }

  private:
    std::function<void()> resized_;
};

// Room kept round a control scrolled into sight: the frame that a field draws round itself while
// it has the focus shows too.
constexpr int kFocusMargin = 4;

// Wherever the focus goes inside `area` (Tab, an arrow key, a command), the area scrolls so that
// the whole control that has it is in sight, at any scale: without a mouse, a control that the
// area hides could be neither seen nor reached.
void FollowFocus(QScrollArea* area) {
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        if (now != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(now))
            ScrollIntoView(*area, *now, kFocusMargin);
    });
}

// What a window system's frame adds round a window at most, its title bar and borders: the
// part of the screen that a window's own area may take is smaller by that.
constexpr QSize kFrameAllowance(16, 48);
// The least that a control cut back to a window fitted to the screen keeps of its width and height.
constexpr int kLeastCut = 40;

QRect ScreenArea(const QWidget* top) {
    const QScreen* s = top->screen() != nullptr ? top->screen() : QGuiApplication::primaryScreen();
    return s != nullptr ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Room kept round the row of buttons at the foot of a window whose surface scrolls.
constexpr int kFootMargin = 8;

// The row of buttons at the foot of a window: the buttons level with the lowest one.
std::vector<QWidget*> FootRow(const std::vector<std::unique_ptr<Control>>& controls) {
    std::vector<QWidget*> buttons;
    for (const auto& c : controls)
        if (dynamic_cast<CommandButton*>(c.get()) != nullptr && c->Visible() && c->Widget() != nullptr)
            buttons.push_back(c->Widget());
    const auto lowest = std::max_element(buttons.begin(), buttons.end(), [](QWidget* a, QWidget* b) {
        return a->geometry().top() < b->geometry().top();
    });
    if (lowest == buttons.end()) return {};
    const int top = (*lowest)->geometry().top();
    std::erase_if(buttons, [top](QWidget* b) { return b->geometry().bottom() < top; });
    std::sort(buttons.begin(), buttons.end(),
              [](QWidget* a, QWidget* b) { return a->geometry().left() < b->geometry().left(); });
    return buttons;
}

// Lays `row` out across `width`: where it stood if it fits, otherwise from the left, the gaps between
// its buttons closed up as far as it takes. `top` is where the row's highest button stood.
void PlaceRow(const std::vector<QWidget*>& row, int width, int top) {
    const int left = row.front()->x();
    const int span = row.back()->geometry().right() + 1 - left;
    int gaps = span;
    for (const QWidget* b : row) gaps -= b->width();
    const bool fits = left + span <= width - kFootMargin;
    const int room = std::clamp(width - 2 * kFootMargin - (span - gaps), 0, std::max(0, gaps));
    int x = fits ? left : kFootMargin;
    int designedEnd = left;  // where the button before ended, as designed
    for (QWidget* b : row) {
        const int gap = b->x() - designedEnd;
        designedEnd = b->geometry().right() + 1;
        x += fits || gaps <= 0 ? gap : gap * room / gaps;
        b->move(x, b->y() - top + kFootMargin);
        x += b->width();
    }
}

}  // namespace

struct Window::Impl {
    std::unique_ptr<QWidget> top;
    QMainWindow* frame = nullptr;
    QDialog* dialog = nullptr;
    QWidget* canvas = nullptr;
    QLabel* microHelp = nullptr;
    QLabel* statusField = nullptr;
    // The strip under a surface that scrolls, holding the buttons at the window's foot.
    QPointer<QWidget> foot;
    std::string title;
    int width = 0, height = 0;
    bool resizable = true;
    bool placed = false;
    int x = 0, y = 0;
    WindowState state = WindowState::Normal;
    std::string microHelpText;
    // The control that had the cursor when the micro-help was set, and whether it has been left.
    QPointer<QWidget> hintOwner;
    bool hintLeft = false;

    // What the line shows for the micro-help: the idle word in the desktop's language.
    QString Shown() const {
        if (hintLeft || microHelpText == "Ready") return QStringLiteral("就绪");
        return QString::fromStdString(microHelpText);
    }
    // The control of the canvas that holds the cursor, if one does.
    QWidget* ControlWithFocus() const {
        QWidget* w = QApplication::focusWidget();
        while (w != nullptr && w->parentWidget() != canvas) w = w->isWindow() ? nullptr : w->parentWidget();
        return w;
    }
};

Window::Window(std::string name, WindowType type)
    : name_(std::move(name)), type_(type), d_(std::make_unique<Impl>()) {
    switch (type) {
        case WindowType::Frame: {
            auto frame = std::make_unique<Closable<QMainWindow>>(this);
            d_->frame = frame.get();
            // The controls keep their designed places: on a screen smaller than the design the
            // client area scrolls, so that nothing of the layout is out of reach.
            auto* area = new QScrollArea(frame.get());
            area->setFrameShape(QFrame::NoFrame);
            area->setWidgetResizable(false);
            // The area itself is no stop for Tab: a screen reader would find a nameless control.
            area->setFocusPolicy(Qt::NoFocus);
            d_->canvas = new QWidget;
            area->setWidget(d_->canvas);
            frame->setCentralWidget(area);
            new ResizeWatch(area->viewport(), [this] { FitCanvas(); });
            FollowFocus(area);
            d_->microHelp = new QLabel(frame.get());
            SetSpokenNotice(d_->microHelp);
            frame->statusBar()->addWidget(d_->microHelp, 1);
            // A field's hint goes when the cursor leaves the field for another control of the
            // frame; a box or a menu that takes the keys for a while leaves it where it is.
            QObject::connect(qApp, &QApplication::focusChanged, d_->microHelp,
                             [this](QWidget*, QWidget* now) {
                                 if (d_->hintOwner == nullptr || now == nullptr || now->window() != d_->frame)
                                     return;
                                 if (d_->hintOwner->isAncestorOf(now) || d_->hintOwner == now) return;
                                 d_->hintOwner = nullptr;
                                 d_->hintLeft = true;
                                 EndMenuHelp();
                             });
            d_->statusField = new QLabel(frame.get());
            frame->statusBar()->addPermanentWidget(d_->statusField);
            d_->top = std::move(frame);
            break;
        }
        case WindowType::Popup: {
            auto w = std::make_unique<Closable<QWidget>>(this);
            w->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
            d_->canvas = w.get();
            d_->top = std::move(w);
            break;
        }
        case WindowType::Main: {
            auto w = std::make_unique<Closable<QWidget>>(this);
            // A window of its own beside the frame: read as a dialog, its opening is said.
            SetSpokenDialog(w.get());
            d_->canvas = w.get();
            d_->top = std::move(w);
            break;
        }
        case WindowType::Response: {
            auto w = std::make_unique<Closable<QDialog>>(this);
            w->setModal(true);
            w->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
            d_->dialog = w.get();
            d_->canvas = w.get();
            d_->top = std::move(w);
            break;
        }
    }
    d_->canvas->setAutoFillBackground(true);
    d_->top->setObjectName(QString::fromStdString(name_));
    ShowFocusAlways();
}

Window::~Window() {
    // The line outlives the parts of the window its watch reads.
    if (d_->microHelp != nullptr) QObject::disconnect(qApp, nullptr, d_->microHelp, nullptr);
    // Controls hold widgets that live on the canvas: they go before the window's own widgets.
    menu_.reset();
    controls_.clear();
}

std::vector<Control*> Window::ControlList() const {
    std::vector<Control*> out;
    out.reserve(controls_.size());
    for (const auto& c : controls_) out.push_back(c.get());
    return out;
}

Control* Window::FindControl(std::string_view name) const {
    for (const auto& c : controls_)
        if (rt::SameName(c->Name(), name)) return c.get();
    return nullptr;
}

void Window::DestroyControls() {
    // In creation order, as the window made them.
    for (auto& c : controls_) c.reset();
    controls_.clear();
}

void Window::SetSpokenTitle(std::string_view title) {
    SetSpokenName(d_->top.get(), title);
}

void Window::SetTitle(std::string_view title) {
    d_->title = std::string(title);
    d_->top->setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

std::string Window::Title() const {
    return d_->title;
}

void Window::SetSize(int widthUnits, int heightUnits) {
    d_->width = widthUnits;
    d_->height = heightUnits;
    const QSize pixels(UnitsToPixelsX(widthUnits), UnitsToPixelsY(heightUnits));
    if (d_->resizable)
        d_->top->resize(pixels);
    else
        d_->top->setFixedSize(pixels);
}

void Window::SetPosition(int xUnits, int yUnits) {
    d_->placed = true;
    d_->x = xUnits;
    d_->y = yUnits;
    if (d_->top->isVisible()) d_->top->move(UnitsToPixelsX(xUnits), UnitsToPixelsY(yUnits));
}

void Window::SetTitleButtons(bool minimize, bool maximize) {
    Qt::WindowFlags f = d_->top->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    f.setFlag(Qt::WindowMinimizeButtonHint, minimize);
    f.setFlag(Qt::WindowMaximizeButtonHint, maximize);
    d_->top->setWindowFlags(f);
}

void Window::SetResizable(bool on) {
    d_->resizable = on;
    if (on) {
        d_->top->setMinimumSize(0, 0);
        d_->top->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        d_->top->setFixedSize(d_->top->size());
    }
}

void Window::SetBackground(Rgb c) {
    QPalette p = d_->canvas->palette();
    p.setColor(QPalette::Window, QColor(c.r, c.g, c.b));
    d_->canvas->setPalette(p);
}

void Window::SetWindowState(WindowState s) {
    d_->state = s;
    if (!d_->top->isVisible()) return;
    switch (s) {
        case WindowState::Maximized:
            d_->top->showMaximized();
            break;
        case WindowState::Minimized:
            d_->top->showMinimized();
            break;
        case WindowState::Normal:
            d_->top->showNormal();
            break;
    }
}

bool Window::Visible() const {
    return d_->top->isVisible();
}

void Window::BringToFront() {
    if (!open_) return;
    d_->top->raise();
    d_->top->activateWindow();
}

void Window::SetMicroHelp(std::string_view text) {
    d_->microHelpText = std::string(text);
    d_->hintOwner = d_->ControlWithFocus();
    d_->hintLeft = false;
    if (d_->microHelp == nullptr) return;
    const QString shown = d_->Shown();
    // The user hears what the line now says, as someone looking at it sees it change; a field's
    // hint is heard with the field already, as its description.
    const QWidget* focus = QApplication::focusWidget();
    const bool news = shown != d_->microHelp->text() && text != "Ready" && !text.empty() &&
                      (focus == nullptr || focus->accessibleDescription() != shown);
    d_->microHelp->setText(shown);
    if (news) Announce(d_->microHelp);
}

std::string Window::MicroHelp() const {
    return d_->microHelpText;
}

void Window::ShowMenuHelp(std::string_view text) {
    if (d_->microHelp)
        d_->microHelp->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void Window::EndMenuHelp() {
    if (d_->microHelp) d_->microHelp->setText(d_->Shown());
}

std::string Window::StatusLine() const {
    return d_->microHelp ? d_->microHelp->text().toStdString() : std::string();
}

void Window::SetStatusField(std::string_view text) {
    if (d_->statusField)
        d_->statusField->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool Window::HoldsFocus() const {
    const QWidget* focus = d_->top->focusWidget();
    return focus != nullptr &&
           (d_->canvas->isAncestorOf(focus) || (d_->foot && d_->foot->isAncestorOf(focus))) &&
           focus->isVisible() && focus->isEnabled() && focus->focusPolicy() != Qt::NoFocus;
}

std::string Window::StatusField() const {
    return d_->statusField ? d_->statusField->text().toStdString() : std::string();
}

void Window::SetMenu(std::unique_ptr<Menu> menu) {
    menu_ = std::move(menu);
    if (menu_) menu_->AttachTo(*this);
}

void Window::DestroyMenu() {
    if (d_->frame) {
        d_->frame->setMenuBar(nullptr);
        for (QToolBar* tb : d_->frame->findChildren<QToolBar*>()) delete tb;
    }
    menu_.reset();
}

void Window::FitCanvas() {
    auto* area = d_->frame != nullptr ? qobject_cast<QScrollArea*>(d_->frame->centralWidget()) : nullptr;
    if (area == nullptr) return;
    QSize needed = area->viewport()->size();
    for (const auto& c : controls_) {
        // The backdrop covers whatever the area is; it sets no size of its own.
        if (c == nullptr || dynamic_cast<MdiClient*>(c.get()) != nullptr || c->Widget() == nullptr) continue;
        const QRect r = c->Widget()->geometry();
        needed = needed.expandedTo(QSize(r.right() + 1, r.bottom() + 1));
    }
    if (d_->canvas->size() != needed) d_->canvas->resize(needed);
}

void Window::FitToScreen(const QSize& room) {
    QWidget* top = d_->top.get();
    const QSize designed = top->size();
    const QSize fitted = designed.boundedTo(room);
    if (fitted == designed) return;
    if (d_->resizable)
        top->resize(fitted);
    else
        top->setFixedSize(fitted);
    // A frame's surface scrolls. On a window that is its own surface, a control that scrolls what
    // it holds (a tree, a list) is cut back to end as far from the new edge as it ended from the
    // designed one, and shows all it holds still.
    if (d_->frame != nullptr) return;
    for (const auto& c : controls_) {
        auto* scrolls = c != nullptr ? qobject_cast<QAbstractScrollArea*>(c->Widget()) : nullptr;
        if (scrolls == nullptr) continue;
        const QRect r = scrolls->geometry();
        const int right = std::min(r.right(), fitted.width() - (designed.width() - r.right()));
        const int bottom = std::min(r.bottom(), fitted.height() - (designed.height() - r.bottom()));
        scrolls->resize(std::max(kLeastCut, right - r.left() + 1), std::max(kLeastCut, bottom - r.top() + 1));
    }
    if (type_ == WindowType::Response || type_ == WindowType::Main) ScrollBody(designed, room);
}

void Window::ScrollBody(const QSize& designed, const QSize& room) {
    QWidget* top = d_->top.get();
    const QRect shown = top->rect();
    const bool past = std::any_of(controls_.begin(), controls_.end(), [&shown](const auto& c) {
        return c != nullptr && c->Visible() && c->Widget() != nullptr && !c->Widget()->geometry().isEmpty() &&
               !shown.contains(c->Widget()->geometry());
    });
    if (!past) return;
    // The controls move onto a surface of the window's designed size, in an area that scrolls: every
    // one of them within reach, and Tab scrolls to the one it reaches. The window's own background
    // goes with them.
    auto* body = new QWidget;
    body->setPalette(top->palette());
    body->setAutoFillBackground(true);
    body->resize(designed);
    const std::vector<QWidget*> row = FootRow(controls_);
    for (QWidget* w : top->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isWindow() || std::find(row.begin(), row.end(), w) != row.end()) continue;
        const bool hidden = w->isHidden();
        w->setParent(body);
        w->setVisible(!hidden);
    }
    auto* area = new QScrollArea(top);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);  // no stop for Tab: a reader would find a nameless control
    area->setWidget(body);
    FollowFocus(area);
    d_->canvas = body;
    // The buttons at the foot stand on a strip of their own under the area, always in sight.
    QWidget* foot = nullptr;
    if (!row.empty()) {
        int rowTop = row.front()->y(), rowBottom = row.front()->geometry().bottom();
        for (QWidget* b : row) {
            rowTop = std::min(rowTop, b->y());
            rowBottom = std::max(rowBottom, b->geometry().bottom());
        }
        foot = new QWidget(top);
        foot->setPalette(top->palette());
        foot->setAutoFillBackground(true);
        foot->resize(shown.width(), rowBottom - rowTop + 1 + 2 * kFootMargin);
        for (QWidget* b : row) {
            const bool hidden = b->isHidden();
            b->setParent(foot);
            b->setVisible(!hidden);
        }
        PlaceRow(row, shown.width(), rowTop);
        d_->foot = foot;
    }
    const auto place = [top, area, foot] {
        const int footHeight = foot != nullptr ? foot->height() : 0;
        area->setGeometry(0, 0, top->width(), top->height() - footHeight);
        if (foot != nullptr) foot->setGeometry(0, top->height() - footHeight, top->width(), footHeight);
    };
    place();
    new ResizeWatch(top, place);
    // A surface as wide as the window scrolls only down: the window takes the scroll bar beside
    // it where the screen has room, rather than hide a strip of it behind a second bar.
    if (designed.width() <= top->width()) {
        const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
        const QSize wider(std::min(designed.width() + bar + 2 * area->frameWidth(), room.width()),
                          top->height());
        if (d_->resizable)
            top->resize(wider);
        else
            top->setFixedSize(wider);
    }
}

void Window::ApplyTabOrder() {
    std::vector<Control*> ordered;
    for (const auto& c : controls_)
        if (c != nullptr && c->TabOrder() > 0 && c->Widget() != nullptr) ordered.push_back(c.get());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Control* a, const Control* b) { return a->TabOrder() < b->TabOrder(); });
    // The toolkit chains widgets that take the focus; a control's own widgets stay together, in
    // their order.
    QWidget* last = nullptr;
    for (Control* c : ordered) {
        QList<QWidget*> own{c->Widget()};
        own += c->Widget()->findChildren<QWidget*>();
        QList<QWidget*> chain;
        QWidget* w = c->Widget();
        do {
            if (own.contains(w)) chain.push_back(w);
            w = w->nextInFocusChain();
        } while (w != nullptr && w != c->Widget());
        for (QWidget* next : chain) {
            if (next->focusPolicy() == Qt::NoFocus) continue;
            if (last != nullptr) QWidget::setTabOrder(last, next);
            last = next;
        }
    }
}

QWidget* Window::Canvas() const {
    return d_->canvas;
}
QWidget* Window::TopWidget() const {
    return d_->top.get();
}
QMainWindow* Window::Frame() const {
    return d_->frame;
}

QRect WindowRoom(const QWidget& window) {
    const QRect screen = ScreenArea(&window);
    return {screen.topLeft(), screen.size() - kFrameAllowance};
}

int Window::DoOpen() {
    if (open_) return -1;
    // From the first window on (the splash, while the first connection is made), a wait for the
    // database is shown as every command's is.
    InstallUserFeedback();
    create();
    ApplyTabOrder();
    open_ = true;
    QWidget* top = d_->top.get();
    const QRect screen = ScreenArea(top);
    FitToScreen(WindowRoom(*top).size());
    FitCanvas();
    if (d_->state == WindowState::Maximized) {
        top->showMaximized();
    } else {
        // Centred on the screen, unless the window has a place of its own; whole on it either way.
        QPoint at = screen.center() - QPoint(top->width() / 2, top->height() / 2);
        if (d_->placed) at = QPoint(UnitsToPixelsX(d_->x), UnitsToPixelsY(d_->y));
        const QPoint last(screen.right() + 1 - kFrameAllowance.width() - top->width(),
                          screen.bottom() + 1 - kFrameAllowance.height() - top->height());
        top->move(std::clamp(at.x(), screen.left(), std::max(screen.left(), last.x())),
                  std::clamp(at.y(), screen.top(), std::max(screen.top(), last.y())));
        if (!d_->dialog) top->show();
    }
    // A pop-up (the splash) is shown while the program works on: paint it now, not after. The
    // window system shows it a moment after it is asked to; until then nothing can be painted.
    if (type_ == WindowType::Popup) {
        QElapsedTimer shown;
        shown.start();
        constexpr qint64 kShownWithinMs = 1000;
        while (top->windowHandle() != nullptr && !top->windowHandle()->isExposed() &&
               shown.elapsed() < kShownWithinMs) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QThread::msleep(5);
        }
        top->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    open();
    return 1;
}

int Window::DoClose() {
    if (!open_) return -1;
    if (closequery() != 0) return 0;
    open_ = false;
    destroy();
    if (auto* c = dynamic_cast<Closable<QMainWindow>*>(d_->top.get())) c->programmatic = true;
    if (auto* c = dynamic_cast<Closable<QWidget>*>(d_->top.get())) c->programmatic = true;
    if (auto* c = dynamic_cast<Closable<QDialog>*>(d_->top.get())) c->programmatic = true;
    if (d_->dialog) d_->dialog->done(0);
    d_->top->close();
    return 1;
}

int Open(Window& w) {
    return w.DoOpen();
}
int Close(Window& w) {
    return w.DoClose();
}

int OpenModal(Window& w, Window* parent) {
    auto* dialog = qobject_cast<QDialog*>(w.TopWidget());
    if (parent && dialog) dialog->setParent(parent->TopWidget(), dialog->windowFlags());
    if (w.DoOpen() != 1) return -1;
    if (dialog && w.IsOpen()) dialog->exec();
    return 1;
}

void Sleep(int seconds) {
    QElapsedTimer t;
    t.start();
    const qint64 until = static_cast<qint64>(seconds) * 1000;
    while (t.elapsed() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

}  // namespace rt::ui
