/*
 * Shows a DataWindow in freeform style, one record at a time, and passes the user's actions on to
 * the engine. Build places a label, line, editor or computed label for each item of the definition
 * on one canvas inside a scroll area, converting layout units to pixels band by band. The view
 * holds no data: RefreshAll and RefreshField read the engine, and OnChange calls them as the
 * engine reports each change. Keys, clicks and focus changes reach each editor's event filter,
 * which moves the engine's row and column, pushes edit text and asks for it to be accepted. Any
 * engine call may run script that rebuilds the control and detaches this view, so Detached() is
 * checked again after each one.
 */
#include "runtime/ui/datawindow_form.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <utility>

#include "runtime/ui/control.h"
#include "runtime/ui/datawindow_control.h"

namespace rt::ui::dwview {

namespace {

// Layout units become a pixel rectangle; width and height never drop below one pixel, so an item
// sized zero still gets a geometry.
QRect Place(int x, int y, int w, int h) {
    return QRect(UnitsToPixelsX(x), UnitsToPixelsY(y), std::max(1, UnitsToPixelsX(w)),
                 std::max(1, UnitsToPixelsY(h)));
}

// Where a band starts, in layout units from the top of the form.
int BandTop(const DataWindowDef& def, Band band) {
    // The bands stack in this order, each starting where the ones above it end: with a header of
    // 100 units and a detail of 80, the summary starts at 180.
    switch (band) {
        case Band::Header:
            return 0;
        case Band::Detail:
            return def.headerHeight;
        case Band::Summary:
            return def.headerHeight + def.detailHeight;
        case Band::Footer:
            return def.headerHeight + def.detailHeight + def.summaryHeight;
    }
    // Reached only for a band value outside the four cases.
    return 0;
}

}  // namespace

// ---- canvas -------------------------------------------------------------------------------------

FormCanvas::FormCanvas(QWidget* parent) : QWidget(parent) {}

// Replaces both lists; the record lines belong to the detail band and are drawn only while a row
// is shown.
void FormCanvas::SetLines(std::vector<QLine> fixed, std::vector<QLine> record, QColor color) {
    fixed_ = std::move(fixed);
    record_ = std::move(record);
    color_ = color;
    update();
}

// Repaints only when the state really changes; RefreshAll calls this on every change.
void FormCanvas::ShowRecord(bool on) {
    if (showRecord_ == on) return;
    showRecord_ = on;
    update();
}

// An empty rectangle means no frame; FocusOut sets one, FocusIn sets the editor's geometry.
void FormCanvas::SetFocusFrame(QRect around) {
    if (focusFrame_ == around) return;
    focusFrame_ = around;
    update();
}

// The focus frame is drawn first, so the lines are painted over it where they cross.
void FormCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!focusFrame_.isEmpty()) {
        // Two pixels in the highlight colour in the margin round the field: an editor without a
        // frame of its own (a display-only field has no cursor either) shows where the user is.
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // Moved out one pixel on each side, so the two-pixel line falls in the margin and not over
        // the editor.
        p.drawRect(focusFrame_.adjusted(-1, -1, 1, 1));
    }
    p.setPen(QPen(color_, 1));
    for (const QLine& l : fixed_) p.drawLine(l);
    if (showRecord_) {
        for (const QLine& l : record_) p.drawLine(l);
    }
}

// ---- form ---------------------------------------------------------------------------------------

FormView::FormView(DataWindowControl& dw, QWidget* parent) : QScrollArea(parent), ViewBase(dw) {
    // Both bars stay off until SetVScrollBar turns the vertical one on; the form never scrolls
    // sideways by bar.
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area itself never takes the focus; only the field editors do.
    setFocusPolicy(Qt::NoFocus);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    // Build must come first: RefreshAll and ApplyEnabled walk the fields and canvas it makes.
    Build();
    RefreshAll();
    ApplyEnabled();
}

// A multi-line box gets its mouse events on its viewport, so the filter goes there too; FieldOf
// maps the viewport back to its field.
void FormView::Watch(QWidget* w) {
    w->installEventFilter(this);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) area->viewport()->installEventFilter(this);
}

// The canvas is made even without a definition, so RefreshAll and the event filter can rely on it.
void FormView::Build() {
    canvas_ = new FormCanvas(this);
    canvas_->setObjectName(QStringLiteral("form"));
    canvas_->setFont(ContentFont());
    QPalette pal = canvas_->palette();
    pal.setColor(QPalette::Window, Qt::white);
    canvas_->setPalette(pal);
    canvas_->setAutoFillBackground(true);
    canvas_->installEventFilter(this);
    setWidget(canvas_);

    const DataWindowDef* def = Engine().Definition();
    if (def == nullptr) return;

    // The detail band's pixel bounds let BackgroundClick tell a click on the record from one on
    // the header or footer.
    detailTop_ = UnitsToPixelsY(BandTop(*def, Band::Detail));
    detailBottom_ = UnitsToPixelsY(BandTop(*def, Band::Summary));
    // Starts at the definition's width and the sum of all band heights; each placed item can only
    // enlarge it.
    Reach reach{def->width, BandTop(*def, Band::Footer) + def->footerHeight};
    PlaceTexts(*def, reach);
    PlaceLines(*def, reach);
    PlaceFields(*def, reach);
    PlaceComputes(*def, reach);
    // The extra pixel keeps a line drawn on the far edge inside the canvas; the scroll area does
    // not resize it, so a larger canvas scrolls.
    canvas_->resize(UnitsToPixelsX(reach.right) + 1, UnitsToPixelsY(reach.bottom) + 1);
    // Connected only after every field is placed, because the connections capture indexes into
    // fields_.
    ConnectFields();
}

QLabel* FormView::MakeLabel(const std::string& text, const QString& name, const QRect& r, Qt::Alignment align,
                            bool bold) {
    // Text wraps only if the rectangle holds two lines of the canvas font: with a line height of
    // 16, a label 30 pixels high stays on one line.
    const int lineHeight = QFontMetrics(canvas_->font()).height();
    auto* l = new QLabel(FromUtf8(text), canvas_);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(align);
    l->setWordWrap(r.height() >= 2 * lineHeight);
    l->setGeometry(r);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

void FormView::PlaceTexts(const DataWindowDef& def, Reach& reach) {
    // Text positions are relative to their band; detail texts are hidden with the record.
    for (const TextDef& t : def.texts) {
        const int top = BandTop(def, t.band) + t.y;
        QLabel* l = MakeLabel(t.text, FromUtf8(t.name), Place(t.x, top, t.width, t.height),
                              AlignmentOf(t.align), t.bold);
        if (t.band == Band::Detail) detailItems_.push_back(l);
        reach.Extend(t.x + t.width, top + t.height);
    }
}

void FormView::PlaceLines(const DataWindowDef& def, Reach& reach) {
    std::vector<QLine> fixed, record;
    // Detail lines go to the record list, drawn only while a row is shown; all others are always
    // drawn.
    for (const LineDef& l : def.lines) {
        const int top = BandTop(def, l.band);
        (l.band == Band::Detail ? record : fixed)
            .emplace_back(UnitsToPixelsX(l.x1), UnitsToPixelsY(top + l.y1), UnitsToPixelsX(l.x2),
                          UnitsToPixelsY(top + l.y2));
        // The larger end of each coordinate is what the line reaches.
        reach.Extend(std::max(l.x1, l.x2), top + std::max(l.y1, l.y2));
    }
    canvas_->SetLines(std::move(fixed), std::move(record), QColor(0, 0, 0));
}

// Each visible column: its label, and its editor in the detail band.
void FormView::PlaceFields(const DataWindowDef& def, Reach& reach) {
    // Column positions are relative to the detail band, so the header height is added to each.
    const int header = def.headerHeight;
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnDef& c = def.columns[i];
        if (!c.visible) continue;
        QLabel* label = nullptr;
        // A label is made only for a non-empty text with a positive size.
        if (!c.label.empty() && c.labelWidth > 0 && c.labelHeight > 0) {
            label = MakeLabel(c.label, FromUtf8(c.name + "_t"),
                              Place(c.labelX, header + c.labelY, c.labelWidth, c.labelHeight),
                              Qt::AlignLeft | Qt::AlignVCenter, false);
            detailItems_.push_back(label);
            reach.Extend(c.labelX + c.labelWidth, header + c.labelY + c.labelHeight);
        }
        Field f;
        // The number counts every column from 1, hidden ones included, so it matches the engine's
        // GetColumn.
        f.number = static_cast<int>(i) + 1;
        f.def = &c;
        f.kind = KindOf(c);
        f.editor = CreateEditor(def, c, f.kind, canvas_);
        // The label beside the field labels it for a screen reader too.
        if (label != nullptr) label->setBuddy(f.editor);
        QRect r = Place(c.x, header + c.y, c.width, c.height);
        // For a rectangle 100 wide and a box 20 wide, centered gives left + 40 and right-aligned
        // gives right - 20; the box is always centered vertically.
        if (f.kind == EditorKind::Check) {
            // Only the box itself takes clicks, placed as the column is aligned.
            const QSize box = f.editor->sizeHint().boundedTo(r.size());
            int x = r.left();
            if (c.align == Align::Center) x = r.left() + (r.width() - box.width()) / 2;
            if (c.align == Align::Right) x = r.right() - box.width();
            r = QRect(QPoint(x, r.top() + (r.height() - box.height()) / 2), box);
        }
        f.editor->setGeometry(r);
        // From here the editor's focus, key and mouse events go through eventFilter.
        Watch(f.editor);
        detailItems_.push_back(f.editor);
        reach.Extend(c.x + c.width, header + c.y + c.height);
        fields_.push_back(std::move(f));
    }
}

// Each label starts empty; RefreshComputes fills it from the engine.
void FormView::PlaceComputes(const DataWindowDef& def, Reach& reach) {
    for (const ComputeDef& c : def.computes) {
        const int top = BandTop(def, c.band) + c.y;
        QLabel* l = MakeLabel(std::string(), FromUtf8(c.name), Place(c.x, top, c.width, c.height),
                              AlignmentOf(c.align), false);
        if (c.band == Band::Detail) detailItems_.push_back(l);
        computes_.emplace_back(&c, l);
        reach.Extend(c.x + c.width, top + c.height);
    }
}

// The signals carry the field's index: the vector is complete now and never changes.
void FormView::ConnectFields() {
    // Choices are loaded here, before the list's signal is connected.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        Field& f = fields_[i];
        LoadChoices(f);
        switch (f.kind) {
            case EditorKind::Line: {
                auto* line = static_cast<QLineEdit*>(f.editor);
                // textEdited fires for the user's typing and not for setText, so a refresh never
                // echoes back to the engine; typing only pushes the edit text, accepting waits
                // until the field is left.
                connect(line, &QLineEdit::textEdited, this,
                        [this, i, line] { Edited(i, Utf8(LineText(line)), false); });
                break;
            }
            case EditorKind::Box: {
                auto* box = static_cast<LimitedTextBox*>(f.editor);
                connect(box, &LimitedTextBox::edited, this,
                        [this, i](const QString& text) { Edited(i, Utf8(text), false); });
                break;
            }
            case EditorKind::List: {
                auto* list = static_cast<QComboBox*>(f.editor);
                // A choice is pushed and accepted at once; an index outside the loaded choices is
                // ignored.
                connect(list, &QComboBox::activated, this, [this, i](int index) {
                    if (Detached()) return;
                    const std::vector<Choice>& choices = fields_[i].choices;
                    if (index >= 0 && static_cast<std::size_t>(index) < choices.size()) {
                        Edited(i, EditTextOf(choices[static_cast<std::size_t>(index)]), true);
                    }
                });
                break;
            }
            case EditorKind::Check: {
                auto* check = static_cast<QCheckBox*>(f.editor);
                // The new check state becomes the column's on or off value, accepted at once.
                connect(check, &QCheckBox::clicked, this, [this, i](bool on) {
                    if (Detached()) return;
                    const ColumnDef& c = *fields_[i].def;
                    Edited(i, on ? c.checkOn : c.checkOff, true);
                });
                break;
            }
        }
    }
}

// With rows but no current row (0), the first row is shown; with no rows this returns the engine's
// row.
long FormView::ShownRow() const {
    const long row = Engine().GetRow();
    if (row == 0 && Engine().RowCount() > 0) return 1;
    return row;
}

// Linear search that matches an editor or the viewport Watch filtered.
FormView::Field* FormView::FieldOf(QObject* o) {
    for (Field& f : fields_) {
        if (f.editor == o) return &f;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(f.editor); area && area->viewport() == o)
            return &f;
    }
    return nullptr;
}

FormView::Field* FormView::FieldByNumber(int number) {
    for (Field& f : fields_) {
        if (f.number == number) return &f;
    }
    return nullptr;
}

// Asks the window, so it works while the focus is on a widget nested inside an editor.
bool FormView::FocusInside() const {
    const QWidget* fw = window()->focusWidget();
    return fw != nullptr && isAncestorOf(fw);
}

// The engine's current column if its editor takes focus, else the first focusable field in tab
// order; nothing while disabled or empty, leaving the frame without a focus proxy.
QWidget* FormView::FocusTarget() const {
    if (!Enabled() || Engine().RowCount() == 0) return nullptr;
    auto focusable = [](const Field& f) { return f.editor->focusPolicy() != Qt::NoFocus; };
    const int column = Engine().GetColumn();
    for (const Field& f : fields_) {
        if (f.number == column && focusable(f)) return f.editor;
    }
    const DataWindowDef* def = Engine().Definition();
    if (def == nullptr) return nullptr;
    for (int n : TabSequence(*def)) {
        for (const Field& f : fields_) {
            if (f.number == n && focusable(f)) return f.editor;
        }
    }
    return nullptr;
}

// Unlike FocusTarget, this also needs the editor visible; backward tabbing enters at the last
// field.
QWidget* FormView::EntryField(bool forward) const {
    const DataWindowDef* def = Engine().Definition();
    if (def == nullptr || !Enabled() || Engine().RowCount() == 0) return nullptr;
    std::vector<int> order = TabSequence(*def);
    if (!forward) std::reverse(order.begin(), order.end());
    for (int n : order) {
        for (const Field& f : fields_) {
            if (f.number == n && f.editor->focusPolicy() != Qt::NoFocus && f.editor->isVisible())
                return f.editor;
        }
    }
    return nullptr;
}

// ---- showing the engine's state -----------------------------------------------------------------

void FormView::LoadChoices(Field& f) {
    // Only lists have choices; a drop-down DataWindow reads them from its child, the others get a
    // null child.
    if (f.kind != EditorKind::List) return;
    rt::DataWindow* child = f.def->edit == EditStyle::DropDownDW ? Engine().GetChild(f.def->name) : nullptr;
    f.choices = ChoicesOf(*f.def, child);
    FillList(static_cast<QComboBox*>(f.editor), f.choices);
}

// Editors are hidden under SyncGuard, so a focused editor losing the focus this way does not start
// EditorFocusOut's accept.
void FormView::RefreshAll() {
    const bool record = Engine().RowCount() > 0;
    {
        const SyncGuard quiet(*this);
        for (QWidget* w : detailItems_) w->setVisible(record);
    }
    canvas_->ShowRecord(record);
    for (Field& f : fields_) RefreshField(f);
    RefreshComputes();
    // Remembered so a later CurrentColumn change knows which field to refresh as left.
    shownColumn_ = Engine().GetColumn();
}

// While the engine sits in this field with pending text or the editor has the focus, the raw edit
// text is shown instead of the formatted value, so a rejected value stays as typed.
void FormView::RefreshField(Field& f) {
    rt::DataWindow& dw = Engine();
    const long row = ShownRow();
    const bool current = row > 0 && dw.GetRow() == row && dw.GetColumn() == f.number;
    const bool pending = current && dw.EditPending();
    const bool editing = current && (pending || f.editor->window()->focusWidget() == f.editor);
    switch (f.kind) {
        case EditorKind::Line:
        case EditorKind::Box:
            ShowFieldText(f, row == 0
                                 ? QString()
                                 : FromUtf8(editing ? dw.GetText() : dw.GetFormattedText(row, f.def->name)));
            break;
        case EditorKind::List:
            ShowChoice(f, row, ValueShown(f, row, pending));
            break;
        case EditorKind::Check: {
            // Checked only when the shown value equals the column's on value exactly; signals are
            // blocked while it is set.
            const bool on = row > 0 && ValueShown(f, row, pending) == f.def->checkOn;
            auto* check = static_cast<QCheckBox*>(f.editor);
            const QSignalBlocker quiet(check);
            check->setChecked(on);
            break;
        }
    }
}

void FormView::ShowFieldText(Field& f, const QString& text) {
    if (f.kind == EditorKind::Box) {
        static_cast<LimitedTextBox*>(f.editor)->ShowText(text);
        return;
    }
    auto* line = static_cast<QLineEdit*>(f.editor);
    // Set only when different, so a refresh during typing leaves the cursor where the user put it.
    if (LineText(line) != text) line->setText(text);
}

// With pending edit text a list maps that text back to its data value, empty if no choice matches.
std::string FormView::ValueShown(const Field& f, long row, bool pending) {
    if (row <= 0) return {};
    rt::DataWindow& dw = Engine();
    if (!pending) return dw.GetItem(row, f.def->name).ToText();
    // The text being edited, as the value it stands for.
    return f.kind == EditorKind::List ? DataOfEditText(f.choices, dw.GetText()).value_or("") : dw.GetText();
}

void FormView::ShowChoice(Field& f, long row, const std::string& value) {
    // A drop-down DataWindow whose rows changed offers its rows as they are now.
    rt::DataWindow* child = f.def->edit == EditStyle::DropDownDW ? Engine().GetChild(f.def->name) : nullptr;
    // Reloaded when the child's row count differs from the loaded choices; a negative count counts
    // as zero.
    if (child != nullptr && static_cast<std::size_t>(std::max(0L, child->RowCount())) != f.choices.size())
        LoadChoices(f);
    auto* list = static_cast<QComboBox*>(f.editor);
    const QSignalBlocker quiet(list);
    // With no row, index -1 shows no choice.
    list->setCurrentIndex(row > 0 ? IndexOfData(f.choices, value) : -1);
}

void FormView::RefreshComputes() {
    const long row = ShownRow();
    for (auto& [def, label] : computes_) {
        label->setText(FromUtf8(Engine().GetComputedText(def->name, row)));
    }
}

// Reset reloads the choices first, since a child may have been retrieved again; row changes
// refresh everything, as the shown row may be another.
void FormView::OnChange(rt::Change change, long row, int column) {
    if (Detached()) return;
    switch (change) {
        case rt::Change::Reset:
            for (Field& f : fields_) LoadChoices(f);
            RefreshAll();
            break;
        case rt::Change::RowInserted:
        case rt::Change::RowDeleted:
        case rt::Change::RowReselected:
        case rt::Change::CurrentRow:
            RefreshAll();
            break;
        // Only the changed field is refreshed, and only if its row is shown; computes always, as
        // they may sum other rows.
        case rt::Change::ItemChanged:
            if (row == ShownRow()) {
                if (Field* f = FieldByNumber(column)) RefreshField(*f);
            }
            RefreshComputes();
            break;
        // Both the field left and the field entered change between edit text and formatted value;
        // focus follows only when the move did not come from the view's own focus change.
        case rt::Change::CurrentColumn: {
            const int before = shownColumn_;
            shownColumn_ = Engine().GetColumn();
            if (Field* f = FieldByNumber(before)) RefreshField(*f);
            if (Field* f = FieldByNumber(shownColumn_)) RefreshField(*f);
            if (!Syncing()) FollowEngineColumn();
            break;
        }
        // Text the view pushed itself is skipped, so typing is never written back into its own
        // editor.
        case rt::Change::EditText:
            if (!Pushing()) {
                if (Field* f = FieldByNumber(Engine().GetColumn())) RefreshField(*f);
            }
            break;
        case rt::Change::Selection:
            break;
    }
}

// Moves the focus only if it is already in the form, so an engine move never takes it from another
// control.
void FormView::FollowEngineColumn() {
    if (!FocusInside()) return;
    Field* f = FieldByNumber(Engine().GetColumn());
    if (f == nullptr || f->editor->focusPolicy() == Qt::NoFocus || !f->editor->isVisible()) return;
    if (window()->focusWidget() != f->editor) MoveFocus(f->editor);
}

// ---- the user's actions -------------------------------------------------------------------------

void FormView::Edited(std::size_t index, const std::string& text, bool accept) {
    // Row 0 means no record is shown, so there is nothing to edit.
    if (Detached() || index >= fields_.size()) return;
    Field& f = fields_[index];
    rt::DataWindow& dw = Engine();
    const long row = ShownRow();
    if (row == 0) return;
    // The engine's own SetRow and SetColumn run, with their events; script may refuse either.
    if (dw.GetRow() != row || dw.GetColumn() != f.number) {
        // Typing reached a field the engine is not in (a refused move): put the engine there first.
        if (!AcceptPending()) {
            if (!Detached()) RefreshField(f);
            return;
        }
        if (Detached()) return;
        if (dw.GetRow() != row) dw.SetRow(row);
        if (!Detached() && dw.GetColumn() != f.number) dw.SetColumn(f.number);
        if (Detached()) return;
        // A refused move leaves the typing undone: the field shows the engine's value again.
        if (dw.GetRow() != row || dw.GetColumn() != f.number) {
            RefreshField(f);
            return;
        }
    }
    // List and check changes are accepted at once; typed text waits until the field is left.
    PushEditText(text);
    if (accept && !Detached()) {
        dw.AcceptText();
        if (!Detached()) RefreshField(f);
    }
}

// focusAway_ is set when focus left the form; the first field entered afterwards is marked as an
// entry.
void FormView::FocusIn(Field& f, Qt::FocusReason reason) {
    if (std::exchange(focusAway_, false)) entering_ = true;
    if (Syncing() || reason == Qt::MouseFocusReason || reason == Qt::PopupFocusReason ||
        reason == Qt::ActiveWindowFocusReason) {
        // A mouse press moves the engine itself (clicked first); the other reasons return to a
        // field the engine is in already.
        RefreshField(f);
        ScrollIntoView(*this, *f.editor, 0);
        return;
    }
    // tabbing_ stops the redirected setFocus from being redirected again when it reaches FocusIn.
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && !tabbing_) {
        // Tabbing in from another control starts the form over, as a person reads it: at its first
        // field, not at the one the cursor last left, where typing meant for the first would land.
        QWidget* target = EntryField(reason == Qt::TabFocusReason);
        if (target != nullptr && target != f.editor) {
            tabbing_ = true;
            target->setFocus(reason);
            tabbing_ = false;
            return;
        }
    }
    rt::DataWindow& dw = Engine();
    const long row = ShownRow();
    if (row > 0 && dw.GetRow() != row) dw.SetRow(row);
    // Entering a field the engine is already in would raise no event from SetColumn, so
    // itemfocuschanged is raised here.
    const bool entered = std::exchange(entering_, false);
    const bool moves = dw.GetColumn() != f.number;
    if (!Detached() && moves) dw.SetColumn(f.number);
    if (Detached()) return;
    if (entered && !moves) dw.TriggerEvent("itemfocuschanged");
    if (Detached()) return;
    RefreshField(f);
    ScrollIntoView(*this, *f.editor, 0);
    // If script kept another column, focus goes back to the engine's field.
    if (dw.GetColumn() != f.number) FollowEngineColumn();
}

// The pending text must be accepted before moving; a refusal leaves the focus in place.
void FormView::Tab(Field& f, bool forward) {
    if (!AcceptPending() || Detached()) return;
    const DataWindowDef* def = Engine().Definition();
    if (def == nullptr) return;
    const std::vector<int> order = TabSequence(*def);
    // At the end of the tab order Leave passes the focus to the next control; without one,
    // NextInTab wraps inside the form.
    if (!order.empty() && (forward ? order.back() : order.front()) == f.number &&
        Leave(this, f.editor, forward))
        return;
    Field* next = FieldByNumber(NextInTab(*def, f.number, forward));
    // No other reachable field: the cursor stays, refreshed.
    if (next == nullptr || next == &f || !next->editor->isVisible()) {
        RefreshField(f);
        return;
    }
    tabbing_ = true;
    next->editor->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    tabbing_ = false;
}

// Returning true consumes the key; a disabled form consumes every key.
bool FormView::Key(Field& f, QKeyEvent* e) {
    if (!Enabled()) return true;
    if ((e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0) {
        const bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
        if (e->key() == Qt::Key_Backtab || (e->key() == Qt::Key_Tab && shift)) {
            Tab(f, false);
            return true;
        }
        if (e->key() == Qt::Key_Tab) {
            Tab(f, true);
            return true;
        }
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !TakesInput(*f.def)) {
            // A field filled by a double-click (a picker) is filled from the keyboard by Enter.
            const QPoint at = canvas_->mapTo(this, f.editor->geometry().center());
            // The field's center is mapped to the view and converted to layout units, as a real
            // double-click would be.
            Engine().DoubleClick(ShownRow(), f.def->name, UnitsX(at.x()), UnitsY(at.y()));
            return true;
        }
        // Enter in a single-line field accepts its text without leaving it.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && f.kind == EditorKind::Line) {
            AcceptPending();
            if (!Detached()) RefreshField(f);
            return true;
        }
    }
    // A display-only list or box shows its value; no key may change it.
    return (f.kind == EditorKind::List || f.kind == EditorKind::Check) && !TakesInput(*f.def);
}

// The entry mark is taken before any early return, so a refused click does not leave it for the
// next action.
bool FormView::Press(Field& f, QObject* watched, QMouseEvent* e) {
    const bool entered = std::exchange(entering_, false);
    if (!Enabled()) return true;
    if (e->button() != Qt::LeftButton) return false;
    if (TakesFocus(*f.def)) {
        // The field being left kept the focus: its text was rejected, the click goes nowhere.
        if (f.editor->window()->focusWidget() != f.editor) return true;
    } else if (!AcceptPending()) {
        return true;
    }
    if (Detached()) return true;
    const QPoint p = static_cast<QWidget*>(watched)->mapTo(this, e->position().toPoint());
    const bool moves = Engine().GetColumn() != f.number;
    Engine().Click(ShownRow(), f.def->name, UnitsX(p.x()), UnitsY(p.y()));
    if (Detached()) return true;
    // As in FocusIn: clicking into the field the engine already holds still reports the entry.
    if (entered && !moves && Engine().GetColumn() == f.number) {
        Engine().TriggerEvent("itemfocuschanged");
        if (Detached()) return true;
    }
    if (Engine().GetColumn() != f.number) {
        // The clicked handler kept the current field.
        FollowEngineColumn();
        return true;
    }
    RefreshField(f);
    // Consumed for display-only lists and checks, so the widget itself never opens or toggles.
    return (f.kind == EditorKind::List || f.kind == EditorKind::Check) && !TakesInput(*f.def);
}

bool FormView::DoubleClick(Field& f, QObject* watched, QMouseEvent* e) {
    if (!Enabled()) return true;
    if (e->button() != Qt::LeftButton) return false;
    const QPoint p = static_cast<QWidget*>(watched)->mapTo(this, e->position().toPoint());
    Engine().DoubleClick(ShownRow(), f.def->name, UnitsX(p.x()), UnitsY(p.y()));
    if (Detached()) return true;
    return (f.kind == EditorKind::List || f.kind == EditorKind::Check) && !TakesInput(*f.def);
}

// A click counts as on the record only inside the detail band; a band of zero height still counts
// its top pixel, so with top and bottom both 40, y = 40 hits the row.
void FormView::BackgroundClick(QMouseEvent* e, bool doubleClick) {
    if (!Enabled() || e->button() != Qt::LeftButton) return;
    const QPoint onCanvas = e->position().toPoint();
    const bool onRecord = Engine().RowCount() > 0 && onCanvas.y() >= detailTop_ &&
                          onCanvas.y() < std::max(detailBottom_, detailTop_ + 1);
    const long row = onRecord ? ShownRow() : 0;
    const QPoint p = canvas_->mapTo(this, onCanvas);
    if (doubleClick) {
        // An empty column name tells the engine no field was hit.
        Engine().DoubleClick(row, "", UnitsX(p.x()), UnitsY(p.y()));
    } else {
        Engine().Click(row, "", UnitsX(p.x()), UnitsY(p.y()));
    }
}

// Canvas presses are consumed after the engine hears them; other canvas events pass.
bool FormView::eventFilter(QObject* watched, QEvent* e) {
    if (Detached()) return false;
    if (watched == canvas_) {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            BackgroundClick(static_cast<QMouseEvent*>(e), e->type() == QEvent::MouseButtonDblClick);
            return true;
        }
        return false;
    }
    Field* f = FieldOf(watched);
    if (f == nullptr) return false;
    const bool onEditor = watched == f->editor;
    switch (e->type()) {
        case QEvent::FocusIn:
            if (onEditor) {
                // Editors are children of the canvas, so their geometry is already in canvas
                // coordinates for the frame.
                canvas_->SetFocusFrame(f->editor->geometry());
                FocusIn(*f, static_cast<QFocusEvent*>(e)->reason());
            }
            return false;
        case QEvent::FocusOut: {
            const auto reason = static_cast<QFocusEvent*>(e)->reason();
            // A drop-down list opening keeps the frame, as the user is still in the field.
            if (onEditor && reason != Qt::PopupFocusReason) canvas_->SetFocusFrame({});
            // A drop-down's list or a message box takes the focus for a moment and gives it back.
            const QWidget* next = QApplication::focusWidget();
            if (onEditor && next != nullptr && !isAncestorOf(next) && reason != Qt::PopupFocusReason)
                focusAway_ = true;
            if (onEditor) EditorFocusOut(f->editor, reason);
            return false;
        }
        case QEvent::KeyPress:
            return onEditor && Key(*f, static_cast<QKeyEvent*>(e));
        case QEvent::MouseButtonPress:
            return Press(*f, watched, static_cast<QMouseEvent*>(e));
        case QEvent::MouseButtonDblClick:
            return DoubleClick(*f, watched, static_cast<QMouseEvent*>(e));
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            // Releases and moves are swallowed while disabled and on display-only lists and
            // checks, so neither can change under the mouse.
            return !Enabled() ||
                   ((f->kind == EditorKind::List || f->kind == EditorKind::Check) && !TakesInput(*f->def));
        case QEvent::Wheel:
            // A list changes its value under the wheel only while the user is in it.
            if (f->kind == EditorKind::List) {
                return !Enabled() || !TakesInput(*f->def) || f->editor->window()->focusWidget() != f->editor;
            }
            // A box always keeps the wheel to scroll its own text; other editors lose it only
            // while disabled.
            return f->kind != EditorKind::Box && !Enabled();
        default:
            return false;
    }
}

// Only an enabled field that takes focus gets StrongFocus; a read-only box still lets its text be
// selected.
void FormView::ApplyEnabled() {
    const bool on = Enabled();
    for (Field& f : fields_) {
        f.editor->setFocusPolicy(on && TakesFocus(*f.def) ? Qt::StrongFocus : Qt::NoFocus);
        const bool readOnly = !on || !TakesInput(*f.def);
        if (f.kind == EditorKind::Line) static_cast<QLineEdit*>(f.editor)->setReadOnly(readOnly);
        if (f.kind == EditorKind::Box) {
            auto* box = static_cast<LimitedTextBox*>(f.editor);
            box->setReadOnly(readOnly);
            box->setTextInteractionFlags(readOnly ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                  : Qt::TextEditorInteraction);
        }
    }
    // Focus is cleared under SyncGuard so EditorFocusOut does not try to accept the text and pull
    // the focus back.
    if (!on && FocusInside()) {
        const SyncGuard quiet(*this);
        window()->focusWidget()->clearFocus();
    }
}

// With the bar on it appears only when the canvas is taller than the view.
void FormView::SetVScrollBar(bool on) {
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

}  // namespace rt::ui::dwview
