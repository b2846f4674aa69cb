/*
 * Finds which data source the program's transaction uses and describes it for display.
 * DataSourceName takes the DSN out of sqlca's connect string, and CurrentDataSource asks the
 * runtime to describe it. InUse caches one description, so DataSourceInUse keeps returning what
 * was found when NoteDataSourceInUse last ran. DatabaseName, DataSourceStatus and DataSourceLines
 * turn a description into a hashed name, a short status and a full text, and
 * SayDuplicateDataSources warns when the user's settings hold the name more than once.
 */
#include "records/data_source.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "records/globals.h"
#include "runtime/platform/dialogs.h"
#include "runtime/platform/path.h"
#include "runtime/text/text.h"
#include "sections/globals.h"

namespace laurel::records {

using Kind = rt::DataSourceDescription::Kind;

std::string DataSourceName() {
    // "DSN=laurel", or a connect string that names its data source among other settings.
    const std::string connect = rt::ConnectStringOf(sqlca.DBParm);
    std::size_t at = 0;
    // The bound is inclusive so that a last item with no trailing ';' is still read. For
    // "UID=a;DSN= lab " the second pass takes "DSN= lab " and returns "lab". An empty string ends
    // after one empty item and gives the fallback.
    while (at <= connect.size()) {
        std::size_t end = connect.find(';', at);
        if (end == std::string::npos) end = connect.size();
        const std::string item = connect.substr(at, end - at);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos && rt::LowerAscii(rt::Trim(item.substr(0, eq))) == "dsn")
            return rt::Trim(item.substr(eq + 1));
        at = end + 1;
    }
    return "laurel";
}

rt::DataSourceDescription CurrentDataSource() {
    return rt::DescribeDataSource(DataSourceName());
}

namespace {
std::optional<rt::DataSourceDescription>& InUse() {
    static std::optional<rt::DataSourceDescription> inUse;
    return inUse;
}
}  // namespace

void NoteDataSourceInUse() {
    InUse() = CurrentDataSource();
}

const rt::DataSourceDescription& DataSourceInUse() {
    // Only a first call with no prior note describes the source; later calls return the cached
    // value even after the settings change.
    if (!InUse()) NoteDataSourceInUse();
    return *InUse();
}

namespace {

std::string ServerAndPort(const rt::DataSourceDescription& s) {
    // The port is appended only when it is set and not the default, as in "db:5433"; otherwise the
    // result is the server alone.
    return s.server + (s.defaultPort || s.port.empty() ? "" : ":" + s.port);
}

}  // namespace

std::string DatabaseName(const rt::DataSourceDescription& s) {
    std::string reached;
    switch (s.kind) {
        case Kind::File:
            reached = "file:" + rt::ShownPath(s.file);
            break;
        case Kind::Server:
            reached =
                "server:" + rt::LowerAscii(s.server) + ":" + (s.defaultPort ? "" : s.port) + "/" + s.database;
            break;
        case Kind::Other:
            reached = "other:" + s.name + "/" + s.server + "/" + s.database;
            break;
        case Kind::None:
            return {};
    }
    // Short enough for a file name, and the same on every start: FNV-1a.
    std::uint32_t hash = 2166136261u;
    // Each byte is XORed in and then multiplied, modulo 2^32. The result prints as eight hex
    // digits, which with the terminator fill text exactly.
    for (const unsigned char c : reached) hash = (hash ^ c) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

std::string DataSourceStatus(const rt::DataSourceDescription& s, bool connected) {
    std::string text;
    switch (s.kind) {
        case Kind::File:
            text = "本机数据库 " + rt::PathText(rt::FsPath(s.file).filename());
            break;
        case Kind::Server:
            text = "服务器 " + ServerAndPort(s) + "/" + s.database;
            break;
        case Kind::Other:
            text = "数据源 " + s.name;
            break;
        case Kind::None:
            // A missing source gets no "（未连接）" suffix, so it reads the same whether connected or
            // not.
            return "没有数据源 " + s.name;
    }
    return connected ? text : text + "（未连接）";
}

std::string DataSourceLines(const rt::DataSourceDescription& s) {
    if (s.kind == Kind::None) return "数据源：没有名为 " + s.name + " 的数据源";
    std::string lines =
        "数据源：" + s.name +
        (s.scope == rt::DataSourceScope::System ? "（本机所有用户共用）" : "（当前用户自己的）");
    const auto line = [&lines](const std::string& label, const std::string& value) {
        if (!value.empty()) lines += "\n" + label + "：" + value;
    };
    line("驱动程序", s.driver);
    if (s.kind == Kind::File) {
        line("数据库文件", s.file);
        return lines;
    }
    line("服务器", s.server);
    // An empty port shows as 默认 when the default applies; otherwise it is left out, since line
    // skips empty values.
    line("端口", s.port.empty() && s.defaultPort ? std::string("默认") : s.port);
    line("数据库", s.database);
    line("用户", s.user);
    if (s.kind == Kind::Server && s.tls)
        line("连接",
             "加密，服务器证书由 " + (s.authority.empty() ? std::string("默认证书") : s.authority) + " 验证");
    return lines;
}

void SayDuplicateDataSources() {
    const std::string name = DataSourceName();
    const int sections = rt::UserDataSourceSections(name);
    // No box is shown when the name has one section or none.
    if (sections < 2) return;
    const rt::DataSourceDescription used = rt::DescribeDataSource(name, rt::DataSourceScope::User);
    rt::MessageBox("提示信息",
                   "名为“" + name + "”的数据源设置了 " + std::to_string(sections) +
                       " 次，程序只使用第一个：" + DataSourceStatus(used, true) + "。\n设置文件：" +
                       rt::UserDataSourcePlace() +
                       "\n如需改用其他数据库，请在“系统管理”菜单的“数据源”中重新设置，设置后只保留一个。",
                   rt::Icon::Exclamation);
}

}  // namespace laurel::records
