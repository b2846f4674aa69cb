/*
 * Runs the data-source dialog, where the user chooses this computer's own database file, a
 * PostgreSQL server, or the data source shared by all users of the machine. create builds the
 * controls, fills the server fields from the current or kept server, and wires the handlers.
 * rb_clicked and cbx_tls_clicked keep the fields enabled to match the choice. Test and OK both
 * build data-source entries and pass them to Serves, which uses Try to connect and check the
 * tables. OK may then offer to copy recommendations through OfferCopy on the same connected
 * transaction, and Settle writes or removes the user data source, sets changed and restart, and
 * closes the dialog.
 */
#include "records/w_datasource.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "exchange/package.h"
#include "records/data_source.h"
#include "records/globals.h"
#include "runtime/platform/files.h"
#include "runtime/platform/path.h"
#include "runtime/text/text.h"
#include "runtime/ui/datawindow_control.h"
#include "runtime/ui/dialogs.h"
#include "schema/tables.h"
#include "sections/globals.h"

namespace laurel::records {

namespace {

using rt::ConnectProblem;
using rt::ui::Buttons;
using rt::ui::Icon;

// Title of every message box this dialog shows.
constexpr const char* kTitle = "提示信息";

// A message box with the dialog's title and an exclamation icon unless another is given.
void Say(const std::string& text, Icon icon = Icon::Exclamation) {
    rt::ui::MessageBox(kTitle, text, icon);
}

// The connect string inside a DBParm, its quotes doubled.
std::string DBParmFor(const std::string& connect) {
    // Each single quote is doubled so the string can sit inside the quoted value; for example a'b
    // becomes Connectstring='a''b'.
    std::string quoted;
    for (char c : connect) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return "Connectstring='" + quoted + "'";
}

// Puts the separator only between names, so {"a","b"} gives "a、b", one name gives itself, and no
// names give an empty string.
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : "、") + n;
    return text;
}

// What the user is told when the database cannot be reached, in the words of what kept it away.
std::string ConnectMessage(const rt::DataSourceEntries& entries, const std::string& diagnostic) {
    // Host and port come from the entries that were tried, not from the dialog's fields, so the
    // message names what was actually attempted.
    const std::string host = rt::EntryValue(entries, "Servername");
    const std::string port = rt::EntryValue(entries, "Port");
    switch (rt::ClassifyConnectFailure(diagnostic)) {
        case ConnectProblem::Refused:
            return "无法连接到服务器 " + host + "（端口 " + port +
                   "）。\n请检查服务器地址和端口是否正确，\n服务器是否已经启动并接受本机的连接。";
        case ConnectProblem::NoAnswer:
            return "服务器没有应答（" + host + "，端口 " + port +
                   "）。\n连接已经发出，但在规定的时间内没有得到回答：\n服务器可能过于繁忙，或网络有故障。\n"
                   "请稍后再试，或请数据库管理员检查服务器和网络。";
        case ConnectProblem::WrongLogin:
            return "服务器不接受用户名“" + rt::EntryValue(entries, "Username") +
                   "”和所填的密码，请检查后重新输入。";
        case ConnectProblem::NoSuchDatabase:
            return "服务器上没有名为“" + rt::EntryValue(entries, "Database") +
                   "”的数据库，请检查数据库的名称。";
        case ConnectProblem::CertificateRefused:
            return "服务器的证书没有通过验证：\n它不是由所选证书文件的颁发机构签发的，\n或不是为服务器地址“" +
                   host + "”签发的，或证书文件无法读取。\n请检查服务器地址和证书文件。";
        case ConnectProblem::NoTls:
            return "服务器不提供加密连接，请与数据库管理员联系。";
        case ConnectProblem::NotAllowed:
            return "服务器不接受来自本机或用户“" + rt::EntryValue(entries, "Username") +
                   "”的连接，请与数据库管理员联系。";
        case ConnectProblem::NoDriver:
            return "本机没有安装所需的 ODBC 驱动程序“" + rt::EntryValue(entries, "Driver") + "”。";
        case ConnectProblem::Other:
            break;
    }
    // Reached for ConnectProblem::Other, where the driver's raw diagnostic is the only thing left
    // to show.
    return "无法连接到数据库。\n详细信息：" + diagnostic;
}

// A file counts only if it is a regular file and can also be opened for reading. The error_code
// overload returns false instead of throwing on a missing path or denied access.
bool Readable(const std::string& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(rt::FsPath(file), ec) && std::ifstream(rt::FsPath(file)).good();
}

// The file is named in UTF-8, which the file system on Windows would take in the system code page.
bool Exists(const std::string& file) {
    // With the error_code overload, a path that cannot be checked counts as absent rather than
    // throwing.
    std::error_code ec;
    return std::filesystem::exists(rt::FsPath(file), ec);
}

// A refusal of a database during the copy, as the user reads it: the database's own diagnostic
// ("SQLSTATE: message" lines, in the words of the driver and its language) gives way to what the
// class of its state means (`refused` where the class says nothing more), with the state for
// whoever looks into it.
std::string InWords(const std::string& why, const char* refused = "数据库拒绝写入") {
    // A state is five digits or capital letters followed by a colon, and it must not continue a
    // longer word. So "ERROR 23505: x" matches at 6, while the "RROR " after the E at 0 does not,
    // because its sixth character is a space.
    const auto isState = [&why](std::size_t at) {
        if (at + 6 > why.size() || why[at + 5] != ':') return false;
        for (std::size_t i = at; i < at + 5; ++i)
            if (!std::isdigit(static_cast<unsigned char>(why[i])) &&
                !std::isupper(static_cast<unsigned char>(why[i])))
                return false;
        return at == 0 || !std::isalnum(static_cast<unsigned char>(why[at - 1]));
    };
    std::size_t at = 0;
    while (at < why.size() && !isState(at)) ++at;
    // Text with no recognisable state is shown just as the driver gave it.
    if (at == why.size()) return why;
    const std::string state = why.substr(at, 5);
    const std::string cls = state.substr(0, 2);
    std::string meaning = refused;
    if (cls == "08")
        meaning = "与数据库的连接中断";
    else if (cls == "22")
        meaning = "其中的数据不符合数据库中数据表的定义";
    else if (cls == "23")
        meaning = "其中的数据与数据库中已有的数据或规则冲突";
    else if (cls == "40")
        meaning = "与其他用户同时写入时发生冲突，请稍后再试";
    else if (cls == "42")
        meaning = "数据库中的数据表与本程序不一致，或没有读写的权限";
    else if (cls == "53" || cls == "57" || cls == "58")
        meaning = "数据库暂时无法处理（资源不足或正在停止）";
    // Whatever follows the state is dropped. For "ERROR 23505: duplicate key", at is 6 and the
    // class is 23, so the result is "ERROR ", then the conflict wording, then （状态 23505）. An
    // unknown class such as HY keeps the refused wording.
    return why.substr(0, at) + meaning + "（状态 " + state + "）";
}

// What ended a copy, said once.
std::string LossWords(rt::Transaction::Loss loss, bool server) {
    // Gives the opening clause of a sentence, ending in a comma, that CopyReport goes on to
    // finish. Both connection losses read the same; server only chooses between the server and the
    // database wording.
    switch (loss) {
        case rt::Transaction::Loss::ConnectionRestored:
        case rt::Transaction::Loss::ConnectionDown:
            return server ? "复制时与服务器的连接中断了，" : "复制时与数据库的连接中断了，";
        case rt::Transaction::Loss::GivenUp:
            return "已放弃等待数据库应答，";
        case rt::Transaction::Loss::DiskFull:
            return "数据库所在的磁盘已满，";
        case rt::Transaction::Loss::DiskFailed:
            return "数据库文件读写出错，";
        case rt::Transaction::Loss::FileGone:
            return "数据库文件已被删除或移走，";
        case rt::Transaction::Loss::FileReadOnly:
            return "数据库文件或它所在的文件夹不能写入，";
        case rt::Transaction::Loss::Locked:
            return "数据库正被其他程序占用，";
    }
    return {};
}

// What became of the recommendations that a copy went through.
struct CopyTally {
    // Only a count, because copied recommendations are not listed in the report.
    int copied = 0;
    std::vector<std::string> skipped, failed, left;  // each named, a failure with why
    std::optional<rt::Transaction::Loss> lost;       // what ended the copy before its end
};

// The counts in the box; each recommendation not copied, with why, in its scrolling details.
rt::MessageRequest CopyReport(const CopyTally& tally, bool server) {
    // The text says how many were copied, then adds one line each for the skipped and failed
    // counts and for a loss, when there are any. The details list the skipped, failed and left
    // sections in that order, leaving out any that is empty. For example, 3 copied and 1 skipped
    // give two lines of text, a single section of details, and the information icon.
    const std::string there = server ? "服务器上" : "共用的数据库中";
    rt::MessageRequest report{kTitle, std::string("复制到") + (server ? "服务器" : "共用的数据库") +
                                          "：已复制 " + std::to_string(tally.copied) + " 份推荐书。"};
    const auto list = [&report](const std::string& heading, const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        report.details += (report.details.empty() ? "" : "\n") + heading;
        for (const std::string& line : lines) report.details += "\n" + line;
    };
    if (!tally.skipped.empty())
        report.text +=
            "\n" + there + "已有相同编号、没有复制的 " + std::to_string(tally.skipped.size()) + " 份。";
    if (!tally.failed.empty())
        report.text += "\n没有复制成功的 " + std::to_string(tally.failed.size()) + " 份。";
    if (tally.lost) {
        report.text += "\n" + LossWords(*tally.lost, server) + "还有 " + std::to_string(tally.left.size()) +
                       " 份没有复制。\n请稍后再复制一次：" + there + "已有的不会重复复制。";
    }
    list(there + "已有相同编号、没有复制的：", tally.skipped);
    list("没有复制成功的：", tally.failed);
    list("还没有复制的：", tally.left);
    // The warning icon goes with any failure or lost connection. Skipped recommendations alone
    // still count as a success.
    report.icon = tally.failed.empty() && !tally.lost ? Icon::Information : Icon::Exclamation;
    return report;
}

// A password goes where others can read it only when the user says so: a data-source file that
// others may read (made so by the user, or shared with them through a link) stays so.
bool PasswordMayGoThere(const rt::DataSourceEntries& entries) {
    // Asks only when there is a password and the file is open to others. Otherwise nothing needs
    // asking. When it does ask, only the first button allows the write.
    if (rt::EntryValue(entries, "Password").empty() || !rt::UserDataSourceOpenToOthers()) return true;
    return rt::ui::MessageBox(
               kTitle,
               "数据源文件“" + rt::UserDataSourcePlace() +
                   "”本机的其他用户也能读取，\n写入后，他们也能看到数据库的密码。\n是否仍然写入？\n"
                   "选“否”则不写入：可以不填密码（驱动程序另从密码文件读取），\n"
                   "或先把这个文件改为只有自己能读取。",
               Icon::Question, Buttons::YesNo, 2) == 1;
}

// Whether a data source leads away from the database of this desktop that the program works on,
// whose recommendations may then go there too.
bool LeavesThisDesktop(const rt::DataSourceDescription& to) {
    // True only while the program works on a file data source with sqlca connected, and the target
    // is not that same file. For example, moving from file A to a server, or to file B, gives
    // true, but moving from file A to file A gives false.
    const rt::DataSourceDescription& from = DataSourceInUse();
    if (from.kind != rt::DataSourceDescription::Kind::File || !sqlca.Connected()) return false;
    return to.kind != rt::DataSourceDescription::Kind::File || !rt::SameFile(from.file, to.file);
}

}  // namespace

// A response window of fixed size. targets_ supplies the export views, the OLE object and the
// section editor that copying and saving need.
w_datasource::w_datasource(const CommandTargets& targets)
    : Window("w_datasource", rt::ui::WindowType::Response), targets_(targets) {
    SetTitle("数据源");
    SetResizable(false);
    SetSize(kDataSourceWidth, kDataSourceHeight);
}

w_datasource::~w_datasource() = default;

// current_ and system_ are read before any control is made, because the labels, the hidden system
// option and the initial choice all depend on them. The handlers are attached only after the
// initial state is set.
void w_datasource::create() {
    const std::string name = DataSourceName();
    current_ = CurrentDataSource();
    system_ = rt::DescribeDataSource(name, rt::DataSourceScope::System);

    st_current = &Add<rt::ui::StaticText>(
        "st_current",
        "当前使用：" + DataSourceStatus(DataSourceInUse(), sqlca.Connected()) +
            (DataSourceInUse().scope == rt::DataSourceScope::System ? "（本机所有用户共用的数据源）" : ""));
    st_current->SetBackColor(rt::ui::SystemColor::ButtonFace);
    st_current->Place(73, 40, 2250, 120);

    rb_own = &Add<rt::ui::RadioButton>("rb_own", "本台电脑自己的数据库(&L)（" + rt::OwnDatabaseFile() + "）");
    rb_own->Place(73, 190, 2250, 90);
    rb_server = &Add<rt::ui::RadioButton>("rb_server", "PostgreSQL 服务器上的数据库(&S)");
    rb_server->Place(73, 300, 2250, 90);

    gb_server = &Add<rt::ui::GroupBox>("gb_server");
    gb_server->Place(140, 400, 2180, 800);
    // Builds one label-and-edit row. The label sits 16 units lower than its edit so the two line
    // up, and SetBuddy ties the label to its edit.
    const auto field = [this](rt::ui::StaticText*& label, rt::ui::SingleLineEdit*& edit,
                              const char* labelName, const char* editName, const char* text, int y,
                              int width) {
        label = &Add<rt::ui::StaticText>(labelName, text);
        label->SetBackColor(rt::ui::SystemColor::ButtonFace);
        label->Place(210, y + 16, 600, 80);
        edit = &Add<rt::ui::SingleLineEdit>(editName);
        edit->Place(830, y, width, 96);
        label->SetBuddy(*edit);
    };
    field(st_host, sle_host, "st_host", "sle_host", "服务器地址(&H)：", 430, 1400);
    field(st_port, sle_port, "st_port", "sle_port", "端口(&P)：", 540, 400);
    field(st_database, sle_database, "st_database", "sle_database", "数据库(&D)：", 650, 1400);
    field(st_user, sle_user, "st_user", "sle_user", "用户名(&U)：", 760, 1400);
    field(st_password, sle_password, "st_password", "sle_password", "密码(&W)：", 870, 1400);
    sle_password->SetPassword(true);
    cbx_tls = &Add<rt::ui::CheckBox>("cbx_tls", "加密连接，并用证书颁发机构的证书验证服务器（TLS）(&E)");
    cbx_tls->Place(210, 980, 2050, 90);
    field(st_authority, sle_authority, "st_authority", "sle_authority", "颁发机构的证书(&A)：", 1080, 1050);
    cb_browse = &Add<rt::ui::CommandButton>("cb_browse", "选择(&B)…");
    cb_browse->Place(1900, 1080, 330, 96);

    rb_system = &Add<rt::ui::RadioButton>(
        "rb_system", "本机所有用户共用的数据源(&M)（" + DataSourceStatus(system_, true) + "）");
    rb_system->Place(73, 1230, 2250, 90);
    // With no system-wide data source, there is nothing to offer for that choice.
    if (system_.kind == rt::DataSourceDescription::Kind::None) rb_system->Hide();

    cb_test = &Add<rt::ui::CommandButton>("cb_test", "测试连接(&T)");
    cb_test->Place(73, 1390, 500, 110);
    cb_ok = &Add<rt::ui::CommandButton>("cb_ok", "确定");
    cb_ok->SetDefault(true);
    cb_ok->Place(1280, 1390, 500, 110);
    cb_cancel = &Add<rt::ui::CommandButton>("cb_cancel", "取消");
    cb_cancel->Place(1830, 1390, 500, 110);

    // What the user has now: a server of the user's own fills the fields, password included, so
    // that a change of one of them does not ask for all the others again.
    sle_port->SetText("5432");
    sle_database->SetText("laurel");
    // A server left for the own database was kept aside in the user's data source: it fills them too.
    const rt::DataSourceEntries own = rt::ReadDataSource(name, rt::DataSourceScope::User);
    const rt::DataSourceEntries kept = rt::KeptServer(own);
    // The kept server is used only when the current source is not a server. The password comes
    // from the kept entries, or from the user's own entries when the current source has user
    // scope, so a system data source's password never appears in the field.
    const bool fromKept = current_.kind != rt::DataSourceDescription::Kind::Server && !kept.empty();
    const rt::DataSourceDescription server = fromKept ? rt::DescribeEntries(kept) : current_;
    if (server.kind == rt::DataSourceDescription::Kind::Server) {
        sle_host->SetText(server.server);
        if (!server.port.empty()) sle_port->SetText(server.port);
        sle_database->SetText(server.database);
        sle_user->SetText(server.user);
        if (fromKept || current_.scope == rt::DataSourceScope::User)
            sle_password->SetText(rt::EntryValue(fromKept ? kept : own, "Password"));
        cbx_tls->SetChecked(server.tls);
        sle_authority->SetText(server.authority);
    }
    // System scope decides first, whatever kind of source it describes.
    if (current_.scope == rt::DataSourceScope::System)
        rb_system->SetChecked(true);
    else if (current_.kind == rt::DataSourceDescription::Kind::Server)
        rb_server->SetChecked(true);
    else
        rb_own->SetChecked(true);
    // Sets the enabled state of the fields for the choice just made.
    rb_clicked();

    rb_own->clicked = [this] { rb_clicked(); };
    rb_server->clicked = [this] { rb_clicked(); };
    rb_system->clicked = [this] { rb_clicked(); };
    cbx_tls->clicked = [this] { cbx_tls_clicked(); };
    cb_browse->clicked = [this] { cb_browse_clicked(); };
    cb_test->clicked = AsCommand([this] { cb_test_clicked(); });
    cb_ok->clicked = AsCommand([this] { cb_ok_clicked(); });
    cb_cancel->clicked = [this] { cb_cancel_clicked(); };
}

// The server fields follow rb_server. cbx_tls_clicked then runs so that the certificate fields
// depend on both checks.
void w_datasource::rb_clicked() {
    const bool server = rb_server->Checked();
    for (rt::ui::Control* c : std::initializer_list<rt::ui::Control*>{
             st_host, sle_host, st_port, sle_port, st_database, sle_database, st_user, sle_user, st_password,
             sle_password, cbx_tls})
        c->SetEnabled(server);
    cbx_tls_clicked();
}

void w_datasource::cbx_tls_clicked() {
    // The certificate fields need both the server choice and TLS to be on.
    const bool on = rb_server->Checked() && cbx_tls->Checked();
    st_authority->SetEnabled(on);
    sle_authority->SetEnabled(on);
    cb_browse->SetEnabled(on);
}

void w_datasource::cb_browse_clicked() {
    std::string path, file;
    // Only a return of 1 replaces the field, so a cancelled dialog leaves it unchanged.
    if (rt::ui::GetFileOpenName("选择证书颁发机构的证书", path, file, "crt",
                                "证书文件 (*.crt;*.pem),*.crt;*.pem,所有文件 (*.*),*.*", "D:\\") == 1)
        sle_authority->SetText(path);
}

// Reads the fields, trimming all but the password, and checks them in the order they appear on
// screen. At the first failure it shows a message, focuses that field and returns nullopt, so the
// caller only has to stop.
std::optional<rt::ServerSettings> w_datasource::Server() {
    rt::ServerSettings s;
    s.host = rt::Trim(sle_host->Text());
    s.port = rt::Trim(sle_port->Text());
    s.database = rt::Trim(sle_database->Text());
    s.user = rt::Trim(sle_user->Text());
    s.password = sle_password->Text();
    s.tls = cbx_tls->Checked();
    s.authority = rt::Trim(sle_authority->Text());
    const auto refuse = [](const std::string& why, rt::ui::Control& field) {
        Say(why);
        field.SetFocus();
        return std::nullopt;
    };
    if (s.host.empty()) return refuse("请填写服务器的地址。", *sle_host);
    // Checking length and digits first keeps stoi from throwing or overflowing. "70000" passes
    // this check but is above 65535, "0" is below 1, and "08080" is accepted but kept as typed.
    const bool digits =
        !s.port.empty() && s.port.size() <= 5 && s.port.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(s.port) < 1 || std::stoi(s.port) > 65535)
        return refuse("端口应是 1 到 65535 之间的数字。", *sle_port);
    if (s.database.empty()) return refuse("请填写数据库的名称。", *sle_database);
    if (s.user.empty()) return refuse("请填写用户名。", *sle_user);
    // The password is not trimmed. A password with leading or trailing spaces, or with line
    // breaks, is refused rather than changed.
    if (s.password != rt::Trim(s.password) || s.password.find_first_of("\r\n") != std::string::npos)
        return refuse("密码的开头和结尾不能是空格，也不能分成几行。", *sle_password);
    if (s.tls && s.authority.empty())
        return refuse("加密连接需要证书颁发机构的证书文件，请选择这个文件。", *sle_authority);
    if (s.tls && !Readable(s.authority))
        return refuse("证书文件“" + s.authority + "”不存在或无法读取。", *sle_authority);
    // Without it no connection can be tried, and a data source naming another driver would not serve.
    if (rt::PostgreSQLDriver().empty()) {
        Say("没有安装 PostgreSQL 的 ODBC 驱动程序（psqlODBC）：" + rt::PostgreSQLDriverSource() + "后再试。");
        return std::nullopt;
    }
    return s;
}

// Returns nullopt when the database is fit to use, an empty string when the user gave up waiting,
// and a message otherwise. With AutoCommit off, the checking queries run in a transaction that is
// rolled back at the end. On success t is left connected for the caller.
std::optional<std::string> w_datasource::Try(const rt::DataSourceEntries& entries, rt::Transaction& t) const {
    t.DBMS = "ODBC";
    t.AutoCommit = false;
    const rt::ConnectTarget target(entries);
    t.DBParm = DBParmFor(target.Text());
    // The user asked for this wait and may want to end it: 取消 is offered at once.
    auto givenUp = std::make_shared<bool>(false);
    t.OnTransactionLost([givenUp](rt::Transaction::Loss loss) {
        *givenUp = *givenUp || loss == rt::Transaction::Loss::GivenUp;
    });
    // The waiting box lives until Try returns, so it covers the table checks as well as the
    // connect.
    const rt::ui::WaitingBoxFor waiting("正在连接数据库，请稍候……\n选择“取消”停止等待。",
                                        std::chrono::milliseconds(500));
    // A wait the user gave up ends silently, because the user already knows why it stopped.
    if (t.Connect() != 0) return *givenUp ? std::string() : ConnectMessage(entries, t.SQLErrText);

    // Missing tables are found by name. The code tables are counted only when every table is
    // present, and a count query that fails counts that table as empty.
    const std::vector<std::string> present = schema::TablesPresent(t);
    std::vector<std::string> missing;
    for (const char* table : schema::kTables)
        if (std::find(present.begin(), present.end(), table) == present.end()) missing.emplace_back(table);
    std::vector<std::string> empty;
    if (missing.empty()) {
        for (const char* table : schema::kCodeTables) {
            std::vector<rt::Value> rows(1);
            if (t.SelectInto(std::string("SELECT count(*) FROM ") + table, {}, rows) != 0 ||
                rows[0].AsLong() == 0)
                empty.emplace_back(table);
        }
    }
    // Only the reading transaction ends here; the connection stays open.
    t.Rollback();
    if (*givenUp) return std::string();
    // When every table is missing, the database has not been prepared at all. When only some are
    // missing, they are listed instead.
    if (missing.size() == schema::kTables.size())
        return "已经连接到数据库，但其中还没有推荐系统的数据表。\n请数据库管理员先用 tallowmere-initdb "
               "--dsn\n准备这个数据库。";
    if (!missing.empty())
        return "已经连接到数据库，但其中缺少推荐系统的数据表：\n" + Joined(missing) +
               "。\n请数据库管理员检查这个数据库。";
    if (!empty.empty())
        return "已经连接到数据库，但代码表 " + Joined(empty) +
               " 中没有数据。\n请数据库管理员先准备好代码表。";
    return std::nullopt;
}

// Shows any problem that has words, and succeeds only when Try found none.
bool w_datasource::Serves(const rt::DataSourceEntries& entries, rt::Transaction& t) const {
    const std::optional<std::string> problem = Try(entries, t);
    if (problem && !problem->empty()) Say(*problem);
    return !problem;
}

// Builds the same entries that OK would write, without saving them. Server entries are merged into
// the user's existing data source, and an own file that does not yet exist is reported rather than
// tried.
void w_datasource::cb_test_clicked() {
    rt::DataSourceEntries entries;
    if (rb_server->Checked()) {
        const std::optional<rt::ServerSettings> server = Server();
        if (!server) return;
        entries = rt::SwitchedDataSource(rt::ReadDataSource(DataSourceName(), rt::DataSourceScope::User),
                                         rt::ServerDataSource(*server));
    } else if (rb_system->Checked()) {
        entries = rt::ReadDataSource(DataSourceName(), rt::DataSourceScope::System);
    } else {
        const std::string file = rt::OwnDatabaseFile();
        if (!Exists(file)) {
            Say("本台电脑还没有自己的数据库：程序下次启动时建立“" + file + "”。", Icon::Information);
            return;
        }
        entries = rt::FileDataSource(file);
    }
    rt::Transaction t;
    if (Serves(entries, t)) Say("连接成功，数据库中推荐系统的数据表齐全。", Icon::Information);
}

// Works only after the user accepts, with the first button as default. It reads ids and names from
// this desktop's database through sqlca, then copies each one into target through
// exchange::CopyRecommendation.
void w_datasource::OfferCopy(rt::Transaction& target, bool server) {
    const std::string there = server ? "服务器上" : "共用的数据库中";
    if (rt::ui::MessageBox(kTitle,
                           "是否把本台电脑数据库中的推荐书复制到" + there + "？\n" + there +
                               "已有相同编号的推荐书不复制，\n本台电脑的数据库保持不变。",
                           Icon::Question, Buttons::YesNo, 1) != 1)
        return;
    std::vector<std::vector<rt::Value>> local;
    const long read = sqlca.Query("SELECT xm_id, xm_name FROM j_xm_base ORDER BY xm_id", {}, local);
    // The error text and loss flag are taken before EndReading, so the report uses what the read
    // itself left.
    const std::string unread = sqlca.SQLErrText;
    const bool told = sqlca.LossAlreadyTold();
    EndReading();
    if (read != 0) {
        // A connection lost on the way has had its box already.
        if (!told)
            Say("无法读取本台电脑数据库中的推荐书：" + InWords(unread, "数据库拒绝读取"), Icon::StopSign);
        return;
    }
    // A connection that goes, or a database that can no longer write, ends the copy: said once,
    // with what is left, rather than once for each recommendation after it.
    auto lost = std::make_shared<std::optional<rt::Transaction::Loss>>();
    target.OnTransactionLost([lost](rt::Transaction::Loss loss) {
        if (!*lost) *lost = loss;
    });
    const std::string folder = WorkingFolder();
    CopyTally tally;
    for (const auto& row : local) {
        const std::string key = row[0].ToText();
        // A null name still gives a label, so key 17 with no name gives "17（）".
        const std::string named = key + "（" + (row[1].IsNull() ? std::string() : row[1].ToText()) + "）";
        if (*lost) {
            tally.left.push_back(named);
            continue;
        }
        const exchange::CopyResult result =
            exchange::CopyRecommendation(targets_.views, targets_.ole_1.Object(), key, target, folder);
        // The export views read this database: nothing of it stays held while the next is copied.
        EndReading();
        // Checked again because the loss can arrive while this recommendation is being copied, and
        // its result then no longer counts.
        if (*lost) {
            // Its transaction went with the connection: nothing of it was stored.
            tally.left.push_back(named);
            continue;
        }
        switch (result.result) {
            case exchange::CopyResult::Copied:
                ++tally.copied;
                break;
            case exchange::CopyResult::Skipped:
                tally.skipped.push_back(named);
                break;
            case exchange::CopyResult::Failed:
                tally.failed.push_back(named + "：" + InWords(result.why));
                break;
        }
    }
    // The handler is removed so that later losses on target no longer touch this tally.
    target.OnTransactionLost(nullptr);
    tally.lost = *lost;
    rt::ui::MessageBox(CopyReport(tally, server));
}

// A null entries removes the user data source, so the shared one applies; otherwise the entries
// are written. On success it records the new description in changed, the user's answer in restart,
// and closes the dialog.
bool w_datasource::Settle(const rt::DataSourceEntries* entries) {
    const std::string name = DataSourceName();
    // A file the user made read-only may be meant to stay as it is: replaced only when the user agrees.
    if (rt::UserDataSourceReadOnly() &&
        rt::ui::MessageBox(kTitle,
                           "数据源文件“" + rt::UserDataSourcePlace() +
                               "”是只读的。\n是否仍然用新的设置替换它？替换后它仍是只读的。",
                           Icon::Question, Buttons::YesNo, 2) != 1)
        return false;
    std::string error;
    // The write or removal reports its reason through error, which is shown as it stands.
    if (entries != nullptr ? !rt::WriteUserDataSource(name, *entries, error)
                           : !rt::RemoveUserDataSource(name, error)) {
        Say("数据源没有保存：" + error, Icon::StopSign);
        return false;
    }
    changed = rt::DescribeDataSource(name);
    restart = rt::ui::MessageBox(kTitle,
                                 "数据源已设置为：" + DataSourceStatus(*changed, true) +
                                     "。\n重新启动程序后生效。现在退出程序吗？",
                                 Icon::Question, Buttons::YesNo, 1) == 1;
    rt::ui::Close(*this);
    return true;
}

// Each choice is tested before anything is written. A connected t from that test becomes the copy
// target when the program is leaving this desktop's database.
void w_datasource::cb_ok_clicked() {
    const std::string name = DataSourceName();
    if (rb_system->Checked()) {
        rt::Transaction t;
        if (!Serves(rt::ReadDataSource(name, rt::DataSourceScope::System), t)) return;
        // Leaving a user data source for the shared one deletes it, so this needs a yes. The
        // default button is the second.
        if (current_.scope == rt::DataSourceScope::User &&
            rt::ui::MessageBox(kTitle,
                               "将删除您自己设置的数据源“" + name + "”（" + rt::UserDataSourcePlace() +
                                   "），\n改用本机所有用户共用的数据源：" + DataSourceStatus(system_, true) +
                                   "。\n是否继续？",
                               Icon::Question, Buttons::YesNo, 2) != 1)
            return;
        if (LeavesThisDesktop(system_)) {
            // The user may refuse to save or drop unsaved sections, and the whole OK stops there.
            if (!targets_.sections.offersave()) return;
            // t was left connected by Serves, and the copy goes through it. It counts as a server
            // unless the shared source is a file.
            OfferCopy(t, system_.kind != rt::DataSourceDescription::Kind::File);
        }
        Settle(nullptr);
        return;
    }
    if (rb_own->Checked()) {
        const std::string file = rt::OwnDatabaseFile();
        const rt::DataSourceEntries entries = rt::FileDataSource(file);
        // A database that is not there yet is made by the next start.
        if (Exists(file)) {
            rt::Transaction t;
            if (!Serves(entries, t)) return;
        }
        const rt::DataSourceEntries written =
            rt::SwitchedDataSource(rt::ReadDataSource(name, rt::DataSourceScope::User), entries);
        Settle(&written);
        return;
    }
    const std::optional<rt::ServerSettings> server = Server();
    if (!server) return;
    const rt::DataSourceEntries entries = rt::SwitchedDataSource(
        rt::ReadDataSource(name, rt::DataSourceScope::User), rt::ServerDataSource(*server));
    rt::Transaction t;
    // A server that fails the test, or a password the user won't let others read, stops before
    // anything is copied or written.
    if (!Serves(entries, t) || !PasswordMayGoThere(entries)) return;
    // From this desktop's own database to a server: what the user has here may go there too, once
    // what is typed and not yet saved is saved or dropped.
    rt::DataSourceDescription to;
    // LeavesThisDesktop reads only the kind when it is not a file, so the other fields can stay
    // empty.
    to.kind = rt::DataSourceDescription::Kind::Server;
    if (LeavesThisDesktop(to)) {
        if (!targets_.sections.offersave()) return;
        OfferCopy(t, true);
    }
    Settle(&entries);
}

void w_datasource::cb_cancel_clicked() {
    // Closes without writing, so changed and restart are not set here.
    rt::ui::Close(*this);
}

}  // namespace laurel::records
