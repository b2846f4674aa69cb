#include "runtime/ui/control.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <cmath>

#include "runtime/ui/window.h"

namespace rt::ui {

namespace {
// Layout units were designed at 96 dpi; larger screens scale them.
double DpiScale() {
    QScreen* s = QGuiApplication::primaryScreen();
    double dpi = s ? s->logicalDotsPerInchX() : 96.0;
    return dpi > 0 ? dpi / 96.0 : 1.0;
}
}  // namespace

int UnitsToPixelsX(int units) {
    return static_cast<int>(std::lround(units * 7.0 / 32.0 * DpiScale()));
}
int UnitsToPixelsY(int units) {
    return static_cast<int>(std::lround(units / 4.0 * DpiScale()));
}
int PixelsToUnitsX(int pixels) {
    return static_cast<int>(std::lround(pixels * 32.0 / 7.0 / DpiScale()));
}
int PixelsToUnitsY(int pixels) {
    return static_cast<int>(std::lround(pixels * 4.0 / DpiScale()));
}

namespace {
// Moves `bar` the least that shows the stretch from `first` to `last` in a view `room` long.
void ScrollTo(QScrollBar& bar, int first, int last, int room) {
    if (last - first + 1 > room || first < bar.value())
        bar.setValue(first);
    else if (last >= bar.value() + room)
        bar.setValue(last - room + 1);
}
}  // namespace

void ScrollIntoView(QScrollArea& area, const QWidget& child, int margin) {
    const QWidget* surface = area.widget();
    if (surface == nullptr || !surface->isAncestorOf(&child)) return;
    const auto onSurface = [surface](const QWidget& w, const QRect& r) {
        return QRect(w.mapTo(surface, r.topLeft()), r.size());
    };
    QRect r = onSurface(child, child.rect());
    // A field is read with its label: without it, the field's place on the form says nothing.
    for (const QLabel* label : child.parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == &child && label->isVisible()) r |= onSurface(*label, label->rect());
    // Of a list larger than the area, the cell the user is in.
    const QSize room = area.viewport()->size();
    if (const auto* list = qobject_cast<const QAbstractItemView*>(&child);
        list != nullptr && (r.width() > room.width() || r.height() > room.height())) {
        const QRect cell = list->visualRect(list->currentIndex()) & list->viewport()->rect();
        if (!cell.isEmpty()) r = onSurface(*list->viewport(), cell);
    }
    r.adjust(-margin, -margin, margin, margin);
    ScrollTo(*area.horizontalScrollBar(), r.left(), r.right(), room.width());
    ScrollTo(*area.verticalScrollBar(), r.top(), r.bottom(), room.height());
}

Control::Control(Window& parent, std::string name) : parent_(&parent), name_(std::move(name)) {}

Control::~Control() {
    // The widget belongs to the window's canvas; deleting it here keeps destroy order explicit.
    delete widget_;
}

void Control::Attach(QWidget* widget) {
    widget_ = widget;
    widget_->setParent(parent_->Canvas());
    widget_->setObjectName(QString::fromStdString(name_));
    ApplyGeometry();
    widget_->setVisible(visible_);
    widget_->setEnabled(enabled_);
}

void Control::ApplyGeometry() {
    if (!widget_) return;
    widget_->setGeometry(UnitsToPixelsX(x_), UnitsToPixelsY(y_), UnitsToPixelsX(width_),
                         UnitsToPixelsY(height_));
    OnGeometryChanged();
    // A control placed past the window's visible area is still within the scrolling's reach.
    parent_->FitCanvas();
}

void Control::SetX(int x) {
    Move(x, y_);
}
void Control::SetY(int y) {
    Move(x_, y);
}
void Control::SetWidth(int w) {
    Resize(w, height_);
}
void Control::SetHeight(int h) {
    Resize(width_, h);
}

void Control::Move(int x, int y) {
    x_ = x;
    y_ = y;
    ApplyGeometry();
}

void Control::Resize(int w, int h) {
    width_ = w;
    height_ = h;
    ApplyGeometry();
}

void Control::Place(int x, int y, int w, int h) {
    x_ = x;
    y_ = y;
    width_ = w;
    height_ = h;
    ApplyGeometry();
}

void Control::Show() {
    visible_ = true;
    if (widget_) {
        widget_->setVisible(true);
        widget_->raise();  // what is shown last lies on top
    }
}

void Control::Repaint() {
    if (widget_ && widget_->isVisible()) widget_->repaint();
}

void Control::Hide() {
    visible_ = false;
    if (widget_) widget_->setVisible(false);
}

void Control::SetEnabled(bool on) {
    enabled_ = on;
    // Disabled under the keyboard, a control lets go of it here; the toolkit would hand it on by
    // itself, to the window's first control while the window is not active (a box has just
    // closed), where the program would not look for it.
    if (!on && HasFocus()) widget_->window()->focusWidget()->clearFocus();
    if (widget_) widget_->setEnabled(on);
    OnEnabledChanged();
}

int Control::SetFocus() {
    if (!widget_ || !enabled_) return -1;
    widget_->setFocus(Qt::OtherFocusReason);
    return 1;
}

bool Control::HasFocus() const {
    const QWidget* focus = widget_ ? widget_->window()->focusWidget() : nullptr;
    return focus != nullptr && (focus == widget_ || widget_->isAncestorOf(focus));
}

void Control::BringToTop() {
    if (widget_) widget_->raise();
}

}  // namespace rt::ui
