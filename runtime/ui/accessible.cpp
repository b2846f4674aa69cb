#include "runtime/ui/accessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <vector>

namespace rt::ui {

namespace {

QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

bool Blank(QChar c) {
    return c == u' ' || c == u'\t' || c == QChar(0x3000);
}

// A character of a script written without blanks between its words.
bool Ideographic(QChar c) {
    return c.unicode() >= 0x2E80 && !Blank(c);
}

// An entry of a drop-down's list while the list is not dropped down, as a reader finds it: its text,
// selected when it is the chosen one.
class ChoiceRead : public QAccessibleInterface {
  public:
    ChoiceRead(QAccessibleInterface* list, QComboBox* box, int row) : list_(list), box_(box), row_(row) {}

    bool isValid() const override { return box_ != nullptr && row_ < box_->count(); }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return list_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? box_->itemText(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = true;
        s.selectable = true;
        s.selected = isValid() && box_->currentIndex() == row_;
        return s;
    }

  private:
    QAccessibleInterface* list_;
    QPointer<QComboBox> box_;
    int row_;
};

// The list of a drop-down that is not dropped down, as a reader finds it: every entry, the chosen one
// selected, each read from the box. The toolkit's own list would have to be moved to the chosen
// entry first, and its moving tells a reader that the focus went there, wherever it is.
class ChoicesRead : public QAccessibleInterface, public QAccessibleTableInterface {
  public:
    explicit ChoicesRead(QComboBox* box) : box_(box) {}
    ~ChoicesRead() override {
        for (const QAccessible::Id id : entries_) QAccessible::deleteAccessibleInterface(id);
    }
    ChoicesRead(const ChoicesRead&) = delete;
    ChoicesRead& operator=(const ChoicesRead&) = delete;

    bool isValid() const override { return box_ != nullptr; }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(box_); }
    QAccessibleInterface* child(int index) const override { return cellAt(index, 0); }
    int childCount() const override { return rowCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (QAccessible::accessibleInterface(entries_[i]) == child) return static_cast<int>(i);
        return -1;
    }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::List; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface*>(this) : nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (column != 0 || row < 0 || row >= rowCount()) return nullptr;
        // Made once for each row and kept, as the toolkit keeps those it makes.
        auto* self = const_cast<ChoicesRead*>(this);
        while (entries_.size() <= static_cast<std::size_t>(row))
            entries_.push_back(QAccessible::registerAccessibleInterface(
                new ChoiceRead(self, box_, static_cast<int>(entries_.size()))));
        return QAccessible::accessibleInterface(entries_[static_cast<std::size_t>(row)]);
    }
    int selectedCellCount() const override { return static_cast<int>(selectedRows().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const int row : selectedRows()) cells << cellAt(row, 0);
        return cells;
    }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return selectedCellCount(); }
    int columnCount() const override { return 1; }
    int rowCount() const override { return box_ != nullptr ? box_->count() : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        if (box_ == nullptr || box_->currentIndex() < 0) return {};
        return {box_->currentIndex()};
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }
    // Choosing is the drop-down's own business, in its list dropped down.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

  private:
    QPointer<QComboBox> box_;
    mutable std::vector<QAccessible::Id> entries_;
};

// A drop-down list as a screen reader sees it, named by its label: the toolkit's own on Linux
// gives it its current entry for a name, which is its value. The chosen entry is offered every
// way a reader looks for it: as the value (what a reader on Windows reads), as the text of the box
// (what the toolkit's bridge to Linux passes on, where it drops the value) and as the selected
// entry of its list, which is its child. Nothing a reader asks moves anything.
class NamedComboBox : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("activated(int)"));
    }
    ~NamedComboBox() override {
        if (choices_ != 0) QAccessible::deleteAccessibleInterface(choices_);
    }
    NamedComboBox(const NamedComboBox&) = delete;
    NamedComboBox& operator=(const NamedComboBox&) = delete;

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The chosen entry, read as a text that cannot be edited.
    QString text(int start, int end) const override {
        return Box()->currentText().mid(start, end < 0 ? -1 : end - start);
    }
    int characterCount() const override { return static_cast<int>(Box()->currentText().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return Box()->currentText();
        if (t == QAccessible::Accelerator)
            return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 1; }
    // Dropped down, its list is the toolkit's, on the entry the user is moving through.
    QAccessibleInterface* child(int index) const override {
        if (index != 0) return nullptr;
        if (Box()->view()->isVisible()) return QAccessible::queryAccessibleInterface(Box()->view());
        if (choices_ == 0) choices_ = QAccessible::registerAccessibleInterface(new ChoicesRead(Box()));
        return QAccessible::accessibleInterface(choices_);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        return child->object() == Box()->view() ||
                       (choices_ != 0 && child == QAccessible::accessibleInterface(choices_))
                   ? 0
                   : -1;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = Box()->view()->isVisible();
        return s;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) Box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
    mutable QAccessible::Id choices_ = 0;
};

// A text that opens a web page: a link, named by what it reads, pressed like a button.
class SpokenLink : public QAccessibleWidget {
  public:
    explicit SpokenLink(QLabel* label) : QAccessibleWidget(label, QAccessible::Link) {
        addControllingSignal(QStringLiteral("linkActivated(QString)"));
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QString::fromStdString(SpokenText(static_cast<QLabel*>(widget())->text().toStdString()));
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action != pressAction()) return;
        // What Enter does on it.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &press);
    }
};

// A text the program puts up to say what it is doing: read out as it appears, wherever the focus is.
class SpokenNotice : public QAccessibleWidget {
  public:
    explicit SpokenNotice(QLabel* label) : QAccessibleWidget(label, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

constexpr const char* kLinkProperty = "laurel_link";
constexpr const char* kNoticeProperty = "laurel_notice";
constexpr const char* kDialogProperty = "laurel_dialog";

QAccessibleInterface* NamedInterfaces(const QString&, QObject* object) {
    if (auto* label = qobject_cast<QLabel*>(object);
        label != nullptr && label->property(kLinkProperty).toBool())
        return new SpokenLink(label);
    if (auto* label = qobject_cast<QLabel*>(object);
        label != nullptr && label->property(kNoticeProperty).toBool())
        return new SpokenNotice(label);
    if (auto* window = qobject_cast<QWidget*>(object);
        window != nullptr && window->isWindow() && window->property(kDialogProperty).toBool())
        return new QAccessibleWidget(window, QAccessible::Dialog);
    auto* box = qobject_cast<QComboBox*>(object);
    if (box != nullptr && !box->isEditable() && !box->accessibleName().isEmpty())
        return new NamedComboBox(box);
    return nullptr;
}

}  // namespace

std::string SpokenText(std::string_view text) {
    const QString in = Q(text);
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in.at(i);
        if (c == u'&') {
            if (i + 1 < in.size() && in.at(i + 1) == u'&') out += in.at(++i);
            continue;
        }
        if (!Blank(c)) {
            out += c;
            continue;
        }
        qsizetype end = i;
        while (end < in.size() && Blank(in.at(end))) ++end;
        // Blanks between or beside ideographs only space the characters out.
        const bool spacing =
            (!out.isEmpty() && Ideographic(out.back())) || (end < in.size() && Ideographic(in.at(end)));
        if (!spacing && !out.isEmpty() && end < in.size()) out += u' ';
        i = end - 1;
    }
    while (!out.isEmpty() && (out.back() == u'：' || out.back() == u':')) out.chop(1);
    return out.toStdString();
}

std::string SpokenText(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) {
        const std::string said = SpokenText(p);
        if (said.empty()) continue;
        if (!out.empty()) out += ' ';
        out += said;
    }
    return out;
}

std::string CommandText(std::string_view text) {
    QString t = Q(text.substr(0, text.find('\t')));
    // "系统管理(&S)", "本台电脑的数据库(&L)（…）": the bracketed access key is no part of what the
    // command is called.
    for (qsizetype open = t.indexOf(QStringLiteral("(&")); open >= 0;
         open = t.indexOf(QStringLiteral("(&"), open)) {
        if (open + 3 < t.size() && t.at(open + 2) != u'&' && t.at(open + 3) == u')')
            t.remove(open, 4);
        else
            ++open;
    }
    return SpokenText(t.toStdString());
}

namespace {
void InstallNamedInterfaces() {
    static const bool installed = (QAccessible::installFactory(NamedInterfaces), true);
    (void)installed;
}

// The toolkit marks the control that has the focus only once Tab has moved it there, and forgets
// that again whenever a window is shown. Whoever uses the keyboard alone must see where the focus
// is from the first moment, whatever put it there: each window is marked again as it is shown and
// as a control of it takes the focus, before that control is painted.
class FocusMarker : public QObject {
  public:
    explicit FocusMarker(QObject* application) : QObject(application) {
        application->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::Show) {
            if (auto* w = qobject_cast<QWidget*>(watched);
                w != nullptr && (e->type() == QEvent::FocusIn || w->isWindow()))
                w->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        }
        return false;
    }
};
}  // namespace

void ShowFocusAlways() {
    static QPointer<FocusMarker> marker;
    if (marker != nullptr || QCoreApplication::instance() == nullptr) return;
    marker = new FocusMarker(QCoreApplication::instance());  // the application owns it
}

void SetSpokenName(QWidget* widget, std::string_view name, std::string_view description) {
    InstallNamedInterfaces();
    if (widget == nullptr) return;
    widget->setAccessibleName(Q(name));
    widget->setAccessibleDescription(Q(description));
}

namespace {
// The toolkit made the widget's interface when the widget was made (it does whenever a widget
// changes): forgotten, the next one asked for is the one of `role`.
void Remake(QWidget* widget, QAccessible::Role role) {
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
        made != nullptr && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// Names the drop-down lists of a window of the toolkit's own (a file dialog) after their labels.
class NamesByLabels : public QObject {
  public:
    explicit NamesByLabels(QWidget* window) : QObject(window) { window->installEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Its controls are made by the time it shows.
        if (e->type() != QEvent::Show) return false;
        auto* window = static_cast<QWidget*>(watched);
        for (QLabel* label : window->findChildren<QLabel*>()) {
            auto* box = qobject_cast<QComboBox*>(label->buddy());
            // The toolkit's file dialog gives its drop-downs' labels no buddy, only the name.
            if (QString name = label->objectName();
                box == nullptr && name.endsWith(QStringLiteral("Label"))) {
                name.chop(5);
                box = window->findChild<QComboBox*>(name + QStringLiteral("Combo"));
                if (box != nullptr) label->setBuddy(box);
            }
            if (box == nullptr || !box->accessibleName().isEmpty()) continue;
            SetSpokenName(box, CommandText(label->text().toStdString()));
            // The toolkit's own interface for it reads its entry for its name.
            if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(box);
                made != nullptr && dynamic_cast<NamedComboBox*>(made) == nullptr)
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        }
        return false;
    }
};

// Marks `widget` to be read in `role` (the mark outlives a remade interface) and remakes its
// interface now.
void SpeakAs(QWidget* widget, const char* mark, QAccessible::Role role) {
    InstallNamedInterfaces();
    if (widget == nullptr) return;
    widget->setProperty(mark, true);
    Remake(widget, role);
}
}  // namespace

void SetSpokenLink(QLabel* label) {
    SpeakAs(label, kLinkProperty, QAccessible::Link);
}

void SetSpokenNotice(QLabel* label) {
    SpeakAs(label, kNoticeProperty, QAccessible::Notification);
}

void SetSpokenDialog(QWidget* window) {
    SpeakAs(window, kDialogProperty, QAccessible::Dialog);
}

void NameListsByLabels(QWidget* window) {
    InstallNamedInterfaces();
    if (window != nullptr) new NamesByLabels(window);  // the window owns it
}

void Announce(QLabel* notice) {
    if (notice == nullptr || !notice->isVisible() || notice->text().isEmpty()) return;
    // The toolkit has no event that has a text read out; a reader reads a notice that appears.
    // Appearing again is what a notice already shown does when its text changes.
    QAccessibleEvent shown(notice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

}  // namespace rt::ui
