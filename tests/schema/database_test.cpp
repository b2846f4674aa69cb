// The database tool and the database it makes: refusing and cleaning up, the tables and keys, the
// code tables, and what the program relies on when it reaches the database through ODBC.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "runtime/database/transaction.h"
#include "runtime/platform/path.h"
#include "runtime/text/text.h"
#include "runtime/text/value.h"
#include "schema/initdb.h"
#include "tests/support/file_bytes.h"
#include "tests/support/platform.h"
#include "tests/support/testdb.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Helpers

class TempDir {
  public:
    // Builds the name from two random_device draws, so separate runs and separate tests get their
    // own folders under the system temporary directory.
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("laurel-initdb-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    // Owner permissions are added back first so remove_all can enter a folder a test made
    // read-only. The error_code overloads keep the destructor from throwing when removal fails.
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    // Copying is disabled because each copy's destructor would delete the same folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return path_; }
    // Joins a name onto the folder, as in dir / "laurel.db"; it creates nothing.
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// Everything in the folder, links included, by name.
std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    // Lists one level only. directory_iterator yields a symbolic link as its own entry without
    // following it, so a dangling link still shows up by its name.
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

struct DbCloser {
    // Passed to unique_ptr so every opened handle is closed when the Db goes out of scope.
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

// Opens with SQLITE_OPEN_READONLY so the tests that inspect a made file cannot change it. The path
// goes through rt::PathText to get the text form SQLite takes. The handle is returned whatever the
// result code; MadeDatabase::SetUp asserts that it is not null.
Db OpenReadOnly(const fs::path& p) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(rt::PathText(p).c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    return Db(raw);
}

// All rows of a query, every value as text ("<null>" for null).
std::vector<std::vector<std::string>> Rows(sqlite3* db, const std::string& sql) {
    // If preparing fails, a non-fatal failure is recorded that names the SQL, and an empty vector
    // is returned.
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        return rows;
    }
    // Finalizes the statement on every return path. The loop below still steps through the raw
    // pointer, which this object does not take away.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    // Stepping ends at the first result that is not SQLITE_ROW, so SQLITE_DONE and an error both
    // just end the list.
    while (sqlite3_step(raw) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(raw); ++i) {
            const unsigned char* t = sqlite3_column_text(raw, i);
            // sqlite3_column_text gives null only for SQL NULL, which becomes "<null>". Numbers
            // come back as their text, so count(*) on an empty table reads "0".
            row.emplace_back(t ? reinterpret_cast<const char*>(t) : "<null>");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Runs the database tool; returns its exit status and what it wrote to stdout and stderr.
struct ToolRun {
    // Stays -1 until RunTool sets it from the process result.
    int status = -1;
    std::string out;
    std::string err;
};

// Looks in three places in order: a path fixed at compile time, then the LAUREL_INITDB_TOOL
// environment variable, then a path derived from the running test's own executable.
fs::path ToolPath() {
#ifdef LAUREL_INITDB_TOOL
    return LAUREL_INITDB_TOOL;
#else
    if (const char* env = std::getenv("LAUREL_INITDB_TOOL")) return env;
    // The build puts the tool in schema/ beside the tests' folder.
    std::error_code ec;
    // /proc/self/exe exists only on Linux. If the link cannot be read, self is empty and the
    // result is the relative path schema/tallowmere-initdb.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // For a test at build/tests/database_test this yields build/schema/tallowmere-initdb.
    return self.parent_path().parent_path() / "schema" / "tallowmere-initdb";
#endif
}

ToolRun RunTool(const TempDir& dir, const std::vector<std::string>& args) {
    // The tool's output goes to files inside the test's own folder. They are read back and then
    // removed, so the Listing checks afterwards see only what the tool itself left.
    const fs::path out = dir / "tool.out";
    const fs::path err = dir / "tool.err";
    ToolRun r;
    // RunProgram redirects the tool's stdout and stderr into the two files.
    r.status = testing_support::RunProgram(ToolPath(), args, out, err);
    r.out = testing_support::FileBytes(out);
    r.err = testing_support::FileBytes(err);
    // Wine keeps a program's files open a moment after it ended, and a file removed meanwhile stays
    // until they are closed.
    for (const fs::path& file : {out, err}) {
        std::error_code ec;
        // Up to 100 attempts 50 ms apart, which allows at most five seconds per file before giving
        // up quietly.
        for (int wait = 0; wait < 100; ++wait) {
            fs::remove(file, ec);
            if (!fs::exists(file, ec)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return r;
}

// The shipped code rows, read back from a database the tool made.
const std::string kRecomdeptHeader = "st_code\tst_chdescr\n";
// The five subject columns: three code levels, the name, and the sequence number.
const std::string kXuekdmHeader = "xk_1\txk_2\txk_3\txk_name\txk_xh\n";
// The smallest valid unit data: one row.
const std::string kGoodRecomdept = kRecomdeptHeader + "001\t省教育厅\n";
// One first-level subject, 110 00 00, and one second-level subject under it, 110 14 00, with
// sequence numbers 1 and 2. The bad cases append rows to this data, so it is what their duplicates
// and missing parents are measured against.
const std::string kGoodXuekdm = kXuekdmHeader + "110\t00\t00\t数学\t1\n110\t14\t00\t数理逻辑与数学基础\t2\n";

// ---------------------------------------------------------------------------------------------
// The tool: refusing an existing path, leaving nothing behind on failure

class InitDbTool : public ::testing::Test {
  protected:
    // Every test in this fixture checks files the tool writes, which exist only on the SQLite back
    // end.
    void SetUp() override {
        if (testing_support::ScratchDatabase::OnPostgreSQL()) GTEST_SKIP() << "the tool makes SQLite files";
    }
};

// Covers each existing-path case: a non-empty file, an empty file, a folder, and (where the
// platform allows links) a dangling link and a link to a file. Every one must be refused with
// "already exists" and left exactly as it was.
TEST_F(InitDbTool, RefusesEveryKindOfExistingPathAndLeavesItAlone) {
    TempDir dir;
    // The explicit length 18 keeps the embedded NUL and the two bytes after it. Constructing from
    // a const char* alone would stop at the NUL after 15 bytes.
    const std::string content = std::string("not a database\n\0\x01\xff", 18);

    const fs::path file = dir / "existing.db";
    testing_support::WriteFileBytes(file, content);
    const fs::path empty = dir / "empty.db";
    testing_support::WriteFileBytes(empty, "");
    const fs::path folder = dir / "folder.db";
    fs::create_directory(folder);
    std::vector<fs::path> existing = {file, empty, folder};
    std::set<std::string> names = {"existing.db", "empty.db", "folder.db"};
    const fs::path dangling = dir / "dangling.db";
    const fs::path linked = dir / "linked.db";
    // Without link support the two link cases are simply not added, so `existing` and `names` stay
    // at three entries.
    if (testing_support::LinksCanBeMade()) {
        fs::create_symlink(dir / "nowhere.db", dangling);
        fs::create_symlink(file, linked);
        existing.insert(existing.end(), {dangling, linked});
        names.insert({"dangling.db", "linked.db"});
    }

    for (const fs::path& p : existing) {
        std::string error;
        // CreateDatabase takes the path as a std::string and fills `error` when it refuses.
        EXPECT_FALSE(schema::CreateDatabase(p.string(), error)) << p;
        EXPECT_NE(error.find("already exists"), std::string::npos) << error;
    }
    EXPECT_EQ(testing_support::FileBytes(file), content);
    // An empty file counts as existing too; it must not be turned into a database.
    EXPECT_EQ(fs::file_size(empty), 0u);
    EXPECT_TRUE(fs::is_empty(folder));
    // The dangling link is not followed: its target is not created.
    EXPECT_FALSE(fs::exists(dir / "nowhere.db"));
    // is_symlink does not follow the link, so it is true exactly when the link was made.
    EXPECT_EQ(fs::is_symlink(dangling), testing_support::LinksCanBeMade());
    // An exact match shows the tool left no database, journal or temporary file beside the refused
    // paths.
    EXPECT_EQ(Listing(dir.Path()), names);
}

// Each creation fails for a different reason: a missing parent folder, a parent that is a plain
// file, an empty path, a folder without write permission, a full disk and a read-only disk. None
// of them may leave anything behind.
TEST_F(InitDbTool, FailedCreationLeavesNothing) {
    TempDir dir;
    std::string error;

    // The parent folder "missing" does not exist, and it must not be created on the way.
    EXPECT_FALSE(schema::CreateDatabase((dir / "missing/laurel.db").string(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir / "missing"));

    testing_support::WriteFileBytes(dir / "plain", "x");
    // Here "plain" is a file, so it cannot hold laurel.db. The file's single byte must be
    // untouched.
    EXPECT_FALSE(schema::CreateDatabase((dir / "plain/laurel.db").string(), error));
    EXPECT_EQ(testing_support::FileBytes(dir / "plain"), "x");

    // An empty path must fail without writing anywhere in the working folder.
    EXPECT_FALSE(schema::CreateDatabase("", error));
    // After the three failures the folder still holds only the file this test wrote.
    EXPECT_EQ(Listing(dir.Path()), std::set<std::string>{"plain"});

    if (testing_support::FolderModesBind()) {  // root writes into any folder
        const fs::path locked = dir / "locked";
        fs::create_directory(locked);
        // Read and execute without write, so no file can be created inside.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(schema::CreateDatabase((locked / "laurel.db").string(), error));
        // Write permission is restored before the check so the folder is back to normal even if
        // the expectation fails; the TempDir destructor would restore it too.
        fs::permissions(locked, fs::perms::owner_all);
        EXPECT_TRUE(fs::is_empty(locked));
    }

    // A disk that fills up, or takes no writes: said in words the user can act on, since a first
    // start shows it in a box.
    const fs::path disk = dir / "small";
    // 64 << 10 is 65536 bytes. When it cannot be mounted, the rest of the test is skipped with
    // TinyDisk's reason, and the expectations above still count.
    testing_support::TinyDisk small(disk, 64 << 10);
    if (!small.Mounted()) GTEST_SKIP() << small.Why();
    const std::string db = (disk / "laurel.db").string();
    ASSERT_TRUE(small.Fill());
    EXPECT_FALSE(schema::CreateDatabase(db, error));
    // The message names the path in the form rt::ShownPath gives it, so the user sees the path
    // they chose.
    EXPECT_EQ(error, "无法创建数据库文件“" + rt::ShownPath(db) + "”：磁盘空间不足");
    small.Free();
    // After Free the disk must be empty, which shows the failed attempt on the full disk left no
    // partial file or journal.
    EXPECT_TRUE(fs::is_empty(disk));
    ASSERT_TRUE(small.MakeReadOnly());
    EXPECT_FALSE(schema::CreateDatabase(db, error));
    // Same message form, but with the read-only ending instead of the out-of-space one.
    EXPECT_EQ(error, "无法创建数据库文件“" + rt::ShownPath(db) + "”：磁盘只读");
}

// Bad code-table data is found after the file was made; the file and its journal go again.
TEST_F(InitDbTool, BadCodeDataFailsClearlyAndLeavesNothing) {
    // One bad-data case: its label, the two code files handed to the tool, and a piece of text the
    // error must contain.
    struct Case {
        const char* what;
        std::string recomdept;
        std::string xuekdm;
        const char* message;
    };
    // Short names for the good data. Each case breaks one file and passes the other unchanged, so
    // exactly one problem is present.
    const std::string xk = kGoodXuekdm;
    const std::string rd = kGoodRecomdept;
    // 21 Chinese characters: 42 bytes in GBK, over the limit of 40.
    const std::string name21 = "一二三四五六七八九十一二三四五六七八九十一";
    // Errors are matched as substrings, so only the distinctive part of each message is pinned.
    // For example, "subject code twice" appends 110 14 00 again under sequence number 3, so only
    // the code repeats.
    const std::vector<Case> cases = {
        {"unit code of six bytes", kRecomdeptHeader + "123456\t省教育厅\n", xk, "longer than 5 bytes"},
        {"unit row without its name", kRecomdeptHeader + "001\n", xk, "1 fields where 2"},
        {"unit row with a third field", kRecomdeptHeader + "001\t省教育厅\tx\n", xk, "3 fields where 2"},
        {"unit code twice", kRecomdeptHeader + "001\t省教育厅\n001\t省卫生厅\n", xk, "occurs twice"},
        {"unit code with a blank", kRecomdeptHeader + "0 1\t省教育厅\n", xk, "without blanks"},
        {"unit name empty", kRecomdeptHeader + "001\t\n", xk, "is empty"},
        {"unit name of 101 GBK bytes", kRecomdeptHeader + "001\t" + std::string(101, 'a') + "\n", xk,
         "more than 100"},
        {"unit name not UTF-8", kRecomdeptHeader + "001\t\xff\xfe\n", xk, "not valid UTF-8"},
        {"no header", "001\t省教育厅\n", xk, "header"},
        {"header with another column", "code\tst_chdescr\n001\t省教育厅\n", xk, "header"},
        {"no unit rows", kRecomdeptHeader, xk, "no rows"},
        {"empty unit file", "", xk, "header line is missing"},
        {"first level of two digits", rd, kXuekdmHeader + "11\t00\t00\t数学\t1\n", "exactly 3 digits"},
        {"second level of letters", rd, kXuekdmHeader + "110\tab\t00\t数学\t1\n", "exactly 2 digits"},
        {"subject name of 42 GBK bytes", rd, kXuekdmHeader + "110\t00\t00\t" + name21 + "\t1\n",
         "more than 40"},
        {"sequence number not a number", rd, kXuekdmHeader + "110\t00\t00\t数学\tx\n", "whole number"},
        {"sequence number zero", rd, kXuekdmHeader + "110\t00\t00\t数学\t0\n", "whole number"},
        {"sequence number twice", rd, xk + "120\t00\t00\t信息科学与系统科学\t2\n",
         "xk_xh \"2\" occurs twice"},
        {"subject code twice", rd, xk + "110\t14\t00\t数理逻辑\t3\n", "occurs twice"},
        {"second level without its first", rd, xk + "130\t10\t00\t基础力学\t3\n",
         "no first-level row 1300000"},
        {"third level without its second", rd, xk + "110\t17\t10\t初等数论\t3\n",
         "no second-level row 1101700"},
        {"third level below no second", rd, xk + "110\t00\t10\t数学\t3\n", "below no second level"},
    };
    // Each case gets a fresh folder, so the emptiness check sees only that case's leftovers.
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path db = dir / "laurel.db";
        std::string error;
        // CreateDatabaseWithCodes takes the code files' text directly instead of the shipped data.
        EXPECT_FALSE(schema::CreateDatabaseWithCodes(db.string(), c.recomdept, c.xuekdm, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // Neither the database file nor its journal may remain, even though the checks that fail
        // run after the file was made.
        EXPECT_TRUE(fs::is_empty(dir.Path())) << c.what;
    }
}

TEST_F(InitDbTool, CodeDataLimitsCountGbkBytesNotUtf8Bytes) {
    TempDir dir;
    // 20 Chinese characters take 40 bytes in GBK (60 in UTF-8): exactly the limit.
    const std::string name20 = "一二三四五六七八九十一二三四五六七八九十";
    // Windows line ends and a trailing empty line are taken as well.
    const std::string xk = "xk_1\txk_2\txk_3\txk_name\txk_xh\r\n110\t00\t00\t" + name20 + "\t7\r\n\r\n";
    // The name sits exactly at the 40-byte GBK limit, so it must be accepted even though it is 60
    // bytes in UTF-8.
    std::string error;
    ASSERT_TRUE(schema::CreateDatabaseWithCodes((dir / "laurel.db").string(), kGoodRecomdept, xk, error))
        << error;
    // The single expected row shows three things: the \r was removed before the fields were split,
    // the empty last line produced no row, and the name is stored as the same UTF-8 text it was
    // given.
    Db db = OpenReadOnly(dir / "laurel.db");
    EXPECT_EQ(Rows(db.get(), "SELECT xk_1, xk_2, xk_3, xk_name, xk_xh FROM xuekdm"),
              (std::vector<std::vector<std::string>>{{"110", "00", "00", name20, "7"}}));
}

// Drives the built executable and checks its exit codes: 0 on success, 1 for a refused or failed
// creation, 2 for a usage error. It also checks where each message goes.
TEST_F(InitDbTool, CommandLine) {
    TempDir dir;
    if (!fs::exists(ToolPath())) GTEST_SKIP() << "the tool is not built at " << ToolPath();

    const fs::path db = dir / "new.db";
    // On success the path is reported on stdout and nothing is written to stderr.
    ToolRun r = RunTool(dir, {db.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(db.string()), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
    ASSERT_TRUE(fs::is_regular_file(db));
    const std::string made = testing_support::FileBytes(db);

    // A second run on the same path exits 1, and the file stays byte for byte what the first run
    // made.
    r = RunTool(dir, {db.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(testing_support::FileBytes(db), made);

    // Four usage errors: no argument, two arguments, an empty argument, and one that looks like an
    // option. args.size() is printed only to help tell the cases apart.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a.db", "b.db"}, {""}, {"-x"}}) {
        r = RunTool(dir, args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
    }
    // A path whose parent folder is missing fails with status 1 and a message.
    r = RunTool(dir, {(dir / "missing/x.db").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
    // No a.db, b.db, x.db or missing folder appeared, and RunTool removed its own output files.
    EXPECT_EQ(Listing(dir.Path()), std::set<std::string>{"new.db"});
}

// On either back end, through the data source the program uses: an empty database is prepared
// whole or not at all, and a prepared one is refused and left as it was.
TEST(InitDbDataSource, PreparesAnEmptyDatabaseWholeAndRefusesAPreparedOne) {
    // Unlike the fixtures above, this test runs on both back ends and reaches the database through
    // the data source the tool is given with --dsn.
    if (!fs::exists(ToolPath())) GTEST_SKIP() << "the tool is not built at " << ToolPath();
    TempDir dir;
    // `t` is this test's own connection. Each tool run is a separate process that sees only what
    // `t` has committed.
    testing_support::TestDatabase db(false);
    rt::Transaction t;
    db.Connect(t);
    const bool server = testing_support::ScratchDatabase::OnPostgreSQL();
    // Commits after every statement so the tool's separate connection sees the change. An ASSERT
    // inside the lambda only returns from the lambda, so the test carries on after a failure.
    const auto exec = [&t](const std::string& sql) {
        ASSERT_EQ(t.Execute(sql), 0) << sql << ": " << t.SQLErrText;
        ASSERT_EQ(t.Commit(), 0) << t.SQLErrText;
    };
    // Rolls back after reading so no transaction stays open on `t` while the tool runs.
    // value_or(-1) makes a missing count show as -1, which matches no expected number.
    const auto count = [&t](const std::string& table) {
        std::vector<rt::Value> n(1);
        EXPECT_EQ(t.SelectInto("SELECT count(*) FROM " + table, {}, n), 0) << t.SQLErrText;
        t.Rollback();
        return n[0].AsLong().value_or(-1);
    };

    // The last table cannot be made (its name is taken by an object of another kind): the tables
    // made before it go too.
    if (server) {
        // On PostgreSQL a composite type holds the name xuekdm, so CREATE TABLE xuekdm fails.
        exec("CREATE TYPE xuekdm AS (x integer)");
    } else {
        // In SQLite an index shares the namespace of tables, so an index named xuekdm (on a
        // throwaway table) blocks the table of that name.
        exec("CREATE TABLE other (x integer)");
        exec("CREATE INDEX xuekdm ON other (x)");
    }
    // The run must fail, name the blocked table, and leave none of the tables it had already made.
    ToolRun r = RunTool(dir, {"--dsn", "laurel"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("xuekdm"), std::string::npos) << r.err;
    EXPECT_TRUE(schema::TablesPresent(t).empty());
    // Ends the transaction the check opened before more DDL is issued on `t`.
    t.Rollback();
    // Clears the name so the later runs can make xuekdm.
    exec(server ? "DROP TYPE xuekdm" : "DROP INDEX xuekdm");

    // Every table is made, and then a code row is refused (on the server, by a trigger that an
    // event trigger puts on the code table as it is made): the tables go too.
    if (server) {
        // The row trigger's function. Any insert it guards fails with a message the test then
        // looks for in the tool's stderr.
        exec(
            "CREATE FUNCTION refuse_code() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN RAISE EXCEPTION 'code row refused'; END $$");
        // Runs after each CREATE TABLE. Once xuekdm exists it adds the refusing trigger, but only
        // once, because the NOT EXISTS check skips it for every later CREATE TABLE.
        exec(
            "CREATE FUNCTION arm_refusal() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF to_regclass('xuekdm') IS NOT NULL AND NOT EXISTS "
            "(SELECT 1 FROM pg_trigger WHERE tgname = 'refuse_code') THEN "
            "CREATE TRIGGER refuse_code BEFORE INSERT ON xuekdm FOR EACH ROW EXECUTE FUNCTION refuse_code(); "
            "END IF; END $$");
        exec(
            "CREATE EVENT TRIGGER arm_refusal ON ddl_command_end WHEN TAG IN ('CREATE TABLE') "
            "EXECUTE FUNCTION arm_refusal()");
        // Every table gets made, then the first code row into xuekdm is refused. The whole run
        // must undo itself, and the trigger's message must reach stderr.
        r = RunTool(dir, {"--dsn", "laurel"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find("code row refused"), std::string::npos) << r.err;
        EXPECT_TRUE(schema::TablesPresent(t).empty());
        t.Rollback();
        // The event trigger goes first because it depends on arm_refusal. The row trigger was on a
        // table the failed run removed, so refuse_code() no longer has users when it is dropped.
        exec("DROP EVENT TRIGGER arm_refusal");
        exec("DROP FUNCTION arm_refusal()");
        exec("DROP FUNCTION refuse_code()");
    }

    // On a database now clean, the run must succeed and make all nine tables.
    r = RunTool(dir, {"--dsn", "laurel"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("laurel"), std::string::npos) << r.out;
    EXPECT_EQ(schema::TablesPresent(t).size(), 9u);
    std::vector<schema::CodeTable> codes;
    std::string error;
    // ShippedCodeTables yields each code table's name with the rows the tool loads into it. Each
    // count must equal its row count exactly, neither short nor doubled.
    ASSERT_TRUE(schema::ShippedCodeTables(codes, error)) << error;
    for (const schema::CodeTable& table : codes)
        EXPECT_EQ(count(table.table), static_cast<long>(table.rows.size())) << table.table;

    // Turns the database into a prepared one that holds a project, and removes one code row. The
    // refused run must change neither table.
    exec("INSERT INTO j_xm_base (xm_id, xm_name) VALUES ('202512340001', '已有的推荐书')");
    exec("DELETE FROM xuekdm WHERE xk_xh = 1");
    // The count is taken after the delete, so the comparison below holds whether or not a row with
    // xk_xh 1 existed.
    const long subjects = count("xuekdm");
    r = RunTool(dir, {"--dsn", "laurel"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("holds the table j_xm_base already"), std::string::npos) << r.err;
    EXPECT_EQ(count("j_xm_base"), 1);
    EXPECT_EQ(count("xuekdm"), subjects);

    // A missing value, an empty value and "a;b" are all usage errors, exit 2, like the file-path
    // forms above.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--dsn"}, {"--dsn", ""}, {"--dsn", "a;b"}}) {
        r = RunTool(dir, args);
        EXPECT_EQ(r.status, 2) << args.size();
    }
    // A data source that does not exist is a failure, not a usage error, and the message names it.
    r = RunTool(dir, {"--dsn", "no_such_data_source"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no_such_data_source"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------------------------
// The tables as made

struct TableSpec {
    // Table name as created.
    const char* name;
    // SplitColumns splits this list into name and type pairs.
    const char* columns;  // "name type, name type, ..." in the table's order
    // Primary key columns in their declared key order.
    std::vector<std::string> key;
};

// Column order is the order of the exchange package; varchar(n) counts GBK bytes.
const std::vector<TableSpec> kTables = {
    {"j_xm_base",
     "xm_id varchar(40), xk_grpno varchar(5), jb_awardcode varchar(5), xm_sn varchar(40), xm_no varchar(40), "
     "xm_pno varchar(12), xm_name varchar(100), xm_ename varchar(200), bm_deptcode varchar(5), xm_recomspec "
     "varchar(60), "
     "sf_public varchar(5), mj_secrcode varchar(5), xm_fixsecrdate date, xm_secrterm varchar(10), "
     "xm_fixsecrorgan varchar(100), xm_topicword varchar(70), xk_majorcode1 varchar(7), xk_majorname1 "
     "varchar(40), "
     "xk_majorcode2 varchar(7), xk_majorname2 varchar(40), xk_majorcode3 varchar(7), xk_majorname3 "
     "varchar(40), "
     "xk_majorcode4 varchar(7), xk_majorname4 varchar(40), hy_etradecode varchar(5), ly_socucode "
     "varchar(256), "
     "xm_planname varchar(1000), xm_startdate date, xm_finishdate date, xm_abstract varchar(2000), "
     "xm_innovation varchar(1000), xm_zongtz decimal(18,2), xm_huis integer, xm_zhijyj varchar(500), "
     "xm_jianjyj varchar(500), xm_sosiety varchar(1000), xm_recom varchar(1000), xm_pingjia varchar(2000), "
     "xm_papers varchar(2000), xm_guid varchar(40), jz_awardsortcode varchar(5), xm_askno varchar(10), "
     "xm_checkcode varchar(20), xm_xg varchar(1)",
     {"xm_id"}},
    {"j_ry_finish",
     "xm_id varchar(40), ry_name varchar(30), ry_no integer, ry_birthday date, mz_nationcode varchar(5), "
     "xb_sex varchar(5), ry_bplace varchar(10), ry_id varchar(30), dp_sectcode varchar(5), ry_overseanation "
     "varchar(20), "
     "ry_position varchar(100), sf_homecoming varchar(5), gg_date date, ry_unit varchar(100), ry_place "
     "varchar(40), "
     "ry_fixtel varchar(20), ry_postaddr varchar(100), ry_postcode varchar(6), ry_homeaddr varchar(100), "
     "ry_hometel varchar(20), ry_email varchar(100), ry_mpno varchar(20), ry_grduniv varchar(100), wp_edulev "
     "varchar(5), "
     "ry_grdtime date, zc_titlecode varchar(5), ry_workmajor varchar(100), ry_specmajor varchar(100), "
     "xw_degree varchar(5), ry_honor varchar(400), ry_start date, ry_finish date, ry_contribution "
     "varchar(800), "
     "ry_anum double precision, ry_ano varchar(20), ry_atm date, ry_flag1 varchar(1), ry_flag2 varchar(1)",
     {"xm_id", "ry_no"}},
    {"j_dw_finish",
     "xm_id varchar(40), dw_name varchar(40), dw_attach varchar(5), dw_no integer, dx_unprocode varchar(5), "
     "dw_fax varchar(40), dw_rperson varchar(16), dw_rtelphone varchar(20), ry_mpno varchar(20), dw_postaddr "
     "varchar(100), "
     "dw_postcode varchar(6), dw_emailbox varchar(100), dw_contribute varchar(1400), dw_ardbkprnnum double "
     "precision, "
     "dw_ardbkno varchar(20), dw_ardbkprntm date, dw_prnset varchar(1), dw_prnflag varchar(1)",
     {"xm_id", "dw_no"}},
    {"j_xy_saving",
     "xm_id varchar(40), xy_year varchar(4), xy_addvalue decimal(18,2), xy_addinterest decimal(18,2), "
     "xy_addtax decimal(18,2), xy_getfrgexch decimal(18,2), xy_savegross decimal(18,2), "
     "xy_zhijorjianj varchar(4), xk_bz varchar(40)",
     {"xm_id", "xy_year", "xy_zhijorjianj"}},
    {"j_jx_getaward",
     "xm_id varchar(40), jx_id integer, jx_xmname varchar(100), jx_date date, jx_name varchar(100), jx_grade "
     "varchar(10), "
     "jx_grantdept varchar(40)",
     {"xm_id", "jx_id"}},
    {"j_yy_app",
     "xm_id varchar(40), yy_id integer, dw_unitname varchar(100), yy_stsatdate date, yy_finishdate date, "
     "dw_rperson varchar(200), yy_benefit decimal(18,2), sf_submit varchar(1)",
     {"xm_id", "yy_id"}},
    {"j_zl_patent",
     "xm_id varchar(40), zl_id integer, zl_name varchar(256), zl_sortcode varchar(12), zl_nation "
     "varchar(30), "
     "zl_appno varchar(20), zl_no varchar(20)",
     {"xm_id", "zl_id"}},
    {"recomdept", "st_code varchar(5), st_chdescr varchar(100)", {"st_code"}},
    {"xuekdm",
     "xk_1 varchar(3), xk_2 varchar(2), xk_3 varchar(2), xk_name varchar(40), xk_xh integer",
     {"xk_xh"}},
};

// Splits on ", " and then on the first blank of each item. The type keeps any blanks of its own,
// so "ry_anum double precision" gives {"ry_anum", "double precision"}. The comma inside
// "decimal(18,2)" has no blank after it and does not split.
std::vector<std::pair<std::string, std::string>> SplitColumns(const std::string& list) {
    std::vector<std::pair<std::string, std::string>> cols;
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find(", ", pos);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(pos, end - pos);
        const std::size_t blank = item.find(' ');
        cols.emplace_back(item.substr(0, blank), item.substr(blank + 1));
        // Skips the two characters of ", ". After the last item this passes the end and the loop
        // stops.
        pos = end + 2;
    }
    return cols;
}

// Lowers ASCII letters only and leaves every other byte alone, so UTF-8 text passes through
// unchanged and no locale is involved.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A single database is made for the whole suite, and each test opens its own read-only handle to
// it. The file is made even on PostgreSQL, where SetUp then skips every test.
class MadeDatabase : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        std::string error;
        ASSERT_TRUE(schema::CreateDatabase((*dir_ / "laurel.db").string(), error)) << error;
    }
    // Deletes the folder with the database once the suite ends.
    static void TearDownTestSuite() { dir_.reset(); }
    void SetUp() override {
        if (testing_support::ScratchDatabase::OnPostgreSQL())
            GTEST_SKIP() << "reads the SQLite file the tool makes";
        // Read-only, so no test can change the file that later tests read.
        db_ = OpenReadOnly(*dir_ / "laurel.db");
        ASSERT_TRUE(db_);
    }
    sqlite3* db() const { return db_.get(); }

  private:
    // Shared by all tests in the suite. Holding it in a unique_ptr means the folder is made in
    // SetUpTestSuite, not during static initialisation.
    static inline std::unique_ptr<TempDir> dir_;
    Db db_;
};

TEST_F(MadeDatabase, EveryTableHasItsColumnsTypesAndKeysInOrder) {
    std::set<std::string> expected;
    for (const TableSpec& t : kTables) {
        expected.insert(t.name);
        const auto rows = Rows(db(), std::string("PRAGMA table_info(") + t.name + ")");
        const auto cols = SplitColumns(t.columns);
        ASSERT_EQ(rows.size(), cols.size()) << t.name;
        std::vector<std::pair<int, std::string>> key;
        for (std::size_t i = 0; i < cols.size(); ++i) {
            // table_info: cid, name, type, notnull, dflt_value, pk
            EXPECT_EQ(rows[i][1], cols[i].first) << t.name << " column " << i;
            // SQLite spells the type names it knows (integer, real) in capitals.
            EXPECT_EQ(Lower(rows[i][2]), cols[i].second) << t.name << "." << cols[i].first;
            // dflt_value is NULL for every column: no column of any table declares a default.
            EXPECT_EQ(rows[i][4], "<null>") << t.name << "." << cols[i].first << " has a default";
            // pk is 0 outside the key and otherwise the column's 1-based place in the primary key.
            // j_xy_saving gives 1, 2 and 3 for xm_id, xy_year and xy_zhijorjianj.
            if (rows[i][5] != "0") {
                key.emplace_back(std::stoi(rows[i][5]), rows[i][1]);
                // SQLite lets a primary key column that is not INTEGER PRIMARY KEY hold NULL
                // unless it is declared NOT NULL, so the flag must be set explicitly.
                EXPECT_EQ(rows[i][3], "1") << t.name << "." << rows[i][1] << ": a key column takes no null";
            }
        }
        // Pairs sort by key position first, which puts the names in key order for the comparison
        // with t.key.
        std::sort(key.begin(), key.end());
        std::vector<std::string> keyNames;
        for (const auto& k : key) keyNames.push_back(k.second);
        EXPECT_EQ(keyNames, t.key) << t.name;
    }
    std::set<std::string> actual;
    // sqlite_master lists every table in the file, so a stray extra table fails the equality.
    for (const auto& r : Rows(db(), "SELECT name FROM sqlite_master WHERE type = 'table'"))
        actual.insert(r[0]);
    EXPECT_EQ(actual, expected);
}

TEST_F(MadeDatabase, DataTablesAreEmptyAndCodeTablesFilled) {
    // The seven data tables start with no rows.
    for (const char* t : {"j_xm_base", "j_ry_finish", "j_dw_finish", "j_xy_saving", "j_jx_getaward",
                          "j_yy_app", "j_zl_patent"})
        EXPECT_EQ(Rows(db(), std::string("SELECT count(*) FROM ") + t)[0][0], "0") << t;
    // The code tables carry real data: at least 10 units and at least 100 subjects.
    EXPECT_GE(std::stoi(Rows(db(), "SELECT count(*) FROM recomdept")[0][0]), 10);
    EXPECT_GE(std::stoi(Rows(db(), "SELECT count(*) FROM xuekdm")[0][0]), 100);
}

TEST_F(MadeDatabase, RecommendingUnitsHaveUniqueShortCodesAndNames) {
    std::set<std::string> codes;
    // typeof must be 'text', so a code such as 001 was stored as text and keeps its leading zeros.
    for (const auto& r : Rows(db(), "SELECT st_code, st_chdescr, typeof(st_code) FROM recomdept")) {
        EXPECT_TRUE(codes.insert(r[0]).second) << r[0];
        EXPECT_GE(r[0].size(), 1u);
        EXPECT_LE(r[0].size(), 5u) << r[0];
        EXPECT_EQ(r[2], "text") << r[0];
        // Name lengths are measured in GBK bytes, between 1 and the column's 100.
        EXPECT_GE(rt::GbkLength(r[1]), 1u) << r[0];
        EXPECT_LE(rt::GbkLength(r[1]), 100u) << r[1];
    }
}

TEST_F(MadeDatabase, SubjectCodesFormAThreeLevelTree) {
    std::set<std::tuple<std::string, std::string, std::string>> codes;
    std::set<long> numbers;
    // Because "00" sorts first among two-digit strings, each parent row comes before its children,
    // so the parent is already in `codes` when a child is checked.
    const auto rows =
        Rows(db(), "SELECT xk_1, xk_2, xk_3, xk_name, xk_xh FROM xuekdm ORDER BY xk_1, xk_2, xk_3");
    // True only for exactly n ASCII digits, so "11" and "ab" both fail.
    auto digits = [](const std::string& s, std::size_t n) {
        return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Counts of rows at each level, checked against lower bounds at the end.
    int first = 0, second = 0, third = 0;
    for (const auto& r : rows) {
        const std::string code = r[0] + r[1] + r[2];
        EXPECT_TRUE(digits(r[0], 3) && digits(r[1], 2) && digits(r[2], 2)) << code;
        EXPECT_TRUE(codes.insert({r[0], r[1], r[2]}).second) << code << " twice";
        EXPECT_TRUE(numbers.insert(std::stol(r[4])).second) << "xk_xh " << r[4] << " twice";
        EXPECT_GE(rt::GbkLength(r[3]), 1u) << code;
        EXPECT_LE(rt::GbkLength(r[3]), 40u) << code << " " << r[3];
        // Level by pattern: xk_2 "00" is first level and then xk_3 must be "00". A non-zero xk_2
        // with xk_3 "00" is second level (110 14 00 under 110 00 00). Anything else is third level
        // and needs its second-level parent.
        if (r[1] == "00") {
            EXPECT_EQ(r[2], "00") << code;
            ++first;
        } else if (r[2] == "00") {
            EXPECT_TRUE(codes.count({r[0], "00", "00"})) << code << " has no first level";
            ++second;
        } else {
            EXPECT_TRUE(codes.count({r[0], r[1], "00"})) << code << " has no second level";
            ++third;
        }
    }
    // Every first-level subject of the national classification, and enough below them to exercise
    // every level of the picker.
    EXPECT_GE(first, 58);
    // At least 50 second-level and 20 third-level rows.
    EXPECT_GE(second, 50);
    EXPECT_GE(third, 20);
    // The first and the last first-level codes that are checked by value.
    EXPECT_TRUE(codes.count({"110", "00", "00"}));
    EXPECT_TRUE(codes.count({"910", "00", "00"}));
}

TEST(SchemaSql, IsTheDdlAloneAndCreatesTheNineTables) {
    if (testing_support::ScratchDatabase::OnPostgreSQL()) GTEST_SKIP() << "loads the text into SQLite alone";
    const std::string& sql = schema::SchemaSql();
    for (const char* notPortable : {"AUTOINCREMENT", "WITHOUT ROWID", "PRAGMA", "INSERT", "ON DELETE"})
        EXPECT_EQ(sql.find(notPortable), std::string::npos) << notPortable;
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    Db db(raw);
    // sqlite3_exec sets msg only on error, and sqlite3_free accepts null, so freeing is
    // unconditional.
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    sqlite3_free(msg);
    EXPECT_EQ(Rows(raw, "SELECT count(*) FROM sqlite_master WHERE type = 'table'")[0][0], "9");
}

// ---------------------------------------------------------------------------------------------
// Through ODBC, as the program reaches the database

class OdbcDatabase : public ::testing::Test {
  protected:
    // Each test connects through TestDatabase to the back end under test.
    void SetUp() override { db_.Connect(t_); }
    // Rolls back whatever the test left uncommitted before disconnecting. Commits a test made
    // stay.
    void TearDown() override {
        if (t_.Connected()) {
            t_.Rollback();
            t_.Disconnect();
        }
    }

    // Runs a statement that must succeed.
    void Exec(std::string_view sql, const std::vector<rt::Value>& args = {}) {
        // Success is judged by t_.SQLCode after the call, so the error text travels with the
        // failure.
        t_.Execute(sql, args);
        ASSERT_EQ(t_.SQLCode, 0) << sql << ": " << t_.SQLErrText;
    }
    // Returns whatever rows came back, even when SQLCode reports an error, after recording a
    // non-fatal failure.
    std::vector<std::vector<rt::Value>> Query(std::string_view sql, const std::vector<rt::Value>& args = {}) {
        std::vector<std::vector<rt::Value>> rows;
        t_.Query(sql, args, rows);
        EXPECT_EQ(t_.SQLCode, 0) << sql << ": " << t_.SQLErrText;
        return rows;
    }
    std::string One(std::string_view sql, const std::vector<rt::Value>& args = {}) {
        const auto rows = Query(sql, args);
        if (rows.size() != 1 || rows[0].size() != 1) {
            ADD_FAILURE() << sql << ": " << rows.size() << " rows";
            return "<none>";
        }
        return rows[0][0].IsNull() ? "<null>" : rows[0][0].ToText();
    }

    // The connection comes from db_ and every statement runs on t_.
    testing_support::TestDatabase db_;
    rt::Transaction t_;
};

// The program's statements spell bare names in any case ("delete from J_ZL_PATENT") and quote
// names only in lower case, as the schema declares them. That is what every product gives: bare
// names fold (PostgreSQL to lower case), a quoted name is taken as spelt (SQLite still ignores
// its case, PostgreSQL does not).
TEST_F(OdbcDatabase, NamesResolveInAnyCaseBareAndInLowerCaseQuoted) {
    // Table and column names in mixed case, bare, as the program spells them.
    Exec("INSERT INTO J_yy_APP (XM_ID, YY_ID, Dw_UnitName) VALUES (?, ?, ?)", {"202512340001", 1, "甲单位"});
    EXPECT_EQ(One("select dw_unitname from j_yy_app where yy_id = 1"), "甲单位");
    EXPECT_EQ(One("SELECT YY_ID FROM J_YY_APP WHERE xm_id = ?", {"202512340001"}), "1");
    // Bare upper-case names in an UPDATE, with the placeholder date and zero amount written as
    // literals.
    Exec(
        "update J_yy_APP set YY_STSATDATE ='0001-01-01' , YY_FINISHDATE ='0001-01-01' , YY_BENEFIT =0.0 "
        "where "
        "xm_id =? and YY_ID =?",
        {"202512340001", 1});
    EXPECT_EQ(One("select yy_stsatdate from j_yy_app"), "0001-01-01");

    Exec("INSERT INTO j_xm_base ( xm_id, xm_xg )  VALUES (?, '0' )", {"202512340001"});
    // Fully quoted lower-case names, both table-qualified and bare.
    EXPECT_EQ(One("SELECT \"j_xm_base\".\"xm_id\" FROM \"j_xm_base\" WHERE \"j_xm_base\".\"xm_id\" = ?",
                  {"202512340001"}),
              "202512340001");
    // Quoted and bare names mixed in one statement.
    EXPECT_EQ(One("SELECT \"xm_xg\" FROM J_XM_BASE WHERE \"j_xm_base\".XM_ID = ?", {"202512340001"}), "0");
}

TEST_F(OdbcDatabase, PlaceholderDateAndZeroAmountsReadBackUnchanged) {
    // The same two statements New issues, with the placeholder date and zero amounts.
    Exec("INSERT INTO j_xm_base ( xm_id, xm_xg )  VALUES (?, '0' )", {"202512340001"});
    Exec(
        "UPDATE j_xm_base set mj_secrcode = '4', xm_fixsecrdate = '0001-01-01', xm_startdate = '0001-01-01', "
        "xm_finishdate = '0001-01-01', xm_zongtz = 0.0, xm_huis = 0, xm_guid='FFFFFFFFFFFFFFFF' where xm_id "
        "= ?",
        {"202512340001"});
    std::vector<rt::Value> row;
    // SelectInto fills `row` with one value per selected column.
    t_.SelectInto(
        "select xm_fixsecrdate, xm_startdate, xm_zongtz, xm_huis, xm_guid, mj_secrcode from j_xm_base", {},
        row);
    ASSERT_EQ(t_.SQLCode, 0) << t_.SQLErrText;
    ASSERT_EQ(row.size(), 6u);
    // The year-1 date comes back as a date and also prints as the same text.
    EXPECT_EQ(row[0].AsDate(), (rt::Date{1, 1, 1}));
    EXPECT_EQ(row[0].ToText(), "0001-01-01");
    EXPECT_EQ(row[1].ToText(), "0001-01-01");
    ASSERT_FALSE(row[2].IsNull());
    // A stored 0.0 must come back as a decimal zero, not as NULL.
    EXPECT_EQ(row[2].AsDecimal(), rt::Decimal::FromCents(0));
    EXPECT_EQ(row[3].AsLong(), 0);
    EXPECT_EQ(row[4].AsString(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(row[5].AsString(), "4");
    // Stored as the text itself, so the database's own comparison finds it too.
    EXPECT_EQ(One("select count(*) from j_xm_base where xm_startdate = '0001-01-01'"), "1");

    // A real date bound as a date comes back as the same date, and an amount keeps its cents.
    Exec("update j_xm_base set xm_finishdate = ?, xm_zongtz = ? where xm_id = ?",
         {rt::Date{2024, 12, 31}, rt::Decimal::FromCents(1234567), "202512340001"});
    // `row` is reused and refilled by SelectInto.
    t_.SelectInto("select xm_finishdate, xm_zongtz from j_xm_base", {}, row);
    // 1234567 cents is 12345.67, which must survive to the cent.
    EXPECT_EQ(row[0].AsDate(), (rt::Date{2024, 12, 31}));
    EXPECT_EQ(row[1].AsDecimal(), rt::Decimal::FromCents(1234567));
}

TEST_F(OdbcDatabase, WholeNumbersInCharacterColumnsAreStoredAsTheirDigits) {
    Exec("INSERT INTO j_xm_base ( xm_id, xm_xg )  VALUES (?, '0' )", {"202512340001"});
    // The version generation writes the numeric literal 1; Save and Modify compare with '1' and "1".
    Exec("update j_xm_base set xm_guid =? , xm_xg =1 where xm_id =? ", {"2025123400010042", "202512340001"});
    // The integer 1 written into xm_xg reads back as the text "1", not as "1.0" or a number.
    EXPECT_EQ(One("select xm_xg from j_xm_base where xm_id =?", {"202512340001"}), "1");
    // The database's own text comparison with '1' finds the row too.
    EXPECT_EQ(One("select count(*) from j_xm_base where xm_xg = '1'"), "1");
    std::vector<rt::Value> row;
    t_.SelectInto("select xm_guid , xm_xg from j_xm_base where xm_id =?", {"202512340001"}, row);
    ASSERT_EQ(row.size(), 2u);
    // Compared with a text Value, so an integer value here would fail.
    EXPECT_EQ(row[1], rt::Value("1"));

    // New passes each year as a whole number into the char(4) key column.
    const std::string ins =
        "INSERT INTO j_xy_saving( xm_id, xy_year, xy_addvalue, xy_addinterest, xy_addtax, xy_getfrgexch, "
        "xy_savegross, xy_zhijorjianj, xk_bz ) VALUES (?, ?, 0, 0, 0, 0, 0, '1', null)";
    // The years are bound as integers 2025 and 2024.
    Exec(ins, {"202512340001", 2025});
    Exec(ins, {"202512340001", 2024});
    // Found by comparing with the text '2025', which shows it was stored as digits.
    EXPECT_EQ(One("select xy_year from j_xy_saving where xy_year = '2025'"), "2025");
    const auto rows = Query("select xy_year, xk_bz from j_xy_saving order by xy_year");
    ASSERT_EQ(rows.size(), 2u);
    // Four-digit years sort the same as text and as numbers, so order by gives 2024 then 2025.
    EXPECT_EQ(rows[0][0], rt::Value("2024"));
    EXPECT_EQ(rows[1][0], rt::Value("2025"));
    EXPECT_TRUE(rows[0][1].IsNull());
    // The same year again under the same flag is the same key.
    t_.Execute(ins, {"202512340001", "2025"});
    EXPECT_EQ(t_.SQLCode, -1);
}

TEST_F(OdbcDatabase, IdentifiersAndTextsFitTheirColumns) {
    // 12 characters for the project id and 16 for the version; both fit their varchar(40) columns.
    const std::string id = "202512340001";
    const std::string guid = "2025123400019876";
    Exec("INSERT INTO j_xm_base ( xm_id, xm_xg )  VALUES (?, '0' )", {id});
    Exec("update j_xm_base set xm_guid =? , xm_xg =1 where xm_id =? ", {guid, id});
    EXPECT_EQ(One("select xm_id from j_xm_base"), id);
    EXPECT_EQ(One("select xm_guid from j_xm_base"), guid);
    // Overwrites the version with the discard value that Modify writes.
    Exec("update j_xm_base set xm_guid ='FFFFFFFFFFFFFFFF' , xm_xg ='0' where xm_id =?", {id});
    EXPECT_EQ(One("select xm_guid from j_xm_base"), "FFFFFFFFFFFFFFFF");

    // The longest kind of right takes ten bytes in GBK: within both lengths the forms give it.
    const std::string kind = "植物新品种";
    // GBK takes two bytes for each of the five characters.
    EXPECT_EQ(rt::GbkLength(kind), 10u);
    Exec("INSERT INTO J_ZL_PATENT (xm_id, zl_id, zl_sortcode, zl_nation) VALUES (?, ?, ?, ?)",
         {id, 1, kind, "中国"});
    EXPECT_EQ(One("select zl_sortcode from j_zl_patent where zl_id = 1"), kind);
    EXPECT_EQ(One("select zl_nation from j_zl_patent where zl_id = 1"), "中国");
}

// The list tables, each with its running number and a text column to follow the rows by.
struct ListTable {
    // Table name.
    const char* table;
    // Column holding the running number within a project.
    const char* number;
    // Text column whose values identify each row after renumbering.
    const char* text;
};
// The five tables whose rows carry a running number within a project.
const ListTable kLists[] = {
    {"j_jx_getaward", "jx_id", "jx_xmname"}, {"j_ry_finish", "ry_no", "ry_name"},
    {"j_dw_finish", "dw_no", "dw_name"},     {"j_yy_app", "yy_id", "dw_unitname"},
    {"j_zl_patent", "zl_id", "zl_name"},
};

// Every test puts rows under two projects and shifts only id_, so other_ shows that renumbering
// stays inside one project.
class ListRenumbering : public OdbcDatabase {
  protected:
    const std::string id_ = "202512340001";
    const std::string other_ = "202512340002";

    // Numbers rows 1..count with text "<id>#<n>". For id_ and 3 this gives 202512340001#1 through
    // #3.
    void Fill(const ListTable& l, const std::string& id, int count) {
        for (int n = 1; n <= count; ++n)
            Exec(std::string("INSERT INTO ") + l.table + " (xm_id, " + l.number + ", " + l.text +
                     ") VALUES (?, ?, ?)",
                 {id, n, id + "#" + std::to_string(n)});
    }
    // "number:text" of each row of the project, in number order.
    std::vector<std::string> Numbers(const ListTable& l, const std::string& id) {
        // An empty text column reads as "<null>" so the entry still shows.
        std::vector<std::string> out;
        for (const auto& r : Query(std::string("select ") + l.number + ", " + l.text + " from " + l.table +
                                       " where xm_id = ? order by " + l.number,
                                   {id}))
            out.push_back(r[0].ToText() + ":" + (r[1].IsNull() ? "<null>" : r[1].ToText()));
        return out;
    }
    // Moves the numbers from `from` on by `by` (+1 or -1) in two statements: out of the way to the
    // negative side first, then back, so no row ever lands on a number that another row holds.
    void Shift(const ListTable& l, int from, int by) {
        const std::string t = l.table, n = l.number;
        const std::string op = by > 0 ? " + 1" : " - 1";
        Exec("update " + t + " set " + n + " = -(" + n + op + ") where xm_id = ? and " + n + " >= ?",
             {id_, from});
        // Negates only this project's negative numbers, which are exactly the ones the first
        // statement moved.
        Exec("update " + t + " set " + n + " = -" + n + " where xm_id = ? and " + n + " < 0", {id_});
    }
};

// For each list table: makes room at number 1, inserts there, and checks that id_ reads 1..4 with
// the old rows moved down one while other_ is untouched.
TEST_F(ListRenumbering, InsertAtTheTopInTwoStepsKeepsNumbersDense) {
    for (const ListTable& l : kLists) {
        SCOPED_TRACE(l.table);
        Fill(l, id_, 3);
        Fill(l, other_, 3);
        Shift(l, 1, +1);
        // Number 1 is free after the shift, so this insert cannot meet the key.
        Exec(std::string("INSERT INTO ") + l.table + " (xm_id, " + l.number + ", " + l.text +
                 ") VALUES (?, 1, ?)",
             {id_, "new"});
        EXPECT_EQ(Numbers(l, id_), (std::vector<std::string>{"1:new", "2:" + id_ + "#1", "3:" + id_ + "#2",
                                                             "4:" + id_ + "#3"}));
        // Another project's numbers are its own.
        EXPECT_EQ(Numbers(l, other_), (std::vector<std::string>{"1:" + other_ + "#1", "2:" + other_ + "#2",
                                                                "3:" + other_ + "#3"}));
        // Commits each table's changes so the next table's rows start from a clean transaction.
        EXPECT_EQ(t_.Commit(), 0) << t_.SQLErrText;
    }
}

// Deletes row 1 of four and shifts the rest down from 2, leaving 1..3 with no gap.
TEST_F(ListRenumbering, DeleteTheFirstInTwoStepsKeepsNumbersDense) {
    for (const ListTable& l : kLists) {
        SCOPED_TRACE(l.table);
        Fill(l, id_, 4);
        Fill(l, other_, 2);
        Exec(std::string("delete from ") + l.table + " where xm_id = ? and " + l.number + " = 1", {id_});
        Shift(l, 2, -1);
        EXPECT_EQ(Numbers(l, id_),
                  (std::vector<std::string>{"1:" + id_ + "#2", "2:" + id_ + "#3", "3:" + id_ + "#4"}));
        EXPECT_EQ(Numbers(l, other_), (std::vector<std::string>{"1:" + other_ + "#1", "2:" + other_ + "#2"}));
        EXPECT_EQ(t_.Commit(), 0) << t_.SQLErrText;
    }
}

// Why the list commands shift in two statements: SQLite checks a primary key row by row, so raising
// 1..3 by one in a single UPDATE meets the row that still holds 2. Whatever this SQLite does, a
// failed statement must not leave half the numbers moved, and the two-step shift works afterwards
// in the same transaction.
TEST_F(ListRenumbering, OneStatementShiftIsAllOrNothingAndTwoStepsAlwaysWork) {
    // The award table; its one-step UPDATE below is spelt in mixed case as the program wrote it.
    const ListTable& l = kLists[0];
    Fill(l, id_, 3);
    ASSERT_EQ(t_.Commit(), 0) << t_.SQLErrText;
    // Raises every number in one statement. Whether this succeeds depends on when the back end
    // checks the key.
    t_.Execute("update j_JX_GETAWARD set JX_ID =JX_ID + 1 where JX_ID >=? and xm_id =?", {1, id_});
    // 0 means the statement was accepted and -1 means it failed; no other value is expected.
    const long oneStep = t_.SQLCode;
    // A failed statement may end the transaction: the two steps start a new one.
    if (oneStep == -1) {
        // Start again from a clean transaction, whatever state the failure left behind.
        ASSERT_EQ(t_.Rollback(), 0);
    }
    if (oneStep == 0) {
        // If accepted, all three rows moved together; the two-step shift puts them back at 1..3.
        EXPECT_EQ(Numbers(l, id_),
                  (std::vector<std::string>{"2:" + id_ + "#1", "3:" + id_ + "#2", "4:" + id_ + "#3"}));
        Shift(l, 2, -1);  // back to 1..3
    } else {
        // If refused, not one row may have moved: the rows must still read 1..3.
        EXPECT_EQ(oneStep, -1);
        EXPECT_EQ(Numbers(l, id_),
                  (std::vector<std::string>{"1:" + id_ + "#1", "2:" + id_ + "#2", "3:" + id_ + "#3"}));
    }
    // Records which outcome this back end gave as a property in the test report.
    RecordProperty("one_statement_shift_sqlcode", std::to_string(oneStep));
    // Whatever happened before, the two-step shift moves 1..3 to 2..4. After the commit the result
    // reads the same.
    Shift(l, 1, +1);
    EXPECT_EQ(Numbers(l, id_),
              (std::vector<std::string>{"2:" + id_ + "#1", "3:" + id_ + "#2", "4:" + id_ + "#3"}));
    EXPECT_EQ(t_.Commit(), 0) << t_.SQLErrText;
    EXPECT_EQ(Numbers(l, id_),
              (std::vector<std::string>{"2:" + id_ + "#1", "3:" + id_ + "#2", "4:" + id_ + "#3"}));
}

// Every fixed statement text that the commands issue, as they issue it ('?' where a host variable
// is bound). They must all be accepted by a freshly made database.
struct FixedStatement {
    // Which command issues it and at what step; shown in the failure trace.
    const char* command;
    // The statement text exactly as the command issues it.
    const char* text;
};

// Every fixed statement text the commands issue, with '?' where a host variable is bound.
// EveryFixedStatementPreparesAndRuns prepares and runs each one against a newly made database.
const FixedStatement kStatements[] = {
    {"New: first project row", "INSERT INTO j_xm_base ( xm_id, xm_xg )  VALUES (?, '0' )"},
    {"New: project placeholders",
     "UPDATE j_xm_base set mj_secrcode = '4', xm_fixsecrdate = '0001-01-01', xm_startdate = '0001-01-01', "
     "xm_finishdate = '0001-01-01', xm_zongtz = 0.0, xm_huis = 0, xm_guid='FFFFFFFFFFFFFFFF' where xm_id = "
     "?"},
    {"New: contributor 1",
     "INSERT INTO j_ry_finish ( xm_id,   ry_no,  ry_birthday,  gg_date,  ry_grdtime,  ry_start, ry_finish,  "
     "ry_anum,  ry_atm  )  VALUES (?, 1, '0001-01-01', '0001-01-01', '0001-01-01', '0001-01-01', "
     "'0001-01-01', 0, "
     "'0001-01-01')"},
    {"New: unit 1",
     "INSERT INTO j_dw_finish ( xm_id,   dw_no, dw_ardbkprnnum, dw_ardbkprntm  ) VALUES ( ?,  1 , 0.0 "
     ",'0001-01-01' )"},
    {"New: direct benefit years",
     "INSERT INTO j_xy_saving( xm_id, xy_year, xy_addvalue, xy_addinterest, xy_addtax, xy_getfrgexch, "
     "xy_savegross, xy_zhijorjianj, xk_bz ) VALUES (?, ?, 0, 0, 0, 0, 0, '1', null)"},
    {"New: indirect benefit years",
     "INSERT INTO j_xy_saving( xm_id, xy_year, xy_addvalue, xy_addinterest, xy_addtax, xy_getfrgexch, "
     "xy_savegross, xy_zhijorjianj, xk_bz ) VALUES (?, ?, 0, 0, 0, 0, 0, '0', null)"},
    {"Delete: contributors", "delete from j_ry_finish where xm_id = ?"},
    {"Delete: units", "delete from j_dw_finish where xm_id = ?"},
    {"Delete: benefits", "delete from j_xy_saving where xm_id = ?"},
    {"Delete: awards", "delete from j_JX_GETAWARD where xm_id = ?"},
    {"Delete: application units", "delete from J_yy_APP where xm_id = ?"},
    {"Delete: intellectual property", "delete from J_ZL_PATENT where xm_id = ?"},
    {"Save: read state", "select xm_xg from j_xm_base where xm_id =?"},
    {"Save, closing prompt: mark saved", "UPDATE j_xm_base  SET xm_xg = '1' WHERE xm_id = ? "},
    {"Modify: read version and state", "select xm_guid , xm_xg from j_xm_base where xm_id =?"},
    {"Modify: discard version",
     "update j_xm_base set xm_guid ='FFFFFFFFFFFFFFFF' , xm_xg ='0' where xm_id =?"},
    {"Modify: reopen", "update j_xm_base set xm_xg ='0' where xm_id =?"},
    {"Recommendation number: duplicate lookup", "select xm_id from j_xm_base where xm_askno =? "},
    {"Check: read version", "select xm_guid from j_xm_base where xm_id =? "},
    {"Check: write version", "update j_xm_base set xm_guid =? , xm_xg =1 where xm_id =? "},
    {"Insert award: renumber out of the way",
     "update j_JX_GETAWARD set JX_ID =-(JX_ID + 1) where JX_ID >= ? and xm_id = ?"},
    {"Insert or delete award: renumber back",
     "update j_JX_GETAWARD set JX_ID =-JX_ID where JX_ID < 0 and xm_id = ?"},
    {"Insert award: placeholders",
     "update j_JX_GETAWARD set jx_date ='0001-01-01' where xm_id =? and jx_id =?"},
    {"Insert contributor: renumber out of the way",
     "update j_ry_finish set ry_no =-(ry_no + 1) where ry_no >= ? and xm_id = ?"},
    {"Insert or delete contributor: renumber back",
     "update j_ry_finish set ry_no =-ry_no where ry_no < 0 and xm_id = ?"},
    {"Insert contributor: placeholders",
     "update j_ry_finish set ry_birthday ='0001-01-01' , gg_date ='0001-01-01' , ry_grdtime ='0001-01-01' , "
     "ry_start ='0001-01-01' , ry_finish ='0001-01-01' , ry_anum =0.0 , ry_atm ='0001-01-01' where xm_id =? "
     "and "
     "ry_no =?"},
    {"Insert unit: renumber out of the way",
     "update j_dw_finish set dw_no =-(dw_no + 1) where dw_no >= ? and xm_id = ?"},
    {"Insert or delete unit: renumber back",
     "update j_dw_finish set dw_no =-dw_no where dw_no < 0 and xm_id = ?"},
    {"Insert unit: placeholders",
     "update j_dw_finish set dw_ardbkprnnum =0.0 , dw_ardbkprntm ='0001-01-01' where xm_id =? and dw_no =?"},
    {"Insert application unit: renumber out of the way",
     "update J_yy_APP set YY_ID =-(YY_ID + 1) where YY_ID >= ? and xm_id = ?"},
    {"Insert or delete application unit: renumber back",
     "update J_yy_APP set YY_ID =-YY_ID where YY_ID < 0 and xm_id = ?"},
    {"Insert application unit: placeholders",
     "update J_yy_APP set YY_STSATDATE ='0001-01-01' , YY_FINISHDATE ='0001-01-01' , YY_BENEFIT =0.0 where "
     "xm_id =? "
     "and YY_ID =?"},
    {"Insert intellectual property: renumber out of the way",
     "update J_ZL_PATENT set ZL_ID =-(ZL_ID + 1) where ZL_ID >= ? and xm_id = ?"},
    {"Insert or delete intellectual property: renumber back",
     "update J_ZL_PATENT set ZL_ID =-ZL_ID where ZL_ID < 0 and xm_id = ?"},
    {"Delete award: renumber out of the way",
     "update j_JX_GETAWARD set JX_ID =-(JX_ID - 1) where JX_ID > ? and xm_id = ?"},
    {"Delete contributor: renumber out of the way",
     "update j_ry_finish set ry_no =-(ry_no - 1) where ry_no > ? and xm_id = ?"},
    {"Delete unit: renumber out of the way",
     "update j_dw_finish set dw_no =-(dw_no - 1) where dw_no > ? and xm_id = ?"},
    {"Delete application unit: renumber out of the way",
     "update J_yy_APP set YY_ID =-(YY_ID - 1) where YY_ID > ? and xm_id = ?"},
    {"Delete intellectual property: renumber out of the way",
     "update J_ZL_PATENT set ZL_ID =-(ZL_ID - 1) where ZL_ID > ? and xm_id = ?"},
    {"Import: duplicate check", "SELECT xm_name FROM j_xm_base WHERE xm_id = ?"},
    {"Import: project key", "INSERT INTO j_xm_base (xm_id) VALUES (?)"},
    {"Import: project columns",
     "UPDATE j_xm_base SET xk_grpno = ?, jb_awardcode = ?, xm_no = ?, xm_name = ?, xm_ename = ?, bm_deptcode "
     "= ?, "
     "sf_public = ?, mj_secrcode = ?, xm_fixsecrdate = ?, xm_secrterm = ?, xm_fixsecrorgan = ?, xm_topicword "
     "= ?, "
     "xk_majorcode1 = ?, xk_majorname1 = ?, xk_majorcode2 = ?, xk_majorname2 = ?, xk_majorcode3 = ?, "
     "xk_majorname3 = ?, hy_etradecode = ?, ly_socucode = ?, xm_planname = ?, xm_startdate = ?, "
     "xm_finishdate = ?, "
     "xm_abstract = ?, xm_innovation = ?, xm_zongtz = ?, xm_huis = ?, xm_zhijyj = ?, xm_jianjyj = ?, "
     "xm_sosiety = ?, xm_recom = ?, xm_pingjia = ?, xm_papers = ?, xm_guid = ?, jz_awardsortcode = ?, "
     "xm_askno = ?, xm_checkcode = ?, xm_xg = ? WHERE xm_id = ?"},
    {"Import: contributor key", "INSERT INTO j_RY_FINISH (xm_id, ry_no) VALUES (?, ?)"},
    {"Import: contributor columns",
     "UPDATE j_RY_FINISH SET ry_name = ?, ry_birthday = ?, mz_nationcode = ?, xb_sex = ?, ry_bplace = ?, "
     "ry_id = ?, "
     "dp_sectcode = ?, ry_position = ?, ry_unit = ?, ry_fixtel = ?, ry_postaddr = ?, ry_postcode = ?, "
     "ry_email = ?, ry_mpno = ?, ry_grduniv = ?, wp_edulev = ?, ry_grdtime = ?, zc_titlecode = ?, "
     "ry_workmajor = ?, ry_specmajor = ?, xw_degree = ?, ry_honor = ?, ry_start = ?, ry_finish = ?, "
     "ry_contribution = ?, ry_anum = ?, ry_atm = ? WHERE xm_id = ? AND ry_no = ?"},
    {"Import: unit key", "INSERT INTO j_DW_FINISH (xm_id, dw_no) VALUES (?, ?)"},
    {"Import: unit columns",
     "UPDATE j_DW_FINISH SET dw_name = ?, dx_unprocode = ?, dw_fax = ?, dw_rperson = ?, dw_rtelphone = ?, "
     "ry_mpno = ?, dw_postaddr = ?, dw_postcode = ?, dw_emailbox = ?, dw_contribute = ?, dw_ardbkprnnum = ?, "
     "dw_ardbkprntm = ? WHERE xm_id = ? AND dw_no = ?"},
    {"Import: benefit key", "INSERT INTO j_XY_SAVING (xm_id, xy_year, xy_zhijorjianj) VALUES (?, ?, ?)"},
    {"Import: benefit columns",
     "UPDATE j_XY_SAVING SET xy_addvalue = ?, xy_addinterest = ?, xy_addtax = ?, xy_getfrgexch = ?, "
     "xy_savegross = ? WHERE xm_id = ? AND xy_year = ? AND xy_zhijorjianj = ?"},
    {"Import: award key", "INSERT INTO j_JX_GETAWARD (xm_id, jx_id) VALUES (?, ?)"},
    {"Import: award columns",
     "UPDATE j_JX_GETAWARD SET jx_xmname = ?, jx_date = ?, jx_name = ?, jx_grade = ?, jx_grantdept = ? WHERE "
     "xm_id = ? AND jx_id = ?"},
    {"Import: application unit key", "INSERT INTO J_yy_APP (xm_id, yy_id) VALUES (?, ?)"},
    {"Import: application unit columns",
     "UPDATE J_yy_APP SET dw_unitname = ?, yy_stsatdate = ?, yy_finishdate = ?, dw_rperson = ?, yy_benefit = "
     "?, "
     "sf_submit = ? WHERE xm_id = ? AND yy_id = ?"},
    {"Import: intellectual property key", "INSERT INTO J_ZL_PATENT (xm_id, zl_id) VALUES (?, ?)"},
    {"Import: intellectual property columns",
     "UPDATE J_ZL_PATENT SET zl_name = ?, zl_sortcode = ?, zl_nation = ?, zl_appno = ?, zl_no = ? WHERE "
     "xm_id = ? "
     "AND zl_id = ?"},
};

// The declared type of a column of the tables above; empty when the table has no such column.
std::string DeclaredType(const std::string& table, const std::string& column) {
    // Matches names exactly, so the caller must pass them in lower case. For example
    // ("j_xy_saving", "xy_year") gives "varchar(4)".
    for (const TableSpec& t : kTables) {
        if (t.name != table) continue;
        for (const auto& [name, type] : SplitColumns(t.columns))
            if (name == column) return type;
    }
    return "";
}

// The column each '?' of a statement stands for, in lower case: inside VALUES (...) the column at
// the same place of the INSERT's list, elsewhere the name the marker is compared with or assigned
// to ("xm_id =?", "JX_ID >=?").
std::vector<std::string> MarkerColumns(const std::string& statement) {
    // Searching in lower case lets "VALUES" and mixed-case names match.
    const std::string sql = Lower(statement);
    // Reads the comma-separated items after an opening parenthesis up to the first ')', dropping
    // blanks. "( ?,  1 , 0.0 ,'0001-01-01' )" gives ?, 1, 0.0, '0001-01-01'.
    auto list = [&](std::size_t open) {
        std::vector<std::string> items;
        std::string item;
        for (std::size_t i = open + 1; i < sql.size() && sql[i] != ')'; ++i) {
            if (sql[i] != ',') {
                if (sql[i] != ' ') item += sql[i];
                continue;
            }
            items.push_back(item);
            item.clear();
        }
        items.push_back(item);
        return items;
    };
    const std::size_t values = sql.find("values");
    std::vector<std::string> names, given;
    if (values != std::string::npos) {
        // The first parenthesis of an INSERT is taken as its column list and the first one after
        // "values" as its values, so an INSERT is expected to have no other parentheses before
        // those.
        names = list(sql.find('('));
        given = list(sql.find('(', values));
    }
    std::vector<std::string> out;
    std::size_t place = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] != '?') continue;
        // Inside VALUES, a marker takes the column at the same place as the next "?" item. In
        // "values (?, ?, 0, …)" of the j_xy_saving insert the markers become xm_id and xy_year.
        if (values != std::string::npos && i > values) {
            while (place < given.size() && given[place] != "?") ++place;
            // `place` moves past the matched item, so the next marker looks further on. A marker
            // with no matching column gives "", which DeclaredType then finds nowhere.
            out.push_back(place < names.size() ? names[place++] : "");
            continue;
        }
        // Elsewhere, blanks and = < > before the marker are skipped and the name before them is
        // taken: "jx_id >=?" gives jx_id, "set xm_guid =? ," gives xm_guid.
        std::size_t end = i;
        while (end > 0 && std::string_view(" =<>").find(sql[end - 1]) != std::string_view::npos) --end;
        std::size_t begin = end;
        while (begin > 0 &&
               (std::isalnum(static_cast<unsigned char>(sql[begin - 1])) || sql[begin - 1] == '_'))
            --begin;
        out.push_back(sql.substr(begin, end - begin));
    }
    return out;
}

// The table a statement reads or writes, in lower case.
std::string StatementTable(const std::string& statement) {
    const std::string sql = Lower(statement);
    // The patterns are tried in this order and the first one found wins. " from " covers both
    // select and delete.
    for (const char* before : {"insert into ", "update ", " from "}) {
        const std::size_t at = sql.find(before);
        if (at == std::string::npos) continue;
        // The name starts after any blanks and ends at a blank or '(', so "insert into
        // j_xy_saving( xm_id" gives j_xy_saving. If neither follows, it runs to the end of the
        // text.
        const std::size_t begin = sql.find_first_not_of(' ', at + std::strlen(before));
        return sql.substr(begin, sql.find_first_of(" (", begin) - begin);
    }
    return "";
}

TEST_F(OdbcDatabase, EveryFixedStatementPreparesAndRuns) {
    // Each statement is first prepared through the staging area, as the program does, and then run
    // on t_.
    rt::DynamicStagingArea sqlsa;
    int index = 0;
    for (const FixedStatement& s : kStatements) {
        SCOPED_TRACE(s.command);
        // Starts at 1 for the first statement. It makes each statement's values differ from every
        // other's.
        ++index;
        EXPECT_EQ(sqlsa.Prepare(t_, s.text), 0) << t_.SQLErrText;
        EXPECT_EQ(t_.SQLCode, 0) << t_.SQLErrText;
        // Run it too: PostgreSQL's driver prepares lazily, so a name the database does not know
        // shows only when the statement runs. Every marker gets a value of its column's type, as a
        // typed database insists; each statement gets values of its own, so no insert meets
        // another's key; nothing is kept.
        const std::string text = s.text;
        const std::string table = StatementTable(text);
        std::vector<rt::Value> args;
        for (const std::string& column : MarkerColumns(text)) {
            const std::string type = DeclaredType(table, column);
            // index * 100 plus the marker's place. The second marker of statement 21 gets 2101, so
            // two statements never bind the same key number.
            const std::int64_t number = index * 100 + static_cast<std::int64_t>(args.size());
            if (type.rfind("varchar(", 0) == 0) {
                // Text "s<index>_<place>" cut to the declared length. In statement 5, xy_year
                // (varchar(4)) gets "s5_1", and a varchar(1) column such as xm_xg gets just "s".
                // stoul reads the digits after "varchar(" and stops at ')'.
                const std::string value = "s" + std::to_string(index) + "_" + std::to_string(args.size());
                args.emplace_back(value.substr(0, std::stoul(type.substr(8))));
            } else if (type == "date") {
                // Day 1 + index % 28 stays between 1 and 28, a valid day of January for every
                // index.
                args.emplace_back(rt::Date{2000, 1, 1 + index % 28});
            } else if (type == "integer" || type == "double precision" || type.rfind("decimal(", 0) == 0) {
                // Integer, double and decimal columns all get the whole number computed above.
                args.emplace_back(number);
            } else {
                // A marker that maps to no column records a failure. A text "?" is still bound so
                // the statement runs with its full marker count.
                ADD_FAILURE() << "marker " << args.size() << " stands for " << table << "." << column
                              << ", which is no column of the tables";
                args.emplace_back(std::string("?"));
            }
        }
        // Statements that start with select in either case go through Query so their rows are
        // read; every other statement goes through Execute.
        if (text.rfind("select", 0) == 0 || text.rfind("SELECT", 0) == 0) {
            std::vector<std::vector<rt::Value>> rows;
            EXPECT_EQ(t_.Query(text, args, rows), 0) << t_.SQLErrText;
        } else {
            EXPECT_EQ(t_.Execute(text, args), 0) << t_.SQLErrText;
        }
    }
    // Rolls back everything the statements wrote, so the inserts leave no rows behind.
    EXPECT_EQ(t_.Rollback(), 0);
}

}  // namespace
