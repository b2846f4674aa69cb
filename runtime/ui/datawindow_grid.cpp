/*
 * Shows the engine's rows as a table. GridModel exposes the visible columns, ordered by their x
 * position, and reads each cell's text, check state, colours and alignment straight from the
 * engine; GridDelegate paints the cells and hands editor creation back to the view. GridView
 * builds the table with a summary strip of computed and fixed texts under it, and sends keys and
 * clicks through its event filter to the engine. It keeps at most one persistent editor open, on
 * the engine's current cell. Engine changes arrive through OnChange, which updates the model row
 * by row when the counts agree, then scrolls, refreshes the totals and reopens the editor.
 */
#include "runtime/ui/datawindow_grid.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>

#include "runtime/ui/accessible.h"
#include "runtime/ui/control.h"
#include "runtime/ui/datawindow_control.h"

namespace rt::ui::dwview {

namespace {

// Grey of the current row in columns that ask for it; the editor on that row takes the same shade.
const QColor kCurrentRowGrey(230, 230, 230);
// Room kept round the current cell scrolled into sight: the frame of the editor in it shows too.
constexpr int kCellMargin = 4;

}  // namespace

// ---- model ----------------------------------------------------------------------------------------

GridModel::GridModel(rt::DataWindow& dw, const DataWindowDef& def, QObject* parent)
    : QAbstractTableModel(parent), dw_(dw), def_(def) {
    // Column numbers count from 1 in the definition. Only visible columns become sections.
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        if (def.columns[i].visible) numbers_.push_back(static_cast<int>(i) + 1);
    }
    // Side by side as the object places them.
    std::stable_sort(numbers_.begin(), numbers_.end(), [&](int a, int b) {
        return def.columns[static_cast<std::size_t>(a) - 1].x <
               def.columns[static_cast<std::size_t>(b) - 1].x;
    });
    // The cached count is checked against the engine in Inserted and Removed to choose between a
    // one-row update and a full reset.
    rows_ = dw.RowCount();
}

int GridModel::rowCount(const QModelIndex& parent) const {
    // Once detached the model reports no rows, so the table asks it for no cells.
    return parent.isValid() || detached_ ? 0 : static_cast<int>(rows_);
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(numbers_.size());
}

// Any section outside the list maps to 0, which callers test to skip the cell.
int GridModel::NumberOf(int section) const {
    return section >= 0 && static_cast<std::size_t>(section) < numbers_.size()
               ? numbers_[static_cast<std::size_t>(section)]
               : 0;
}

// The reverse of NumberOf. It gives -1 for a hidden or unknown column, such as an engine column
// that is not shown.
int GridModel::SectionOf(int number) const {
    const auto it = std::find(numbers_.begin(), numbers_.end(), number);
    return it == numbers_.end() ? -1 : static_cast<int>(it - numbers_.begin());
}

// Precondition: `section` is a valid section. NumberOf(section) - 1 indexes the definition's
// columns.
const ColumnDef& GridModel::ColumnAt(int section) const {
    return def_.columns[static_cast<std::size_t>(NumberOf(section)) - 1];
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    // Engine rows count from 1, model rows from 0, so model row 0 is engine row 1.
    if (detached_ || !index.isValid() || NumberOf(index.column()) == 0) return {};
    const long row = index.row() + 1;
    const ColumnDef& c = ColumnAt(index.column());
    switch (role) {
        case Qt::DisplayRole:
            // A check box column shows no text. Its state comes through CheckStateRole, and the
            // delegate draws the box.
            if (c.edit == EditStyle::CheckBox) return {};
            return FromUtf8(dw_.GetFormattedText(row, c.name));
        case Qt::CheckStateRole:
            if (c.edit != EditStyle::CheckBox) return {};
            // Only an item text equal to checkOn counts as checked. checkOff, an empty value or
            // anything else shows unchecked.
            return dw_.GetItem(row, c.name).ToText() == c.checkOn ? Qt::Checked : Qt::Unchecked;
        case Qt::BackgroundRole:
            // Selection colours take precedence over the current-row grey.
            if (dw_.IsSelected(row)) return QApplication::palette().color(QPalette::Highlight);
            return c.currentRowGrey && row == dw_.GetRow() ? kCurrentRowGrey : QColor(Qt::white);
        case Qt::ForegroundRole:
            if (dw_.IsSelected(row)) return QApplication::palette().color(QPalette::HighlightedText);
            return QColor(Qt::black);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(AlignmentOf(c.align));
        default:
            return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only the horizontal header has text; the vertical header is hidden by the view.
    if (detached_ || orientation != Qt::Horizontal || NumberOf(section) == 0) return {};
    if (role == Qt::DisplayRole) return FromUtf8(ColumnAt(section).label);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

// Cells are enabled but neither editable nor selectable, so the table opens no editor of its own.
Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Editing is the view's business: it opens the one editor on the engine's current cell.
    return Qt::ItemIsEnabled;
}

// Full reset. It is used for a Reset change and whenever an incremental update cannot trust its
// counts.
void GridModel::Reload() {
    beginResetModel();
    rows_ = dw_.RowCount();
    endResetModel();
}

void GridModel::Inserted(long row) {
    // The insert is applied in place only when the engine has exactly one more row and `row` lies
    // in 1..rows_+1. Example: rows_=5 and row 6 appends model row 5. Any other case reloads.
    if (dw_.RowCount() != rows_ + 1 || row < 1 || row > rows_ + 1) return Reload();
    beginInsertRows({}, static_cast<int>(row - 1), static_cast<int>(row - 1));
    ++rows_;
    endInsertRows();
}

void GridModel::Removed(long row) {
    // The same rule for removal: the engine must have exactly one fewer row, with `row` in
    // 1..rows_.
    if (dw_.RowCount() != rows_ - 1 || row < 1 || row > rows_) return Reload();
    beginRemoveRows({}, static_cast<int>(row - 1), static_cast<int>(row - 1));
    --rows_;
    endRemoveRows();
}

void GridModel::RowChanged(long row) {
    // A row out of range, or a grid with no columns, has nothing to repaint. Otherwise every
    // section of the row is signalled.
    if (row < 1 || row > rows_ || numbers_.empty()) return;
    emit dataChanged(index(static_cast<int>(row - 1), 0),
                     index(static_cast<int>(row - 1), static_cast<int>(numbers_.size()) - 1));
}

void GridModel::CellChanged(long row, int number) {
    // A hidden column has no section, so its change is ignored.
    const int section = SectionOf(number);
    if (row < 1 || row > rows_ || section < 0) return;
    const QModelIndex i = index(static_cast<int>(row - 1), section);
    emit dataChanged(i, i);
}

// ---- delegate -------------------------------------------------------------------------------------

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                    const QModelIndex& index) const {
    // The view builds the editor so it can record it in editor_ and connect its signals.
    return view_.CreateCellEditor(parent, index);
}

void GridDelegate::setEditorData(QWidget*, const QModelIndex&) const {
    // The editor's content comes from the engine's edit state, not from the index, so the view
    // refreshes it.
    view_.RefreshEditor();
}

void GridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex&) const {
    // One pixel is kept back on the right and bottom so the grid lines around the editor stay
    // visible.
    editor->setGeometry(option.rect.adjusted(0, 0, -1, -1));
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Neither the focus rectangle nor the style's selection is drawn. Selected rows are coloured
    // through BackgroundRole and ForegroundRole instead.
    opt.state &= ~QStyle::State_HasFocus;  // the grey row shows where the user is
    opt.state &= ~QStyle::State_Selected;
    const QVariant check = index.data(Qt::CheckStateRole);
    // No check state: an ordinary text cell, drawn entirely by the style.
    if (!check.isValid()) {
        QStyle* style = opt.widget != nullptr ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        return;
    }
    // A check box stands where the column is aligned, not at the start of the cell.
    painter->fillRect(opt.rect, opt.backgroundBrush);
    QStyle* style = opt.widget != nullptr ? opt.widget->style() : QApplication::style();
    QStyleOptionButton box;
    box.state = QStyle::State_Enabled |
                (check.value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    // The style gives the indicator's size; alignedRect then places it inside the cell by the
    // column's alignment.
    const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, opt.widget);
    box.rect = QStyle::alignedRect(opt.direction, opt.displayAlignment, indicator.size(), opt.rect);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, opt.widget);
}

// ---- view -----------------------------------------------------------------------------------------

GridView::GridView(DataWindowControl& dw, QWidget* parent) : QWidget(parent), ViewBase(dw) {
    setFont(ContentFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    // Build runs first, since ApplyEnabled reads table_ and may open the editor.
    Build();
    ApplyEnabled();
}

void GridView::Build() {
    def_ = Engine().Definition();
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("grid"));
    summary_ = new QWidget(this);
    summary_->setObjectName(QStringLiteral("summary"));
    // Without a definition, the view keeps an empty table and summary widget with no model. Later
    // methods check model_ for null.
    if (def_ == nullptr) return;

    model_ = new GridModel(Engine(), *def_, this);
    delegate_ = new GridDelegate(*this, this);
    table_->setModel(model_);
    table_->setItemDelegate(delegate_);
    table_->setFrameShape(QFrame::NoFrame);
    // No selection and no edit triggers: the view itself sets the current cell and opens the
    // single editor.
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab is taken in TableKey and moves through the tab order, not from cell to cell.
    table_->setTabKeyNavigation(false);
    table_->setWordWrap(false);
    table_->setCornerButtonEnabled(false);
    // Scrolling follows the engine's current cell through ScrollToCurrent, not through the table's
    // own auto-scroll.
    table_->setAutoScroll(false);
    // Columns wider than the control scroll into view rather than running past its edge unseen.
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The vertical scroll bar is off until SetVScrollBar turns it on.
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setFocusPolicy(Qt::StrongFocus);

    QHeaderView* rows = table_->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Row height comes from the detail band in layout units, using 80 when unset, and is at least
    // 1 pixel.
    rows->setDefaultSectionSize(
        std::max(1, UnitsToPixelsY(def_->detailHeight > 0 ? def_->detailHeight : 80)));

    QHeaderView* heads = table_->horizontalHeader();
    heads->setSectionsClickable(false);
    heads->setHighlightSections(false);
    heads->setMinimumSectionSize(1);
    heads->setSectionResizeMode(QHeaderView::Fixed);
    heads->setDefaultAlignment(Qt::AlignCenter);
    // The header height uses the same fallback, but a header height of 0 or less hides the header
    // entirely.
    heads->setFixedHeight(std::max(1, UnitsToPixelsY(def_->headerHeight > 0 ? def_->headerHeight : 80)));
    if (def_->headerHeight <= 0) heads->hide();
    for (int s = 0; s < model_->columnCount(); ++s) {
        const ColumnDef& c = model_->ColumnAt(s);
        int width = UnitsToPixelsX(c.width);
        if (s + 1 < model_->columnCount()) {
            // The gap up to the next column belongs to this one, so the columns stand where the
            // object puts them.
            width = std::max(width, UnitsToPixelsX(model_->ColumnAt(s + 1).x) - UnitsToPixelsX(c.x));
        }
        heads->resizeSection(s, std::max(1, width));
    }

    // Filters on the table and its viewport let the view take keys and clicks before QTableView
    // acts on them.
    table_->installEventFilter(this);
    table_->viewport()->installEventFilter(this);
    // Summary labels follow horizontal scrolling so they stay under their columns.
    connect(table_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceSummary(); });

    for (const ComputeDef& c : def_->computes) {
        if (c.band != Band::Summary) continue;
        auto* l = new QLabel(summary_);
        l->setObjectName(FromUtf8(c.name));
        l->setAlignment(AlignmentOf(c.align));
        // Positions are kept in layout units and turned into pixels in PlaceSummary. A compute
        // item keeps its definition, so RefreshSummary can fetch its text.
        summaryItems_.push_back({c.x, c.y, c.width, c.height, l, &c});
    }
    for (const TextDef& t : def_->texts) {
        if (t.band != Band::Summary) continue;
        auto* l = new QLabel(FromUtf8(t.text), summary_);
        l->setObjectName(FromUtf8(t.name));
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(AlignmentOf(t.align));
        if (t.bold) {
            QFont f = l->font();
            f.setBold(true);
            l->setFont(f);
        }
        // A fixed text has no compute, so RefreshSummary leaves it alone.
        summaryItems_.push_back({t.x, t.y, t.width, t.height, l, nullptr});
    }
    // With nothing to show, the strip is hidden and LayOut gives it no height.
    if (summaryItems_.empty()) summary_->hide();

    // shownRow_ records the row currently drawn grey, so a CurrentRow change can repaint both the
    // old and the new row.
    shownRow_ = Engine().GetRow();
    RefreshSummary();
    ScrollToCurrent();
    UpdateCurrentEditor();
    NameTable();
}

void GridView::OnDetach() {
    // A detached model answers nothing more from the engine.
    if (model_ != nullptr) model_->Detach();
}

void GridView::resizeEvent(QResizeEvent*) {
    LayOut();
}

void GridView::LayOut() {
    if (Detached()) return;
    if (model_ == nullptr) {
        table_->setGeometry(rect());
        return;
    }
    // Summary height comes from the band in layout units, using 80 when unset. It is 0 when the
    // strip is empty.
    const int summaryHeight =
        summaryItems_.empty()
            ? 0
            : std::max(1, UnitsToPixelsY(def_->summaryHeight > 0 ? def_->summaryHeight : 80));
    int tableHeight = height();
    if (summaryHeight > 0) {
        // The totals follow the last row; only when the rows do not fit do they stay at the foot.
        const QHeaderView* heads = table_->horizontalHeader();
        // Example: header 20 pixels, 3 rows of 22, no frame gives 87. In a 300-pixel control with
        // a 40-pixel summary, the table is 87 high and the summary sits at y=87. With 20 rows
        // (461) the table is clamped to 260, and the summary stays at the foot.
        const int content = (heads->isHidden() ? 0 : heads->height()) +
                            model_->rowCount() * table_->verticalHeader()->defaultSectionSize() +
                            2 * table_->frameWidth() + 1;
        tableHeight = std::clamp(content, 0, std::max(0, height() - summaryHeight));
    }
    table_->setGeometry(0, 0, width(), tableHeight);
    summary_->setGeometry(0, tableHeight, width(), summaryHeight);
    PlaceSummary();
    // The name depends on width(), which may just have changed.
    NameTable();
}

// A list is called after what it holds: the headings of the columns in view. Columns kept off to
// the side, past the control's edge, are no part of what the user sees it hold.
void GridView::NameTable() {
    const QHeaderView* heads = table_->horizontalHeader();
    std::string name;
    for (int s = 0; s < model_->columnCount(); ++s) {
        // The first column always counts, even when the control is narrower than its start. A
        // later column counts only if it starts inside the width.
        if (s > 0 && heads->sectionPosition(s) >= width()) break;
        const std::string heading = SpokenText(model_->ColumnAt(s).label);
        // Headings are joined with a separator, and empty headings are skipped.
        if (!heading.empty()) name += (name.empty() ? "" : "、") + heading;
    }
    // Set only when it differs, so an unchanged name causes no accessible-name change.
    if (FromUtf8(name) != table_->accessibleName()) table_->setAccessibleName(FromUtf8(name));
}

void GridView::PlaceSummary() {
    if (Detached() || model_ == nullptr || summaryItems_.empty()) return;
    const QHeaderView* heads = table_->horizontalHeader();
    for (const SummaryItem& item : summaryItems_) {
        // Under the column it stands under, whichever way the rows are scrolled.
        int section = 0;
        for (int s = 0; s < model_->columnCount(); ++s) {
            // The label belongs to the last column whose x is at or left of its own, or to section
            // 0 when it lies left of all columns. Example: columns at 0, 150 and 300 with an item
            // at 200 give section 1.
            if (model_->ColumnAt(s).x <= item.x) section = s;
        }
        int x = UnitsToPixelsX(item.x);
        if (model_->columnCount() > 0) {
            // Frame, plus the section's scrolled position in the viewport, plus the item's offset
            // from that column's x.
            x = table_->frameWidth() + heads->sectionViewportPosition(section) + UnitsToPixelsX(item.x) -
                UnitsToPixelsX(model_->ColumnAt(section).x);
        }
        item.label->setGeometry(x, UnitsToPixelsY(item.y), std::max(1, UnitsToPixelsX(item.width)),
                                std::max(1, UnitsToPixelsY(item.height)));
    }
}

void GridView::RefreshSummary() {
    for (const SummaryItem& item : summaryItems_) {
        // Only computed items change; fixed texts keep the text set in Build.
        if (item.compute != nullptr)
            item.label->setText(FromUtf8(Engine().GetComputedText(item.compute->name)));
    }
}

QModelIndex GridView::CurrentCell() const {
    const long row = Engine().GetRow();
    // Row 0 (no current row) or a row past the model gives an invalid index. A hidden engine
    // column falls back to section 0.
    if (model_ == nullptr || row < 1 || row > model_->rowCount()) return {};
    return model_->index(static_cast<int>(row - 1), std::max(0, model_->SectionOf(Engine().GetColumn())));
}

void GridView::ScrollToCurrent() {
    const QModelIndex current = CurrentCell();
    if (!current.isValid()) return;
    table_->scrollTo(current, QAbstractItemView::EnsureVisible);
    // The table's current index and the enclosing scroll areas move only while the focus is in the
    // grid.
    if (!FocusInside()) return;
    ShowCurrentCell();
    // The cell the user moved to is in sight in the window too, where the window scrolls the list.
    for (QWidget* w = parentWidget(); w != nullptr && !w->isWindow(); w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) ScrollIntoView(*area, *table_, kCellMargin);
}

void GridView::ShowCurrentCell() {
    // The engine's current cell is the table's current item too, which a screen reader hears as the
    // item that has the focus when the row changes (by an arrow key, say); nothing is selected. A
    // reader hears it wherever the focus is: it moves only while the list has the focus, and when
    // the focus comes.
    const QModelIndex current = CurrentCell();
    if (current.isValid() && table_->currentIndex() != current)
        table_->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

bool GridView::FocusInside() const {
    const QWidget* fw = window()->focusWidget();
    // Counts the editor too, since it is a child of the table.
    return fw != nullptr && isAncestorOf(fw);
}

QWidget* GridView::FocusTarget() const {
    // A disabled grid offers nothing to focus.
    return Enabled() ? table_ : nullptr;
}

void GridView::UpdateCurrentEditor() {
    if (Detached() || model_ == nullptr) return;
    rt::DataWindow& dw = Engine();
    QModelIndex target;
    const long row = dw.GetRow();
    const int section = model_->SectionOf(dw.GetColumn());
    // An editor opens only when the grid is enabled, the row exists, and the engine's column is
    // shown, takes input and is not a check box. Check boxes are toggled by Space or a click
    // instead.
    if (Enabled() && row >= 1 && row <= model_->rowCount() && section >= 0) {
        const ColumnDef& c = model_->ColumnAt(section);
        if (TakesInput(c) && KindOf(c, false) != EditorKind::Check) {
            target = model_->index(static_cast<int>(row - 1), section);
        }
    }
    // Same cell with a live editor: only its content is refreshed, so the cursor and selection in
    // it survive.
    if (editor_ && editorIndex_.isValid() && QModelIndex(editorIndex_) == target) {
        RefreshEditor();
        return;
    }
    // The focus is noted before the editor closes, so it can be parked on the table and later
    // handed to the new editor.
    const bool hadFocus = FocusInside();
    const SyncGuard quiet(*this);
    if (editorIndex_.isValid()) {
        if (hadFocus) table_->setFocus(Qt::OtherFocusReason);
        // The filter comes off before the editor is closed, so the closing editor's events reach
        // the view no more.
        if (editor_) editor_->removeEventFilter(this);
        table_->closePersistentEditor(editorIndex_);
    }
    // Both are cleared here; openPersistentEditor below calls back into CreateCellEditor, which
    // sets them again.
    editor_ = nullptr;
    editorIndex_ = QPersistentModelIndex();
    if (!target.isValid()) return;
    table_->scrollTo(target, QAbstractItemView::EnsureVisible);
    editorIndex_ = target;
    // The delegate's createEditor runs inside this call and fills editor_.
    table_->openPersistentEditor(target);
    if (editor_ && hadFocus) {
        editor_->setFocus(Qt::OtherFocusReason);
        // The whole text is selected, so typing replaces it.
        if (auto* line = qobject_cast<QLineEdit*>(editor_.data())) line->selectAll();
    }
}

QWidget* GridView::CreateCellEditor(QWidget* parent, const QModelIndex& index) {
    const ColumnDef& c = model_->ColumnAt(index.column());
    // The kind is kept for EditorKey and the wheel rule in eventFilter.
    editorKind_ = KindOf(c, false);
    QWidget* editor = CreateEditor(*def_, c, editorKind_, parent);
    editor->setAutoFillBackground(true);
    if (c.currentRowGrey) {
        // The editor stands on the current row and takes its shade.
        QPalette pal = editor->palette();
        pal.setColor(QPalette::Base, kCurrentRowGrey);
        pal.setColor(QPalette::Window, kCurrentRowGrey);
        editor->setPalette(pal);
    }
    editor_ = editor;
    editorIndex_ = index;
    editor->installEventFilter(this);
    if (editorKind_ == EditorKind::List) {
        rt::DataWindow* child = c.edit == EditStyle::DropDownDW ? Engine().GetChild(c.name) : nullptr;
        // The choices are stored so RefreshEditor and ListPicked can map between list indexes and
        // values. A drop-down DataWindow column reads them from its child.
        editorChoices_ = ChoicesOf(c, child);
        auto* list = static_cast<QComboBox*>(editor);
        FillList(list, editorChoices_);
        connect(list, &QComboBox::activated, this, [this](int i) { ListPicked(i); });
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // textEdited fires only for user edits, not for setText. Comparing with editor_ ignores a
        // line editor that has since been replaced.
        connect(line, &QLineEdit::textEdited, this, [this, line] {
            if (!Detached() && line == editor_) PushEditText(Utf8(LineText(line)));
        });
    }
    return editor;
}

void GridView::RefreshEditor() {
    if (!editor_ || Detached()) return;
    rt::DataWindow& dw = Engine();
    if (auto* line = qobject_cast<QLineEdit*>(editor_.data())) {
        const QString text = FromUtf8(dw.GetText());
        // Text is set only when it differs, so an unchanged line keeps its cursor position.
        if (LineText(line) != text) line->setText(text);
    } else if (auto* list = qobject_cast<QComboBox*>(editor_.data())) {
        const long row = dw.GetRow();
        // With an edit pending, the list shows the value matching the edit text, or an empty value
        // if none matches. Otherwise it shows the stored item.
        const std::string value = dw.EditPending() ? DataOfEditText(editorChoices_, dw.GetText()).value_or("")
                                                   : dw.GetItem(row, dw.GetColumnName()).ToText();
        // Signals are blocked while the index is set, so the list's index-change signals do not
        // fire for this refresh.
        const QSignalBlocker quiet(list);
        list->setCurrentIndex(IndexOfData(editorChoices_, value));
    }
}

void GridView::ListPicked(int index) {
    if (Detached() || index < 0 || static_cast<std::size_t>(index) >= editorChoices_.size()) return;
    // Each engine call may detach the view, so Detached() is checked after each one.
    PushEditText(EditTextOf(editorChoices_[static_cast<std::size_t>(index)]));
    if (!Detached()) AcceptPending();
    if (!Detached()) RefreshEditor();
}

void GridView::Toggle() {
    rt::DataWindow& dw = Engine();
    const int section = model_->SectionOf(dw.GetColumn());
    if (section < 0 || dw.GetRow() < 1) return;
    const ColumnDef& c = model_->ColumnAt(section);
    if (c.edit != EditStyle::CheckBox || !TakesInput(c)) return;
    // Any value other than checkOn counts as off, so toggling it writes checkOn.
    const bool on = dw.GetItem(dw.GetRow(), c.name).ToText() == c.checkOn;
    PushEditText(on ? c.checkOff : c.checkOn);
    if (!Detached()) AcceptPending();
}

void GridView::NextColumn(bool forward) {
    // A rejected pending edit keeps the cursor where it is.
    if (!AcceptPending() || Detached()) return;
    rt::DataWindow& dw = Engine();
    const std::vector<int> order = TabSequence(*def_);
    // At the end of the tab order in the direction of travel, Leave may pass the focus to the next
    // control outside the grid, which ends the move.
    if (!order.empty() && (forward ? order.back() : order.front()) == dw.GetColumn() &&
        Leave(this, table_, forward))
        return;
    const int next = NextInTab(*def_, dw.GetColumn(), forward);
    // When NextInTab gives 0 or the same column, nothing moves.
    if (next != 0 && next != dw.GetColumn()) dw.SetColumn(next);
}

void GridView::MoveRowBy(long delta) {
    if (!AcceptPending() || Detached()) return;
    rt::DataWindow& dw = Engine();
    const long count = dw.RowCount();
    if (count == 0) return;
    // Example: row 3 of 10 with delta -5 goes to row 1. Ctrl+End passes RowCount, which clamps to
    // the last row.
    dw.ScrollToRow(std::clamp(dw.GetRow() + delta, 1L, count));
}

bool GridView::TableKey(QKeyEvent* e) {
    // Every key is consumed, so QTableView's own navigation never runs.
    if (!Enabled()) return true;
    const bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
    const bool ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
    // Rows per page, at least 1. Example: a 230-pixel viewport with 22-pixel rows gives 10.
    const long page = std::max(
        1, table_->viewport()->height() / std::max(1, table_->verticalHeader()->defaultSectionSize()));
    switch (e->key()) {
        case Qt::Key_Tab:
            NextColumn(!shift);
            return true;
        case Qt::Key_Backtab:
            NextColumn(false);
            return true;
        case Qt::Key_Up:
            MoveRowBy(-1);
            return true;
        case Qt::Key_Down:
            MoveRowBy(1);
            return true;
        case Qt::Key_PageUp:
            MoveRowBy(-page);
            return true;
        case Qt::Key_PageDown:
            MoveRowBy(page);
            return true;
        case Qt::Key_Home:
            if (ctrl) MoveRowBy(-Engine().RowCount());
            return true;
        case Qt::Key_End:
            if (ctrl) MoveRowBy(Engine().RowCount());
            return true;
        case Qt::Key_Space:
            Toggle();
            return true;
        default:
            return true;  // no typing into a cell without its editor
    }
}

bool GridView::EditorKey(QKeyEvent* e) {
    if (!Enabled()) return true;
    // Ctrl and Alt combinations go to the editor itself.
    if ((e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) return false;
    const bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
    const bool line = editorKind_ == EditorKind::Line;
    switch (e->key()) {
        case Qt::Key_Tab:
            NextColumn(!shift);
            return true;
        case Qt::Key_Backtab:
            NextColumn(false);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // Up, Down and Enter belong to a list editor itself; only a line editor turns them
            // into row moves or commits.
            if (!line) return false;
            MoveRowBy(e->key() == Qt::Key_Up ? -1 : 1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!line) return false;
            // After the commit, the line shows what the engine now holds.
            AcceptPending();
            if (!Detached()) RefreshEditor();
            return true;
        default:
            return false;
    }
}

bool GridView::ViewportPress(QMouseEvent* e) {
    if (!Enabled() || e->button() != Qt::LeftButton) return true;
    // The press gives the grid the focus; when the field being left (here or elsewhere) kept it,
    // its text was rejected and the click goes nowhere.
    if (window()->focusWidget() != table_) return true;
    if (!AcceptPending() || Detached()) return true;
    const QPoint p = e->position().toPoint();
    const QModelIndex index = table_->indexAt(p);
    // A click outside any cell reaches the engine as row 0 with an empty column name.
    const long row = index.isValid() ? index.row() + 1 : 0;
    const std::string column = index.isValid() ? model_->ColumnAt(index.column()).name : std::string();
    const QPoint at = table_->viewport()->mapTo(this, p);
    rt::DataWindow& dw = Engine();
    // Coordinates are in layout units, relative to the grid view.
    dw.Click(row, column, UnitsX(at.x()), UnitsY(at.y()));
    if (Detached()) return true;
    // A toggle happens only if the engine actually made the clicked check box cell current.
    if (index.isValid() && dw.GetRow() == row && dw.GetColumnName() == column &&
        model_->ColumnAt(index.column()).edit == EditStyle::CheckBox) {
        Toggle();
        if (Detached()) return true;
    }
    // The editor then opens on whatever cell the engine settled on, and the focus goes into it, or
    // onto the table when no editor opens.
    UpdateCurrentEditor();
    if (editor_) {
        MoveFocus(editor_, Qt::MouseFocusReason);
    } else if (window()->focusWidget() != table_ && table_->focusPolicy() != Qt::NoFocus) {
        MoveFocus(table_, Qt::MouseFocusReason);
    }
    return true;
}

bool GridView::ViewportDoubleClick(QMouseEvent* e) {
    if (!Enabled() || e->button() != Qt::LeftButton) return true;
    const QPoint p = e->position().toPoint();
    const QModelIndex index = table_->indexAt(p);
    const QPoint at = table_->viewport()->mapTo(this, p);
    // A double click moves nothing; it only reports the cell to the engine.
    Engine().DoubleClick(index.isValid() ? index.row() + 1 : 0,
                         index.isValid() ? model_->ColumnAt(index.column()).name : std::string(),
                         UnitsX(at.x()), UnitsY(at.y()));
    return true;
}

bool GridView::EditorPress(QObject* watched, QMouseEvent* e) {
    if (!Enabled()) return true;
    if (e->button() != Qt::LeftButton) return false;
    // The field being left refused to let go: the click goes nowhere.
    if (window()->focusWidget() != editor_) return true;
    rt::DataWindow& dw = Engine();
    const long row = dw.GetRow();
    const std::string column = dw.GetColumnName();
    const QPoint at = static_cast<QWidget*>(watched)->mapTo(this, e->position().toPoint());
    dw.Click(row, column, UnitsX(at.x()), UnitsY(at.y()));
    if (Detached() || !editor_) return true;
    // The press is swallowed when the engine moved to another row or column, since this editor is
    // about to be replaced. Otherwise the editor handles the press.
    return dw.GetRow() != row || dw.GetColumnName() != column;
}

bool GridView::eventFilter(QObject* watched, QEvent* e) {
    if (Detached() || model_ == nullptr) return false;
    if (watched == table_->viewport()) {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
                return ViewportPress(static_cast<QMouseEvent*>(e));
            case QEvent::MouseButtonDblClick:
                return ViewportDoubleClick(static_cast<QMouseEvent*>(e));
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
                // Releases and moves are swallowed, so the table does not react to drags.
                return true;
            default:
                return false;
        }
    }
    if (watched == table_) {
        switch (e->type()) {
            case QEvent::KeyPress:
                return TableKey(static_cast<QKeyEvent*>(e));
            case QEvent::FocusIn: {
                ShowCurrentCell();
                const auto reason = static_cast<QFocusEvent*>(e)->reason();
                // Focus coming to the table by keyboard or program passes on to the editor. Mouse
                // focus is excluded because ViewportPress places it; popup focus is also left on
                // the table.
                if (!Syncing() && editor_ && reason != Qt::MouseFocusReason &&
                    reason != Qt::PopupFocusReason) {
                    MoveFocus(editor_, reason);
                }
                return false;
            }
            default:
                return false;
        }
    }
    if (editor_ && watched == editor_) {
        switch (e->type()) {
            case QEvent::FocusOut:
                // The editor still receives the focus-out event after EditorFocusOut runs.
                EditorFocusOut(editor_, static_cast<QFocusEvent*>(e)->reason());
                return false;
            case QEvent::KeyPress:
                return EditorKey(static_cast<QKeyEvent*>(e));
            case QEvent::MouseButtonPress:
                return EditorPress(watched, static_cast<QMouseEvent*>(e));
            case QEvent::MouseButtonDblClick: {
                if (!Enabled()) return true;
                const QPoint at = editor_->mapTo(this, static_cast<QMouseEvent*>(e)->position().toPoint());
                Engine().DoubleClick(Engine().GetRow(), Engine().GetColumnName(), UnitsX(at.x()),
                                     UnitsY(at.y()));
                return false;
            }
            case QEvent::Wheel:
                // A wheel over a list without the focus is swallowed, so scrolling past it does
                // not change its value.
                return editorKind_ == EditorKind::List && window()->focusWidget() != editor_;
            default:
                return false;
        }
    }
    return false;
}

void GridView::OnChange(rt::Change change, long row, int column) {
    if (Detached() || model_ == nullptr) return;
    if (change == rt::Change::Reset || change == rt::Change::RowDeleted) {
        // The view drops the editors of rows that go; keep the focus in the grid meanwhile.
        if (editor_ && window()->focusWidget() == editor_) MoveFocus(table_);
    }
    switch (change) {
        case rt::Change::Reset:
            // Reset rebuilds everything in order: the model, the grey row, the totals, the layout
            // (the row count changes the table height), the scroll position, then the editor.
            model_->Reload();
            shownRow_ = Engine().GetRow();
            RefreshSummary();
            LayOut();
            ScrollToCurrent();
            UpdateCurrentEditor();
            break;
        case rt::Change::RowInserted:
        case rt::Change::RowDeleted:
            if (change == rt::Change::RowInserted) {
                model_->Inserted(row);
            } else {
                model_->Removed(row);
            }
            // The current row may have shifted with the inserted or deleted row.
            shownRow_ = Engine().GetRow();
            // Rows below the change moved, so their grey and selection colours are repainted.
            table_->viewport()->update();
            RefreshSummary();
            LayOut();
            UpdateCurrentEditor();
            break;
        case rt::Change::ItemChanged:
            model_->CellChanged(row, column);
            RefreshSummary();
            break;
        case rt::Change::RowReselected:
            model_->RowChanged(row);
            RefreshSummary();
            // The editor only needs refreshing when the reselected row is the current one.
            if (row == Engine().GetRow()) RefreshEditor();
            break;
        case rt::Change::CurrentRow:
            // Both the old and the new row are repainted, so the grey moves.
            model_->RowChanged(shownRow_);
            shownRow_ = Engine().GetRow();
            model_->RowChanged(shownRow_);
            ScrollToCurrent();
            UpdateCurrentEditor();
            break;
        case rt::Change::CurrentColumn:
            ScrollToCurrent();
            UpdateCurrentEditor();
            break;
        case rt::Change::EditText:
            // Pushing() is true while this view sends its own edit, so a line being typed in is
            // not rewritten.
            if (!Pushing()) RefreshEditor();
            break;
        case rt::Change::Selection:
            // Row 0 stands for a selection change over many rows, so the whole viewport is
            // repainted.
            if (row == 0) {
                table_->viewport()->update();
            } else {
                model_->RowChanged(row);
            }
            break;
    }
}

void GridView::ApplyEnabled() {
    const bool on = Enabled();
    table_->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    // Disabling takes the focus out of the grid. The editor then closes in UpdateCurrentEditor,
    // whose target requires Enabled().
    if (!on && FocusInside()) {
        const SyncGuard quiet(*this);
        window()->focusWidget()->clearFocus();
    }
    UpdateCurrentEditor();
}

void GridView::SetVScrollBar(bool on) {
    // Only the vertical bar is controlled here; the horizontal bar stays as needed.
    table_->setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

}  // namespace rt::ui::dwview
