/*
 * Turns SQL constraint values into the start and stop of a walk over one order's keys, and tests
 * records against them. Set asks Bound for each key field's bytes and joins them into two keys,
 * the start key also being kept as decoded values for the engine's search. Past and BeforeStart
 * then cut a record down to the same leading fields and compare under the order's own rules.
 * Wherever a value cannot be written as key bytes the range widens, so Set must succeed before a
 * record test means anything.
 */
#include "sql/key_range.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "paradox/bytes.h"
#include "paradox/calendar.h"
#include "paradox/collation/sort_order.h"
#include "paradox/errors.h"
#include "paradox/field_codec.h"

namespace diduriza::sql {
namespace {

using px::FieldType;

bool IsIntegerField(FieldType type) {
    return type == FieldType::kShort || type == FieldType::kLong || type == FieldType::kAutoInc;
}

bool IsDoubleField(FieldType type) {
    return type == FieldType::kNumber || type == FieldType::kMoney;
}

// A constraint value with SQLite's numeric affinity applied, as the
// comparison with a numeric column applies it; the caller's value stays as
// it was.
struct Numeric {
    int type = SQLITE_NULL;
    int64_t integer = 0;
    double number = 0;
};

// Works on a duplicate because sqlite3_value_numeric_type may convert the value it is given, and
// Bound still has to see the original type. Text such as '12' comes back as the integer 12; text
// such as 'abc' stays text, which Bound treats as unusable.
Numeric NumericOf(sqlite3_value* value) {
    Numeric n;
    sqlite3_value* copy = sqlite3_value_dup(value);
    if (copy == nullptr) return n;  // out of memory: treated as unusable
    n.type = sqlite3_value_numeric_type(copy);
    if (n.type == SQLITE_INTEGER) n.integer = sqlite3_value_int64(copy);
    if (n.type == SQLITE_FLOAT) n.number = sqlite3_value_double(copy);
    sqlite3_value_free(copy);
    if (n.type == SQLITE_NULL && sqlite3_value_type(value) != SQLITE_NULL) n.type = SQLITE_TEXT;
    return n;
}

// "YYYY-MM-DD" of years 1 to 9999 as its day number, the form the column shows.
std::optional<int32_t> ParseDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int parts[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    size_t at = 0;
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < widths[p]; ++i, ++at) {
            if (text[at] < '0' || text[at] > '9') return std::nullopt;
            parts[p] = parts[p] * 10 + (text[at] - '0');
        }
        // Steps over the dash; after the last part nothing is read at this position any more.
        ++at;
    }
    // Only the month needs an upper limit here: a day that is too large comes back from the day
    // number as another date and fails the comparison below.
    if (parts[0] < 1 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1) return std::nullopt;
    const int64_t days = px::DaysFromDate(parts[0], static_cast<unsigned>(parts[1]),
                                          static_cast<unsigned>(parts[2]));
    const px::CivilDate back = px::DateFromDays(days);
    if (back.year != parts[0] || back.month != static_cast<unsigned>(parts[1]) ||
        back.day != static_cast<unsigned>(parts[2]))
        return std::nullopt;  // 2021-02-30 and the like
    return static_cast<int32_t>(days);
}

}  // namespace

bool TakesEquality(FieldType type) {
    return IsIntegerField(type) || IsDoubleField(type) || type == FieldType::kAlpha ||
           type == FieldType::kDate || type == FieldType::kLogical;
}

// Alpha is left out because its keys follow the table's sort order, which need not agree with
// SQL's byte for byte comparison.
bool TakesRange(FieldType type) {
    return IsIntegerField(type) || IsDoubleField(type);
}

// The double fields are left out because -0 and +0 are equal in SQL yet are two different keys.
bool OneKeyPerValue(FieldType type) {
    return IsIntegerField(type) || type == FieldType::kLogical || type == FieldType::kDate;
}

bool OrderIsSqlOrder(FieldType type) {
    // Blank (NULL) sorts first in both; logical false (0) before true (1).
    return IsIntegerField(type) || IsDoubleField(type) || type == FieldType::kLogical;
}

KeyRange::KeyRange(const px::Table& table, std::vector<int> fields, std::vector<bool> descending,
                   bool case_insensitive)
    : table_(table), fields_(std::move(fields)), descending_(std::move(descending)) {
    const px::TableInfo& info = table.Info();
    // Missing flags count as ascending, so descending_ can be indexed by any key field.
    descending_.resize(fields_.size(), false);
    code_page_ = info.effective_code_page;
    // The record's layout: the fields one after another from offset 0.
    std::vector<int> offsets;
    // Offsets are summed over all the table's fields, not just the key's: with fields of 4, 10 and
    // 2 bytes the third starts at 14, even when it is the only key field.
    int offset = 0;
    for (const px::FieldInfo& f : info.fields) {
        offsets.push_back(offset);
        offset += f.bytes;
    }
    for (const int i : fields_) {
        const px::FieldInfo& f = info.fields[static_cast<size_t>(i)];
        descs_.push_back({f.type, f.size, f.bytes, offsets[static_cast<size_t>(i)]});
    }
    const px::collation::SortOrder& order = px::collation::FindSortOrder(
        info.sort_order_name, info.sort_order, static_cast<uint16_t>(info.code_page));
    compare_.emplace(descs_, descending_, &order, case_insensitive);
}

// Every early return of the untouched b means kUnusable, which widens the range. kNoRows is kept
// for values that no stored value can satisfy, since it makes Set give up the whole query.
FieldBound KeyRange::Bound(int k, sqlite3_value* value, Side side) const {
    using Outcome = FieldBound::Outcome;
    const px::FieldDesc& f = descs_[static_cast<size_t>(k)];
    const auto bytes = static_cast<size_t>(f.bytes);
    FieldBound b;
    if (sqlite3_value_type(value) == SQLITE_NULL) {
        b.outcome = Outcome::kNoRows;  // nothing compares true with NULL
        return b;
    }
    if (IsIntegerField(f.type) || f.type == FieldType::kLogical) {
        const Numeric n = NumericOf(value);
        if (n.type != SQLITE_INTEGER && n.type != SQLITE_FLOAT) return b;
        int64_t v = n.integer;
        // For 3.5 the lower side becomes 4 and the upper side 3. An equality with 3.5 therefore
        // gets a start after its stop, and Set reports an empty range.
        if (n.type == SQLITE_FLOAT) {
            if (!std::isfinite(n.number)) return b;
            // The nearest whole value inside the bound's side.
            const double whole = side == Side::kAtLeast ? std::ceil(n.number) : std::floor(n.number);
            // Keeps the cast below within int64_t, where a larger double would be undefined
            // behaviour.
            if (whole < -9.2e18 || whole > 9.2e18) return b;
            v = static_cast<int64_t>(whole);
        }
        // The stored range: the all-zero bytes (the most negative value) mean blank.
        const int64_t max = f.type == FieldType::kLogical ? 127 : (int64_t{1} << (bytes * 8 - 1)) - 1;
        const int64_t min = -max;
        // In a two-byte field max is 32767. A lower bound of 40000 can match nothing, while an
        // upper bound of 40000 excludes nothing and so is no bound at all.
        const bool above = v > max, below = v < min;
        if ((side == Side::kAtLeast && above) || (side == Side::kAtMost && below)) {
            b.outcome = Outcome::kNoRows;
            return b;
        }
        if (above || below) return b;  // the field's whole range: no bound
        // Flipping the top bit makes unsigned byte order follow numeric order: -127 becomes 0x01,
        // 0 becomes 0x80 and 1 becomes 0x81.
        b.bytes = f.type == FieldType::kLogical
                      ? std::string(1, static_cast<char>(static_cast<uint8_t>(v) ^ 0x80))
                      : px::EncodeDataInteger(v, bytes);
        b.outcome = Outcome::kBound;
        return b;
    }
    if (IsDoubleField(f.type)) {
        const Numeric n = NumericOf(value);
        if (n.type != SQLITE_INTEGER && n.type != SQLITE_FLOAT) return b;
        // A large integer may be rounded here, but rounding keeps order and leaves a stored double
        // unchanged, so no double that satisfies the constraint falls outside the rounded bound.
        double v = n.type == SQLITE_INTEGER ? static_cast<double>(n.integer) : n.number;
        if (!std::isfinite(v)) return b;
        // -0 and +0 are one value to SQL but two keys: the bound takes the
        // one that keeps both inside.
        if (v == 0) v = side == Side::kAtLeast ? -0.0 : 0.0;
        b.bytes = px::EncodeDataDouble(v);
        b.outcome = Outcome::kBound;
        return b;
    }
    // Text columns: only a text value compares as text, byte for byte.
    if (sqlite3_value_type(value) != SQLITE_TEXT) return b;
    const std::string_view text(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                static_cast<size_t>(sqlite3_value_bytes(value)));
    if (f.type == FieldType::kDate) {
        const std::optional<int32_t> days = ParseDate(text);
        // Text that is not a date gives no bound rather than no rows; SQLite's own check then
        // decides about each row.
        if (!days) return b;
        b.bytes = px::EncodeDataInteger(*days, bytes);
        b.outcome = Outcome::kBound;
        return b;
    }
    if (f.type == FieldType::kAlpha) {
        try {
            b.bytes = px::EncodeField(f, px::Value::Text(std::string(text)), code_page_, "key");
            b.outcome = Outcome::kBound;
        } catch (const px::EngineError&) {
            // Too long, or a character the code page does not hold: no bound.
        }
    }
    return b;
}

// Decodes the bound's own bytes, so the value the engine searches for and the bytes BeforeStart
// compares describe the same key, rounding included.
px::Value KeyRange::StartValue(int k, const std::string& bytes) const {
    px::DecodeContext context;
    context.text_code_page = code_page_;
    return px::DecodeField(descs_[static_cast<size_t>(k)], bytes, context);
}

bool KeyRange::Set(const std::vector<sqlite3_value*>& equal, sqlite3_value* lower,
                   sqlite3_value* upper) {
    using Outcome = FieldBound::Outcome;
    // When Set returns false before its end, start_ and stop_ still hold the previous range, so
    // the caller must not walk after it.
    start_values_.clear();
    std::string start, stop;
    bool start_open = true, stop_open = true;  // still extended field by field
    // Each key is a run of leading fields, so once a side lacks a bound it stays closed for the
    // later fields. With a = 5 and b >= 3 the start is (5, 3) and the stop is (5); if b is
    // descending, the start is (5) and the stop is (5, 3).
    const auto add = [&](int k, const FieldBound& at_least, const FieldBound& at_most) {
        // In a descending field the walk meets the larger values first.
        const FieldBound& first = descending_[static_cast<size_t>(k)] ? at_most : at_least;
        const FieldBound& last = descending_[static_cast<size_t>(k)] ? at_least : at_most;
        if (start_open && first.outcome == Outcome::kBound) {
            start += first.bytes;
            start_values_.push_back(StartValue(k, first.bytes));
        } else {
            start_open = false;
        }
        if (stop_open && last.outcome == Outcome::kBound) {
            stop += last.bytes;
        } else {
            stop_open = false;
        }
    };
    int k = 0;
    for (sqlite3_value* value : equal) {
        if (k >= static_cast<int>(fields_.size())) break;
        const FieldBound at_least = Bound(k, value, Side::kAtLeast);
        const FieldBound at_most = Bound(k, value, Side::kAtMost);
        if (at_least.outcome == Outcome::kNoRows || at_most.outcome == Outcome::kNoRows)
            return false;
        add(k, at_least, at_most);
        ++k;
    }
    if ((lower != nullptr || upper != nullptr) && k < static_cast<int>(fields_.size())) {
        // A side without a value keeps the default kUnusable outcome and only closes its own key.
        // Strict bounds arrive here like inclusive ones, and SQLite drops the equal rows.
        FieldBound at_least, at_most;
        if (lower != nullptr) at_least = Bound(k, lower, Side::kAtLeast);
        if (upper != nullptr) at_most = Bound(k, upper, Side::kAtMost);
        if (at_least.outcome == Outcome::kNoRows || at_most.outcome == Outcome::kNoRows)
            return false;
        add(k, at_least, at_most);
    }
    start_ = start;
    stop_ = stop;
    // A start past the end: the range is empty.
    return stop_.empty() || start_.empty() || compare_->Compare(start_, stop_) <= 0;
}

// Appends whole fields until the key's length is reached, which works because both keys are built
// from whole fields. The buffer is reused between calls, so even const calls on one KeyRange must
// not run at the same time.
int KeyRange::CompareRecord(std::string_view record, const std::string& key) const {
    record_key_.clear();
    for (const px::FieldDesc& f : descs_) {
        if (record_key_.size() >= key.size()) break;
        record_key_.append(record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes)));
    }
    return compare_->Compare(record_key_, key);
}

// With a stop of (5), a record (5, 9) compares equal on the one field and is still inside; the
// first record with 6 in an ascending field is past.
bool KeyRange::Past(std::string_view record) const {
    return !stop_.empty() && CompareRecord(record, stop_) > 0;
}

bool KeyRange::BeforeStart(std::string_view record) const {
    return !start_.empty() && CompareRecord(record, start_) < 0;
}

}  // namespace diduriza::sql
