/*
 * Runs one prepared ODBC statement from its text to typed values. Prepare allocates the handle and
 * prepares the text, retrying on lock conflicts. Execute binds the arguments and runs the
 * statement. DescribeColumns and Fetch then read each column as text through the connection's
 * shared buffers, type it by its column kind and fold it into a digest. Every failure reaches the
 * Outcome given to ReportTo, which must be set before any call. ExecuteOn, SelectIntoOn and
 * QueryOn chain these calls into the three embedded statement forms, and PreparedStatements keeps
 * run statements by their text for reuse.
 */
#include "runtime/database/transaction_statement.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "runtime/platform/odbc.h"
#include "runtime/text/text.h"

namespace rt::tx {

// Casting to unsigned char keeps isspace defined for bytes above 127; an all-blank input comes
// back empty.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The records are read once, straight into d.native, because a driver manager may not hand them
// out a second time.
Diagnosis Diagnose(SQLSMALLINT kind, SQLHANDLE h) {
    Diagnosis d;
    d.text = Diagnostics(kind, h, d.native);
    return d;
}

std::string Diagnostics(SQLSMALLINT kind, SQLHANDLE h, long& native) {
    std::string text;
    // A null handle, as after a failed allocation, gives empty text and leaves `native` as the
    // caller set it.
    if (h == nullptr) return text;
    // A driver that keeps answering must not make the loop counter overflow.
    constexpr SQLSMALLINT kMaxRecords = 64;
    for (SQLSMALLINT i = 1; i <= kMaxRecords; ++i) {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER nat = 0;
        SQLSMALLINT len = 0;
        std::string msg(512, '\0');
        SQLRETURN rc = SQLGetDiagRec(kind, h, i, state, &nat, reinterpret_cast<SQLCHAR*>(msg.data()),
                                     static_cast<SQLSMALLINT>(msg.size()), &len);
        // When the message did not fit, len holds its full length, so the record is read again
        // into len+1 bytes. For example, a 700-byte message first fills 511 bytes plus the
        // terminator; the buffer becomes 701 bytes and the second read gets all 700.
        if (rc == SQL_SUCCESS_WITH_INFO && len >= static_cast<SQLSMALLINT>(msg.size())) {
            msg.assign(static_cast<std::size_t>(len) + 1, '\0');
            rc = SQLGetDiagRec(kind, h, i, state, &nat, reinterpret_cast<SQLCHAR*>(msg.data()),
                               static_cast<SQLSMALLINT>(msg.size()), &len);
        }
        // SQL_NO_DATA after the last record ends the loop, as does any other failure.
        if (!SQL_SUCCEEDED(rc)) break;
        // len is clamped to the buffer, and a negative len becomes 0, so the resize only ever
        // trims the trailing terminator bytes.
        msg.resize(
            std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(len, 0)), msg.size()));
        if (i == 1) native = nat;
        if (!text.empty()) text += '\n';
        text += reinterpret_cast<const char*>(state);
        text += ": ";
        text += msg;
    }
    return text;
}

// Both flags are cleared so a failure never carries an earlier one's flags; rows and digest are
// left as they were.
bool Outcome::Fail(std::string why, long nativeCode) {
    code = -1;
    native = nativeCode;
    text = std::move(why);
    refusedHere = changedMeanwhile = false;
    return false;
}

bool Outcome::Refuse(std::string why) {
    Fail(std::move(why));
    refusedHere = true;
    return false;
}

// text is left alone, so messages noted by NoteInfo during Execute reach the caller along with the
// success.
void Outcome::Succeed(long affected) {
    code = 0;
    native = 0;
    rows = affected;
}

namespace {

// FNV-1a, 64 bits: enough to tell a read that differs from one that does not.
constexpr std::uint64_t kDigestBasis = 14695981039346656037ULL;
// FNV-1a order: XOR each byte in first, then multiply. Execute resets the digest to kDigestBasis
// before each run.
void Fold(std::uint64_t& digest, std::string_view bytes) {
    constexpr std::uint64_t kPrime = 1099511628211ULL;
    for (const char c : bytes) {
        digest ^= static_cast<unsigned char>(c);
        digest *= kPrime;
    }
}

ColumnKind KindOf(SQLSMALLINT sqlType, std::string_view typeName) {
    // Some drivers (SQLite's among them) describe a decimal column as text; its declared type name
    // still says what it is, and a money column must not come back as a string or a binary real.
    std::string name = LowerAscii(typeName);
    // The declared name is checked before the SQL type, so a column declared "NUMERIC(10,2)" but
    // reported as SQL_VARCHAR still reads as Exact.
    if (name.starts_with("decimal") || name.starts_with("numeric")) return ColumnKind::Exact;
    switch (sqlType) {
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            return ColumnKind::Whole;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            return ColumnKind::Exact;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return ColumnKind::Real;
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIMESTAMP:
        case SQL_DATE:
        case SQL_TIMESTAMP:
            return ColumnKind::Date;
        // Any other type, character, binary and time included, is read as Text.
        default:
            return ColumnKind::Text;
    }
}

std::optional<std::int64_t> WholeOf(std::string_view s) {
    s = TrimBlanks(s);
    // from_chars rejects a leading '+', so it is dropped by hand. " +42 " gives 42, "7.5" fails
    // because parsing stops at '.', and a number beyond int64 fails with a range error.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The empty check also covers input that was "+" alone.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

std::optional<double> RealOf(std::string_view s) {
    s = TrimBlanks(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return d;
}

// The text of a column typed by its kind. SQLite keeps whatever was stored, whatever the declared
// type: a value that does not read as its column's type comes back as the text it is.
Value Typed(ColumnKind kind, std::string&& text) {
    switch (kind) {
        case ColumnKind::Whole:
            // A Whole column holding "2.5" falls back to a real rather than to text.
            if (auto n = WholeOf(text)) return Value(*n);
            if (auto d = RealOf(text)) return Value(*d);
            break;
        case ColumnKind::Exact:
            if (auto d = Decimal::Parse(text)) return Value(*d);
            break;
        case ColumnKind::Real:
            if (auto d = RealOf(text)) return Value(*d);
            break;
        case ColumnKind::Date:
            if (auto d = Date::Parse(text)) return Value(*d);
            break;
        case ColumnKind::Text:
            break;
    }
    // Text columns, and any value that does not parse as its kind, keep their string.
    return Value(std::move(text));
}

}  // namespace

bool Statement::Prepare(std::string_view sql) {
    // A new prepare may have other result columns, so they must be described again.
    described_ = false;
    if (watch_.Cancelled()) return FailWith(kCancelled);
    // Allocate frees any handle the statement held before.
    SQLRETURN rc = stmt_.Allocate(dbc_);
    if (!SQL_SUCCEEDED(rc)) return FailOn(SQL_HANDLE_DBC, dbc_, "cannot allocate a statement");
    // Preparing reads the schema, which another connection's lock may keep it from.
    Diagnosis failed;
    // Only the last attempt's diagnosis is kept; TryAgain looks at its native code to decide
    // whether to pause and try again.
    do {
        rc = SQLPrepare(stmt_.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                        static_cast<SQLINTEGER>(sql.size()));
        if (rc == SQL_ERROR) failed = Diagnose(SQL_HANDLE_STMT, stmt_.get());
    } while (rc == SQL_ERROR && watch_.TryAgain(failed.native));
    // The diagnosis read inside the loop is used, since the records may already have been handed
    // out.
    if (rc == SQL_ERROR) return FailAs(std::move(failed), "the statement failed");
    if (!SQL_SUCCEEDED(rc)) return Fail();
    return true;
}

bool Statement::Bind(const std::vector<Value>& args) {
    SQLSMALLINT markers = 0;
    // If SQLNumParams itself fails, the count check is skipped and binding goes ahead.
    if (SQL_SUCCEEDED(SQLNumParams(stmt_.get(), &markers)) &&
        static_cast<std::size_t>(markers) != args.size()) {
        return FailWith("the statement has " + std::to_string(markers) + " parameter markers but " +
                        std::to_string(args.size()) + " values were given");
    }
    // Every buffer is in place before the first bind, and the vector is not resized afterwards, so
    // the addresses handed to the driver stay valid until Execute runs.
    params_.assign(args.size(), ParamBuffer{});
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!BindOne(static_cast<SQLUSMALLINT>(i + 1), args[i], params_[i])) return Fail();
    }
    return true;
}

bool Statement::Execute(const std::vector<Value>& args, bool& noData) {
    // Resetting here makes Digest cover only rows fetched after this run.
    digest_ = kDigestBasis;
    if (!Bind(args)) return false;
    SQLRETURN rc = SQL_ERROR;
    Diagnosis failed;
    {
        // While this guard lives, a Cancel from another thread can reach the running handle; it is
        // cleared before the results are examined.
        const CallWatch::Executing executing(watch_, stmt_.get());
        do {
            // The cancel check comes on each try, so a cancel during a retry pause stops further
            // attempts.
            if (watch_.Cancelled()) return FailWith(kCancelled);
            rc = SQLExecute(stmt_.get());
            if (rc == SQL_ERROR) failed = Diagnose(SQL_HANDLE_STMT, stmt_.get());
        } while (rc == SQL_ERROR && watch_.TryAgain(failed.native));
    }
    noData = rc == SQL_NO_DATA;
    if (noData) return true;
    if (rc == SQL_ERROR) return FailAs(std::move(failed), "the statement failed");
    if (!SQL_SUCCEEDED(rc)) return Fail();
    // The driver's informational messages go into the outcome text; the code stays unchanged until
    // Succeed.
    if (rc == SQL_SUCCESS_WITH_INFO) NoteInfo();
    return true;
}

long Statement::RowCount() {
    SQLLEN n = 0;
    // A failed count reads as 0 rather than failing the call.
    if (!SQL_SUCCEEDED(SQLRowCount(stmt_.get(), &n))) return 0;
    return static_cast<long>(n);
}

bool Statement::DescribeColumns() {
    if (described_) return true;
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt_.get(), &count))) return Fail();
    kinds_.clear();
    kinds_.reserve(static_cast<std::size_t>(count));
    // With no result columns the loop never runs and kinds_ stays empty; callers test ColumnCount
    // for that case.
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c) {
        SQLCHAR name[256];
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeCol(stmt_.get(), c, name, sizeof name, &nameLen, &type, &size, &digits,
                                          &nullable)))
            return Fail();
        char typeName[128] = {};
        SQLSMALLINT typeNameLen = 0;
        if (!SQL_SUCCEEDED(SQLColAttribute(stmt_.get(), c, SQL_DESC_TYPE_NAME, typeName, sizeof typeName,
                                           &typeNameLen, nullptr)))
            typeName[0] = '\0';
        kinds_.push_back(KindOf(type, typeName));
    }
    described_ = true;
    return true;
}

int Statement::Fetch(std::vector<Value>& row, std::vector<StoredText>* stored, std::size_t index) {
    SQLRETURN rc = SQLFetch(stmt_.get());
    // At the end, row is left untouched.
    if (rc == SQL_NO_DATA) return 0;
    if (!SQL_SUCCEEDED(rc)) {
        Fail();
        return -1;
    }
    // The row is cleared only once a row has arrived, so a caller may move from it between
    // fetches.
    row.clear();
    row.reserve(kinds_.size());
    for (std::size_t c = 0; c < kinds_.size(); ++c) {
        bool isNull = false;
        if (!ReadText(static_cast<SQLUSMALLINT>(c + 1), isNull)) {
            Fail();
            return -1;
        }
        // A null and each value's end are marked, so that no two rows fold alike by their bytes alone.
        Fold(digest_, isNull ? std::string_view("\x01", 1) : std::string_view(buffers_.cell));
        Fold(digest_, std::string_view("\x00", 1));
        if (isNull) {
            row.emplace_back();
            continue;
        }
        // The cell is copied because the buffer is reused for the next column.
        row.push_back(Typed(kinds_[c], std::string(buffers_.cell)));
        // Text comes back as it is stored; a date or a number may be stored in a form of its own.
        if (stored != nullptr && kinds_[c] != ColumnKind::Text && row.back().ToText() != buffers_.cell)
            stored->push_back({index, c, buffers_.cell});
    }
    return 1;
}

void Statement::CloseCursor() {
    // SQL_CLOSE discards pending results but keeps the prepared statement and its bindings, so
    // Execute can run it again.
    SQLFreeStmt(stmt_.get(), SQL_CLOSE);
}

bool Statement::Fail() {
    return FailOn(SQL_HANDLE_STMT, stmt_.get(), "the statement failed");
}

bool Statement::FailWith(std::string text) {
    // Goes through Refuse, marking the failure as found by the runtime rather than by the driver.
    return out_->Refuse(std::move(text));
}

bool Statement::FailAs(Diagnosis diagnosis, const char* fallback) {
    return out_->Fail(diagnosis.text.empty() ? std::string(fallback) : std::move(diagnosis.text),
                      diagnosis.native);
}

bool Statement::FailOn(SQLSMALLINT kind, SQLHANDLE h, const char* fallback) {
    long native = kNoNativeCode;
    std::string text = Diagnostics(kind, h, native);
    return out_->Fail(text.empty() ? std::string(fallback) : std::move(text), native);
}

void Statement::NoteInfo() {
    long native = kNoNativeCode;
    // The statement's messages replace the outcome text; their native code is dropped.
    out_->text = Diagnostics(SQL_HANDLE_STMT, stmt_.get(), native);
}

bool Statement::BindOne(SQLUSMALLINT n, const Value& v, ParamBuffer& p) {
    SQLHSTMT h = stmt_.get();
    // Binding comes from ParamBuffer fields, not from v, so the pointers the driver keeps stay
    // valid after the Value is gone. An empty string still gets a column size of 1, and the buffer
    // length counts the terminator.
    auto bindText = [&](SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits) {
        p.indicator = static_cast<SQLLEN>(p.text.size());
        return SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_CHAR, sqlType, std::max<SQLULEN>(size, 1),
                                digits, p.text.data(), static_cast<SQLLEN>(p.text.size() + 1), &p.indicator);
    };
    SQLRETURN rc = SQL_ERROR;
    switch (v.Type()) {
        case ValueType::Null:
            p.indicator = SQL_NULL_DATA;
            // A null is bound as a VARCHAR of length 1 with SQL_NULL_DATA and no buffer.
            rc = SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                                  &p.indicator);
            break;
        case ValueType::String:
            p.text = *v.String();
            rc = bindText(SQL_VARCHAR, p.text.size(), 0);
            break;
        case ValueType::Long:
            p.whole = *v.Long();
            p.indicator = 0;
            // 19 is the most digits a signed 64-bit value has.
            rc = SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &p.whole, 0,
                                  &p.indicator);
            break;
        case ValueType::Real:
            p.real = *v.Real();
            p.indicator = 0;
            rc = SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &p.real, 0,
                                  &p.indicator);
            break;
        case ValueType::Decimal:
            // As its exact text: the column converts it, and nothing passes through a binary real.
            p.text = v.Decimal()->ToString();
            rc = bindText(SQL_VARCHAR, p.text.size(), 0);
            break;
        case ValueType::Date:
            p.text = v.Date()->Iso();
            rc = bindText(SQL_VARCHAR, p.text.size(), 0);
            break;
    }
    // A value type not listed in the switch leaves rc at SQL_ERROR, so the bind fails.
    return SQL_SUCCEEDED(rc);
}

bool Statement::ReadText(SQLUSMALLINT column, bool& isNull) {
    std::string& cell = buffers_.cell;
    std::string& chunk = buffers_.chunk;
    cell.clear();
    for (;;) {
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(stmt_.get(), column, SQL_C_CHAR, chunk.data(),
                                  static_cast<SQLLEN>(chunk.size()), &ind);
        // On the very first call this returns an empty cell.
        if (rc == SQL_NO_DATA) return true;  // the previous chunk was the last
        if (!SQL_SUCCEEDED(rc)) return false;
        // isNull is only ever set, never cleared, so the caller must start it at false.
        if (ind == SQL_NULL_DATA) {
            isNull = true;
            return true;
        }
        const std::size_t room = chunk.size() - 1;  // one byte goes to the terminator
        // With a 512-byte chunk and a 1200-byte value, ind is 1200, which exceeds room of 511.
        // After 511 bytes are appended, want is 1200-511+1 = 690, and the next call brings the
        // remaining 689 bytes in one go.
        const bool truncated = ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) > room;
        if (!truncated) {
            cell.append(chunk.data(), static_cast<std::size_t>(ind));
            return true;
        }
        cell.append(chunk.data(), room);
        // Grow the buffer so that the rest, when its length is known, comes in one chunk.
        std::size_t want = ind == SQL_NO_TOTAL ? chunk.size() * 2 : static_cast<std::size_t>(ind - room) + 1;
        if (want > chunk.size()) chunk.assign(want, '\0');
    }
}

std::unique_ptr<Statement> PreparedStatements::Take(const std::string& sql) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->first != sql) continue;
        // Taking the statement out of the list means it cannot be handed to two callers at once;
        // Keep puts it back at the front.
        std::unique_ptr<Statement> taken = std::move(it->second);
        kept_.erase(it);
        return taken;
    }
    return nullptr;
}

void PreparedStatements::Keep(const std::string& sql, std::unique_ptr<Statement> statement) {
    // Past 64 entries the back entry, the one used longest ago, is dropped, which frees its
    // handle.
    kept_.emplace_front(sql, std::move(statement));
    while (kept_.size() > kLimit) kept_.pop_back();
}

long ExecuteOn(Outcome& out, Statement& st, const std::vector<Value>& args) {
    bool noData = false;
    // A failed Execute has already left -1 in out.code.
    if (!st.Execute(args, noData)) return out.code;
    // A searched UPDATE or DELETE that matched nothing counts 0 rows.
    out.Succeed(noData ? 0 : st.RowCount());
    // A statement that returned rows all the same is ready to run again.
    st.CloseCursor();
    return out.code;
}

long SelectIntoOn(Outcome& out, Statement& st, const std::vector<Value>& args, std::vector<Value>& into) {
    bool noData = false;
    if (!st.Execute(args, noData)) return out.code;
    if (noData) {
        out.Succeed(0);
        // Succeed sets code 0, so 100 must be written after it to report no row.
        out.code = 100;
        return out.code;
    }
    if (!st.DescribeColumns()) return out.code;
    if (st.ColumnCount() == 0) {
        st.FailWith("the statement returns no columns");
        return out.code;
    }
    std::vector<Value> row;
    int got = st.Fetch(row);
    if (got < 0) return out.code;
    if (got == 0) {
        st.CloseCursor();
        out.Succeed(0);
        out.code = 100;
        return out.code;
    }
    std::vector<Value> extra;
    // A second fetch proves the SELECT is a singleton.
    got = st.Fetch(extra);
    if (got < 0) return out.code;
    if (got > 0) {
        st.FailWith("a singleton SELECT returned more than one row");
        return out.code;
    }
    st.CloseCursor();
    // `into` is written only on success, so on a failure or on code 100 it keeps its old contents.
    into = std::move(row);
    out.Succeed(1);
    out.digest = st.Digest();
    return out.code;
}

long QueryOn(Outcome& out, Statement& st, const std::vector<Value>& args,
             std::vector<std::vector<Value>>& rows, std::vector<StoredText>* stored) {
    bool noData = false;
    if (!st.Execute(args, noData)) return out.code;
    if (!noData) {
        if (!st.DescribeColumns()) return out.code;
        // A statement with no result columns fetches nothing and succeeds with the rows already in
        // the vector.
        if (st.ColumnCount() > 0) {
            std::vector<Value> row;
            for (;;) {
                const int got = st.Fetch(row, stored, rows.size());
                if (got < 0) return out.code;
                if (got == 0) break;
                rows.push_back(std::move(row));
            }
        }
    }
    st.CloseCursor();
    // The count includes any rows the vector held before the call.
    out.Succeed(static_cast<long>(rows.size()));
    out.digest = st.Digest();
    return out.code;
}

}  // namespace rt::tx
