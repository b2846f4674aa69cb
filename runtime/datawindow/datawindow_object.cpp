/*
 * Turns a DataWindowDef into a CompiledObject and moves values between a column's declared type
 * and what users or the database supply. The constructor fills the per-column tables (write names,
 * edit masks, key indices), maps each compute to the column it sums, and rewrites the SELECT so
 * its ":name" arguments become '?' parameters whose argument indices sit in selectArgs in order of
 * appearance. Col, KeysWritable and FirstTabStop answer from those tables afterwards. ConvertTo
 * checks typed input strictly, while FromDatabase keeps a read value whenever no conversion fits.
 */
#include "runtime/datawindow/datawindow_object.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace rt::dw {

namespace {

bool IsIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentChar(char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

// The bare column name that INSERT, UPDATE and WHERE use, from the SELECT list's expression:
// "j_xm_base.xm_id" -> xm_id, "\"j_xm_base\".\"xm_id\"" -> xm_id; "" for an expression.
std::string WriteName(const ColumnDef& c) {
    // dbName wins when set; the display name stands in only when it is empty.
    std::string_view db = c.dbName.empty() ? std::string_view(c.name) : std::string_view(c.dbName);
    // A '(' anywhere means a function call or other expression, which cannot be written back, so
    // the empty name marks the column as not writable.
    if (db.find('(') != std::string_view::npos) return {};
    std::size_t dot = db.rfind('.');
    // rfind keeps only the last part: "s.t.col" gives "col".
    if (dot != std::string_view::npos) db = db.substr(dot + 1);
    std::string out;
    for (char ch : db) {
        // Quotes are dropped wherever they are, so "\"xm_id\"" gives xm_id.
        if (ch != '"') out += ch;
    }
    return out;
}

}  // namespace

// A null converts to a null of any type; nullopt means the value cannot take the type at all.
std::optional<Value> ConvertTo(ColType type, const Value& v) {
    if (v.IsNull()) return Value();
    switch (type) {
        case ColType::Char:
            // A value that already holds text is returned unchanged, without going through
            // AsString.
            if (v.String()) return v;
            if (auto s = v.AsString()) return Value(std::move(*s));
            return std::nullopt;
        case ColType::Date:
            if (auto d = v.AsDate()) return Value(*d);
            return std::nullopt;
        case ColType::Decimal:
            if (auto d = v.AsDecimal()) return Value(*d);
            return std::nullopt;
        case ColType::Long:
            // A whole number outside the 32-bit range, such as 3000000000, is refused rather than
            // stored.
            if (auto n = v.AsLong(); n && *n >= std::numeric_limits<std::int32_t>::min() &&
                                     *n <= std::numeric_limits<std::int32_t>::max())
                return Value(*n);
            return std::nullopt;
        case ColType::Real:
            if (auto r = v.AsReal()) return Value(*r);
            return std::nullopt;
    }
    return std::nullopt;
}

// Returns the value as read when it already has the column's type; otherwise it tries ConvertTo
// and, when that fails too, keeps the raw value rather than losing it.
Value FromDatabase(ColType type, Value&& v) {
    switch (type) {
        case ColType::Char:
            // Char is the only case that accepts a null here; for the other types a null reaches
            // ConvertTo, which turns it into a plain null.
            if (v.IsNull() || v.String()) return std::move(v);
            break;
        case ColType::Date:
            if (v.Date()) return std::move(v);
            break;
        case ColType::Decimal:
            if (v.Decimal()) return std::move(v);
            break;
        case ColType::Long:
            if (v.Long()) return std::move(v);
            // A fraction stored in a whole-number column reads cut toward zero, as a driver's
            // conversion to a whole number gives it (12.9 is 12), not rounded as typed input is.
            if (const double* r = v.Real(); r != nullptr && std::abs(*r) < 9.2e18)
                return Value(static_cast<std::int64_t>(std::trunc(*r)));
            // A real of 9.2e18 or more in size, or NaN, falls through to here. A decimal gives its
            // cents over 100: 12.99, held as 1299 cents, gives 12 with whole-number division.
            if (const Decimal* d = v.Decimal()) return Value(d->Cents() / 100);
            if (auto n = v.AsLong()) return Value(*n);
            // Unlike the other types, a Long skips ConvertTo's 32-bit range check and keeps
            // whatever it could not read.
            return std::move(v);
        case ColType::Real:
            if (v.Real()) return std::move(v);
            break;
    }
    if (auto c = ConvertTo(type, v)) return std::move(*c);
    return std::move(v);
}

// Only Char carries a size: length 20 gives "char(20)".
std::string ColTypeText(const ColumnDef& c) {
    switch (c.type) {
        case ColType::Char:
            return "char(" + std::to_string(c.length) + ")";
        case ColType::Date:
            return "date";
        case ColType::Decimal:
            return "decimal(2)";
        case ColType::Long:
            return "long";
        case ColType::Real:
            return "real";
    }
    return "?";
}

// Strips only blanks and tabs; line breaks stay.
std::string_view TrimView(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Compares just the prefix's length with SameName; a shorter s is never a match.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

namespace {

// "sum(<column> for all)" -> the column; -1 for any other expression.
int SummedColumn(const CompiledObject& object, std::string_view expr) {
    // Example: " SUM ( amount for ALL ) " trims to "SUM ( amount for ALL )", then to "amount for
    // ALL" inside the brackets, splits into three words, and gives Col("amount").
    std::string_view e = TrimView(expr);
    // A word such as "summary(...)" also passes here, but it fails the '(' check that follows.
    if (!StartsWithNoCase(e, "sum")) return -1;
    e = TrimView(e.substr(3));
    if (e.size() < 2 || e.front() != '(' || e.back() != ')') return -1;
    e = TrimView(e.substr(1, e.size() - 2));
    std::vector<std::string_view> words;
    while (!e.empty()) {
        // Words split on blanks and tabs only, so "sum(a+b for all)" gives the first word "a+b",
        // which matches no column name unless one is called that.
        std::size_t end = e.find_first_of(" \t");
        words.push_back(e.substr(0, end));
        if (end == std::string_view::npos) break;
        e = TrimView(e.substr(end));
    }
    if (words.size() != 3 || !SameName(words[1], "for") || !SameName(words[2], "all")) return -1;
    // An unknown column name gives -1 as well.
    return object.Col(words[0]);
}

// The ":name" markers outside quoted text become '?' parameters, bound in order of appearance.
void PrepareSelect(CompiledObject& object) {
    // The output is rebuilt from the start, so this may run only once per object.
    const std::string& s = object.def.select;
    std::string& sql = object.selectSql;
    sql.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\'' || c == '"') {
            // Quoted text or a quoted name, with doubled quotes inside.
            std::size_t j = i + 1;
            while (j < s.size()) {
                if (s[j] == c) {
                    if (j + 1 < s.size() && s[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed quote copies the rest of the text as it is, so markers after it stay
            // unreplaced.
            std::size_t end = std::min(j + 1, s.size());
            sql.append(s, i, end - i);
            i = end;
            continue;
        }
        // A colon not followed by a letter or underscore is copied as plain text.
        if (c == ':' && i + 1 < s.size() && IsIdentStart(s[i + 1])) {
            std::size_t j = i + 1;
            while (j < s.size() && IsIdentChar(s[j])) ++j;
            std::string_view name(s.data() + i + 1, j - i - 1);
            int arg = -1;
            for (std::size_t a = 0; a < object.def.arguments.size(); ++a) {
                // There is no break, so when two arguments share a name, the last one wins.
                if (SameName(object.def.arguments[a].name, name)) arg = static_cast<int>(a);
            }
            // An unknown name still gets its '?' and a -1 entry, which keeps the later markers at
            // their positions.
            if (arg < 0) object.selectOk = false;
            // A name used twice gets two entries and is bound twice.
            object.selectArgs.push_back(arg);
            sql += '?';
            i = j;
            continue;
        }
        sql += c;
        ++i;
    }
}

}  // namespace

CompiledObject::CompiledObject(DataWindowDef d) : def(std::move(d)) {
    const auto n = def.columns.size();
    writeNames.reserve(n);
    // Every column gets a default mask, so masks stays indexed like def.columns.
    masks.assign(n, EditMask());
    for (std::size_t i = 0; i < n; ++i) {
        const ColumnDef& c = def.columns[i];
        writeNames.push_back(WriteName(c));
        // Only the EditMask style with a non-empty mask gets a real mask.
        if (c.edit == EditStyle::EditMask && !c.mask.empty()) masks[i] = EditMask(c.mask, c.type);
        if (c.key) keys.push_back(static_cast<int>(i));
    }
    // computeColumn runs parallel to def.computes: -1 for each compute that is not a plain column
    // sum.
    for (const ComputeDef& cd : def.computes) computeColumn.push_back(SummedColumn(*this, cd.expression));
    PrepareSelect(*this);
}

// Returns the first column that SameName matches, or -1.
int CompiledObject::Col(std::string_view name) const {
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        if (SameName(def.columns[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

// A key with no bare write name, such as a key from an expression, makes writing by keys
// impossible; no keys at all does too.
bool CompiledObject::KeysWritable() const {
    if (keys.empty()) return false;
    for (int k : keys) {
        if (writeNames[static_cast<std::size_t>(k)].empty()) return false;
    }
    return true;
}

// Returns the 1-based column with the smallest positive tabOrder, and the earliest column on a
// tie; 0 when no column has one. For tab orders {0, 20, 10} it returns 3.
int CompiledObject::FirstTabStop() const {
    int column = 0;
    int best = 0;
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        int t = def.columns[i].tabOrder;
        if (t > 0 && (best == 0 || t < best)) {
            best = t;
            column = static_cast<int>(i) + 1;
        }
    }
    return column;
}

}  // namespace rt::dw
