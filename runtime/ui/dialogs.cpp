#include "runtime/ui/dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpacerItem>
#include <QStringList>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/ui/accessible.h"
#include "runtime/ui/window.h"

namespace rt::ui {

namespace {

void KeepTextOnScreen(QMessageBox& box);

// A message box whose Esc key and close box answer as EscapeAnswer says, or do nothing.
class MessageBoxDialog : public QMessageBox {
  public:
    MessageBoxDialog(QWidget* parent, bool escapes) : QMessageBox(parent), escapes_(escapes) {
        if (!escapes_) setWindowFlag(Qt::WindowCloseButtonHint, false);
        ShowFocusAlways();
    }

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!escapes_ && e->matches(QKeySequence::Cancel)) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void showEvent(QShowEvent* e) override {
        QMessageBox::showEvent(e);
        KeepTextOnScreen(*this);
    }
    void closeEvent(QCloseEvent* e) override {
        if (!escapes_) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }

  private:
    bool escapes_;
};

QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// "DAT Files (*.DAT),*.DAT,All Files (*.*),*.*" -> "DAT Files (*.DAT);;All Files (*.*)"
QString QtFilter(const std::string& filter) {
    QStringList parts = Q(filter).split(',');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i].trimmed();
        QString pattern = parts[i + 1].trimmed().replace(';', ' ');
        if (!desc.contains('(')) desc += " (" + pattern + ")";
        out << desc;
    }
    return out.join(";;");
}

QString StartFolder(const std::string& dir) {
    // A drive letter means nothing here: start in the user's home folder.
    if (dir.empty() || (dir.size() >= 2 && dir[1] == ':')) return QDir::homePath();
    return Q(dir);
}

// What a window frame draws beside the title: its icon, its buttons and their gaps.
constexpr int kTitleBarExtras = 150;
// The frame's own borders, and what the box keeps around it on the screen.
constexpr int kFrameBorders = 40;
// What the screen keeps beside a box for the frame's title bar and the desktop's own panels.
constexpr int kFrameHeight = 80;
// What the box keeps around its text: margins, the icon's gap.
constexpr int kAroundText = 60;

QRect ScreenArea(const QMessageBox& box) {
    const QScreen* screen = box.screen() != nullptr ? box.screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The text of a box, wrapped between words, and anywhere in a run too long for a line (a pasted
// value, a path, a line of Chinese without punctuation): never cut, never shortened. The toolkit's
// own label wraps between words only, so that such a run runs off the box's edge.
class WrappedText : public QLabel {
  public:
    WrappedText(const QString& text, int widest, QWidget* parent) : QLabel(text, parent), widest_(widest) {
        setTextFormat(Qt::PlainText);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        QTextLayout layout;
        const QMargins m = contentsMargins();
        return LayOut(layout, width - m.left() - m.right()) + m.top() + m.bottom();
    }
    // As wide as its longest line, up to the widest a box lets its text be.
    QSize minimumSizeHint() const override {
        int longest = 0;
        for (const QString& line : text().split('\n'))
            longest = std::max(longest, fontMetrics().horizontalAdvance(line) + 1);
        const QMargins m = contentsMargins();
        const int width = std::min(longest, widest_) + m.left() + m.right();
        return {width, heightForWidth(width)};
    }
    QSize sizeHint() const override { return minimumSizeHint(); }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        QTextLayout layout;
        const QRect room = contentsRect();
        LayOut(layout, room.width());
        layout.draw(&painter, room.topLeft());
    }

  private:
    // Lays the text out in lines of `width`; its height.
    int LayOut(QTextLayout& layout, int width) const {
        QString shown = text();
        shown.replace('\n', QChar::LineSeparator);
        layout.setText(shown);
        layout.setFont(font());
        QTextOption option(alignment());
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        qreal height = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        return static_cast<int>(std::ceil(height));
    }

    int widest_;
};

// The width of the program's message boxes. A window frame draws the title beside its buttons and
// cuts what does not fit: a box is made at least as wide as its whole title, never wider than the
// screen, and its text wraps within that, every character of it shown. Takes the box's title and
// text as they are set; call it before the box is shown.
void FitMessageBox(QMessageBox& box) {
    const QRect area = ScreenArea(box);
    const int widest = area.width() - kFrameBorders;
    // The toolkit makes a box no wider than this, whatever its text.
    const int boxWidth = area.width() <= 1024 ? widest : std::min(area.width() - 480, 1000);
    const int iconWidth =
        box.iconPixmap().isNull()
            ? 0
            : static_cast<int>(box.iconPixmap().width() / box.iconPixmap().devicePixelRatio());
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;

    // The box's own label gives its place to one that wraps anywhere, and stays, hidden, as the
    // toolkit's to size.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        auto* text = new WrappedText(box.text(), std::max(100, boxWidth - iconWidth - kAroundText), &box);
        text->setFont(label->font());
        text->setContentsMargins(label->contentsMargins());
        text->setAlignment(label->alignment());
        delete grid->replaceWidget(label, text);
        label->hide();
        label->setObjectName(QStringLiteral("laurel_msgbox_toolkit_label"));
        text->setObjectName(QStringLiteral("qt_msgbox_label"));
    }

    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarExtras;
    grid->addItem(new QSpacerItem(std::min(titleWidth, widest), 0, QSizePolicy::Minimum), grid->rowCount(), 0,
                  1, std::max(1, grid->columnCount()));
}

// A text of more lines than the screen holds at the width the toolkit gave the box: the text goes
// into an area of the screen's height that scrolls, every line of it still there. Call it once
// the box has its size, when it is shown.
void KeepTextOnScreen(QMessageBox& box) {
    const int room = ScreenArea(box).height() - kFrameHeight;
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (box.height() <= room || label == nullptr || grid == nullptr ||
        box.findChild<QScrollArea*>(QStringLiteral("laurel_msgbox_scroll")) != nullptr)
        return;
    const int excess = box.height() - room;
    const int bar = box.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &box);
    const QSize shown = label->size();
    auto* area = new QScrollArea(&box);
    area->setObjectName(QStringLiteral("laurel_msgbox_scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setFixedSize(shown.width() + bar,
                       std::max(label->fontMetrics().lineSpacing() * 3, shown.height() - excess));
    delete grid->replaceWidget(label, area);
    area->setWidget(label);
    area->show();
    box.setFixedSize(box.width() + bar, box.height() - shown.height() + area->height());
    grid->activate();
}

// How many lines of a box's details show at once; the others are a scroll away.
constexpr int kDetailLines = 12;

// The details of a box, below its text: as many lines as there are, in an area of a few lines'
// height that scrolls, so that the box stays on the screen whatever their number, and each line
// whole, wrapped where it is longer than the area is wide.
void AddDetails(QMessageBox& box, const std::string& details) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (details.empty() || grid == nullptr) return;
    auto* area = new QPlainTextEdit(&box);
    area->setObjectName(QStringLiteral("laurel_msgbox_details"));
    area->setAccessibleName(QStringLiteral("详细情况"));
    area->setReadOnly(true);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setPlainText(Q(details));
    const QFontMetrics metrics(area->font());
    area->setFixedHeight(metrics.lineSpacing() * kDetailLines + 2 * area->frameWidth() +
                         static_cast<int>(2 * area->document()->documentMargin()));
    area->setMinimumWidth(std::min(metrics.averageCharWidth() * 64, ScreenArea(box).width() - 200));
    // Below the text, in its column, above the buttons: where the toolkit puts a box's informative
    // text.
    int row = 0, column = 1, rows = 1, columns = 1;
    if (const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        if (const int at = grid->indexOf(label); at >= 0)
            grid->getItemPosition(at, &row, &column, &rows, &columns);
    grid->addWidget(area, row + rows, column, 1, columns);
}

// Title, text, icon and buttons of a box as `r` asks; returns the buttons in their order.
std::vector<QPushButton*> SetUp(QMessageBox& box, const MessageRequest& r, int escape) {
    box.setWindowTitle(Q(r.title));
    // A value the user typed is shown as typed, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(Q(r.text));
    switch (r.icon) {
        case Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case Icon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case Icon::StopSign:
            box.setIcon(QMessageBox::Critical);
            break;
        case Icon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    std::vector<std::pair<QString, QMessageBox::ButtonRole>> specs;
    switch (r.buttons) {
        case Buttons::OK:
            specs = {{"确定", QMessageBox::AcceptRole}};
            break;
        case Buttons::OKCancel:
            specs = {{"确定", QMessageBox::AcceptRole}, {"取消", QMessageBox::RejectRole}};
            break;
        case Buttons::YesNo:
            specs = {{"是", QMessageBox::YesRole}, {"否", QMessageBox::NoRole}};
            break;
        case Buttons::YesNoCancel:
            specs = {
                {"是", QMessageBox::YesRole}, {"否", QMessageBox::NoRole}, {"取消", QMessageBox::RejectRole}};
            break;
        case Buttons::RetryCancel:
            specs = {{"重试", QMessageBox::AcceptRole}, {"取消", QMessageBox::RejectRole}};
            break;
        case Buttons::AbortRetryIgnore:
            specs = {{"中止", QMessageBox::RejectRole},
                     {"重试", QMessageBox::AcceptRole},
                     {"忽略", QMessageBox::AcceptRole}};
            break;
        case Buttons::Cancel:
            specs = {{"取消", QMessageBox::RejectRole}};
            break;
    }
    std::vector<QPushButton*> buttons;
    for (auto& [text, role] : specs) buttons.push_back(box.addButton(text, role));
    int def =
        r.defaultButton >= 1 && r.defaultButton <= static_cast<int>(buttons.size()) ? r.defaultButton : 1;
    box.setDefaultButton(buttons[def - 1]);
    if (escape != 0) box.setEscapeButton(buttons[static_cast<size_t>(escape) - 1]);
    FitMessageBox(box);
    AddDetails(box, r.details);
    return buttons;
}

// The answer of the button that closed the box, 0 for none.
int Clicked(const QMessageBox& box, const std::vector<QPushButton*>& buttons) {
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i) + 1;
    return 0;
}

// How often a waiting box looks whether the wait is over.
constexpr int kWaitingPollMs = 50;

// While it lives, a box or a dialog is open: when it goes, the window that was active is again,
// with the keyboard on the control that had it. Left to itself the window system may hand the
// keyboard to the window's first control, or to none at all.
class FocusKept {
  public:
    FocusKept() : window_(QApplication::activeWindow()), widget_(QApplication::focusWidget()) {}
    ~FocusKept() {
        if (window_ == nullptr || QCoreApplication::closingDown()) return;
        window_->activateWindow();
        if (widget_ != nullptr && widget_->window() == window_ && widget_->isVisible() &&
            widget_->isEnabled())
            widget_->setFocus(Qt::ActiveWindowFocusReason);
    }
    FocusKept(const FocusKept&) = delete;
    FocusKept& operator=(const FocusKept&) = delete;

  private:
    QPointer<QWidget> window_;
    QPointer<QWidget> widget_;
};

class QtDialogs : public DialogService {
  public:
    int Message(const MessageRequest& r) override {
        const int escape = EscapeAnswer(r.buttons);
        const FocusKept focus;
        MessageBoxDialog box(QApplication::activeWindow(), escape != 0);
        const std::vector<QPushButton*> buttons = SetUp(box, r, escape);
        for (;;) {
            box.exec();
            if (const int answer = Clicked(box, buttons)) return answer;
            // Closed without a button: a box without a way out asks again, unless the program is
            // ending under it.
            if (escape != 0) return escape;
            if (QCoreApplication::closingDown()) return static_cast<int>(buttons.size());
        }
    }

    int Waiting(const MessageRequest& r, const std::function<bool()>& over) override {
        const int escape = EscapeAnswer(r.buttons);
        const FocusKept focus;
        MessageBoxDialog box(QApplication::activeWindow(), escape != 0);
        const std::vector<QPushButton*> buttons = SetUp(box, r, escape);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &box, [&] {
            if (over()) box.done(0);
        });
        poll.start(kWaitingPollMs);
        if (over()) return 0;
        box.exec();
        if (const int answer = Clicked(box, buttons)) return answer;
        return over() ? 0 : escape;
    }

    FileAnswer File(const FileRequest& r) override {
        const FocusKept focus;
        QFileDialog dialog(QApplication::activeWindow(), Q(r.title), StartFolder(r.initialDir),
                           QtFilter(r.filter));
        ShowFocusAlways();
        NameListsByLabels(&dialog);
        dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // The dialog adds the extension itself, so that its question about replacing an existing
        // file is asked about the file that will really be written.
        if (!r.extension.empty()) dialog.setDefaultSuffix(Q(r.extension));
        // The toolkit gives it the same size at any scale; at twice the size on a small screen its
        // buttons and the type of file would lie past the screen's edges. Its controls fit far less.
        dialog.resize(
            dialog.size().boundedTo(WindowRoom(dialog).size()).expandedTo(dialog.minimumSizeHint()));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {0, {}, {}};
        QFileInfo info(dialog.selectedFiles().front());
        return {1, info.absoluteFilePath().toStdString(), info.fileName().toStdString()};
    }

    void Help(const std::string& path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path))); }
    void Link(const std::string& url) override { QDesktopServices::openUrl(QUrl(Q(url))); }
};

}  // namespace

std::unique_ptr<DialogService> MakeQtDialogs() {
    return std::make_unique<QtDialogs>();
}

namespace {
// The Qt service is the default wherever this library is loaded.
const bool kQtDefault = (rt::SetDefaultDialogs(&MakeQtDialogs), true);
}  // namespace

}  // namespace rt::ui
