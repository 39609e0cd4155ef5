// Seeking in an open table: keys, ranges, Locate and bookmarks, each a
// search of an index by the engine's cursor; the toolkit keeps the key
// buffers and the range's bounds.
#include <algorithm>

#include "system/path.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/exceptions.h"
#include "toolkit/table.h"

namespace px = diduriza::px;
namespace sys = diduriza::sys;

namespace {

// The field names of a Locate ("Last;First"), each as the table spells it.
std::vector<int> LocateFields(const TTable& table, const std::string& names) {
    std::vector<int> fields;
    size_t from = 0;
    while (from <= names.size()) {
        size_t to = names.find(';', from);
        if (to == std::string::npos) to = names.size();
        std::string name = names.substr(from, to - from);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty()) fields.push_back(table.FieldByName(name).FieldNo() - 1);
        from = to + 1;
    }
    return fields;
}

// Whether a record's value is the one looked for, as Locate compares.
bool LocateMatches(const px::Value& have, const px::Value& want, TLocateOptions options) {
    if (have.is_null() || want.is_null()) return have.is_null() == want.is_null();
    if (have.kind() != px::Value::Kind::kText) return have.CanonicalText() == want.CanonicalText();
    const std::string& h = have.text();
    const std::string& w = want.text();
    if ((options & loPartialKey) != 0 ? h.size() < w.size() : h.size() != w.size()) return false;
    const std::string_view head(h.data(), w.size());
    return (options & loCaseInsensitive) != 0 ? sys::EqualsIgnoreCase(head, w) : head == w;
}

}  // namespace

// --- Key buffers -----------------------------------------------------------

TTable::KeyBuffer& TTable::BufferOf(KeyTarget target) {
    switch (target) {
        case kRangeStartKey: return range_start_;
        case kRangeEndKey: return range_end_;
        case kSearchKey: break;
    }
    return search_key_;
}

void TTable::StartKey(KeyTarget target, bool clear) {
    CheckActive();
    CheckBrowseMode();
    // The buffer itself changes only when the key is kept (Post, a move).
    const KeyBuffer& buffer = BufferOf(target);
    const std::vector<px::FieldInfo>& fields = table_->Info().fields;
    if (clear || buffer.values.size() != fields.size()) {
        edit_row_.clear();
        for (const px::FieldInfo& field : fields) edit_row_.push_back(px::Value::Null(field.type));
        editing_key_.field_count = 0;
    } else {
        edit_row_ = buffer.values;
        editing_key_.field_count = buffer.field_count;
    }
    key_target_ = target;
    state_ = dsSetKey;
}

void TTable::EndKey(bool keep) {
    if (keep) {
        KeyBuffer& buffer = BufferOf(key_target_);
        buffer.values = edit_row_;
        buffer.field_count = editing_key_.field_count;
    }
    edit_row_.clear();
    state_ = dsBrowse;
}

void TTable::SetKey() {
    StartKey(kSearchKey, true);
}

void TTable::EditKey() {
    StartKey(kSearchKey, false);
}

int TTable::KeyFieldCount() const {
    CheckActive();
    return state_ == dsSetKey ? editing_key_.field_count : search_key_.field_count;
}

void TTable::SetKeyFieldCount(int count) {
    CheckActive();
    if (state_ != dsSetKey) throw EDatabaseError("Dataset not in edit or insert mode");
    editing_key_.field_count = std::max(count, 0);
}

std::vector<int> TTable::IndexFields() const {
    const std::string& selected = table_->SelectedIndex();
    for (const px::IndexInfo& index : table_->Indexes()) {
        if (selected.empty() ? index.primary : !index.primary && index.name == selected)
            return index.fields;
    }
    return {};
}

std::vector<px::Value> TTable::KeyOf(const KeyBuffer& buffer) const {
    std::vector<px::Value> key;
    const std::vector<int> fields = IndexFields();
    for (const int field : fields) {
        if (buffer.field_count > 0 && key.size() == static_cast<size_t>(buffer.field_count)) break;
        const px::Value& value = buffer.values[static_cast<size_t>(field)];
        if (value.is_null()) break;
        key.push_back(value);
    }
    return key;
}

std::vector<px::Value> TTable::KeyFromValues(const std::vector<TKeyValue>& values) const {
    const std::vector<int> fields = IndexFields();
    std::vector<px::Value> key;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i >= fields.size()) {
            // Too many values: the engine's refusal names the index's size.
            key.push_back(px::Value::Null(px::FieldType::kAlpha));
            continue;
        }
        key.push_back(values[i].ToValue(table_->Info().fields[static_cast<size_t>(fields[i])]));
    }
    return key;
}

// --- Searching a key -------------------------------------------------------

bool TTable::SeekKeyValues(const std::vector<px::Value>& key, bool nearest) {
    CheckActive();
    CheckBrowseMode();
    if (key.empty()) {
        // An empty key is below every record's.
        if (nearest) First();
        return false;
    }
    RangeFollowed();
    const auto [first, past] = CallEngine([&] {
        return std::pair{cursor_->KeyPosition(key, false), cursor_->KeyPosition(key, true)};
    });
    if (nearest) {
        if (range_active_ && first < range_first_) {
            First();
        } else if (first > cursor_->RecordCount() || (range_active_ && first > range_last_)) {
            Last();
        } else {
            MoveInRange(first);
        }
        return first < past;
    }
    if (first >= past || !InRange(first)) return false;
    MoveInRange(first);
    return true;
}

bool TTable::GotoKey() {
    CheckActive();
    if (state_ == dsSetKey) EndKey(true);
    return SeekKeyValues(KeyOf(search_key_), false);
}

void TTable::GotoNearest() {
    CheckActive();
    if (state_ == dsSetKey) EndKey(true);
    SeekKeyValues(KeyOf(search_key_), true);
}

bool TTable::FindKey(const std::vector<TKeyValue>& values) {
    CheckActive();
    CheckBrowseMode();
    return SeekKeyValues(KeyFromValues(values), false);
}

void TTable::FindNearest(const std::vector<TKeyValue>& values) {
    CheckActive();
    CheckBrowseMode();
    SeekKeyValues(KeyFromValues(values), true);
}

// --- Ranges ----------------------------------------------------------------

void TTable::SetRangeStart() {
    StartKey(kRangeStartKey, true);
}

void TTable::SetRangeEnd() {
    StartKey(kRangeEndKey, true);
}

void TTable::EditRangeStart() {
    StartKey(kRangeStartKey, false);
}

void TTable::EditRangeEnd() {
    StartKey(kRangeEndKey, false);
}

void TTable::ApplyRange() {
    CheckActive();
    CheckBrowseMode();
    const auto key = [&](KeyBuffer& buffer) {
        if (buffer.values.size() != table_->Info().fields.size()) return std::vector<px::Value>{};
        return KeyOf(buffer);
    };
    SetRangeBounds(key(range_start_), key(range_end_));
}

void TTable::SetRange(const std::vector<TKeyValue>& start, const std::vector<TKeyValue>& end) {
    CheckActive();
    CheckBrowseMode();
    SetRangeBounds(KeyFromValues(start), KeyFromValues(end));
}

void TTable::SetRangeBounds(const std::vector<px::Value>& start,
                            const std::vector<px::Value>& end) {
    // Checked by the engine before the range is taken.
    CallEngine([&] {
        if (!start.empty()) (void)cursor_->KeyPosition(start, false);
        if (!end.empty()) (void)cursor_->KeyPosition(end, true);
    });
    range_start_key_ = start;
    range_end_key_ = end;
    range_active_ = true;
    range_generation_ = cursor_generation_ - 1;  // not yet searched
    First();
}

void TTable::CancelRange() {
    if (!range_active_) return;
    range_active_ = false;
    range_start_key_.clear();
    range_end_key_.clear();
    if (Active()) First();
}

bool TTable::RangeFollowed() const {
    if (!range_active_) return false;
    if (range_generation_ != cursor_generation_) {
        // The table was opened again (an edit): its positions have moved.
        CallEngine([&] {
            range_first_ = range_start_key_.empty() ? 1
                                                    : cursor_->KeyPosition(range_start_key_, false);
            range_last_ = range_end_key_.empty() ? cursor_->RecordCount()
                                                 : cursor_->KeyPosition(range_end_key_, true) - 1;
        });
        range_generation_ = cursor_generation_;
    }
    return true;
}

bool TTable::InRange(uint32_t position) const {
    if (!RangeFollowed()) return position >= 1 && position <= cursor_->RecordCount();
    return position >= range_first_ && position <= range_last_;
}

void TTable::MoveInRange(uint32_t position) {
    CallEngine([&] { cursor_->SeekRecord(position); });
    bof_ = eof_ = false;
}

// --- Locate ----------------------------------------------------------------

bool TTable::Locate(const std::string& names, const std::vector<TKeyValue>& values,
                    TLocateOptions options) {
    CheckActive();
    CheckBrowseMode();
    const std::vector<int> fields = LocateFields(*this, names);
    if (fields.empty() || fields.size() != values.size())
        throw EDatabaseError("Locate: " + std::to_string(fields.size()) + " fields for " +
                             std::to_string(values.size()) + " values");
    const std::vector<px::FieldInfo>& infos = table_->Info().fields;
    std::vector<px::Value> wanted(infos.size());
    bool text = false;
    for (size_t i = 0; i < fields.size(); ++i) {
        const px::FieldInfo& field = infos[static_cast<size_t>(fields[i])];
        wanted[static_cast<size_t>(fields[i])] = values[i].ToValue(field);
        text = text || field.type == px::FieldType::kAlpha;
    }
    const auto matches = [&](px::Cursor& c) {
        for (const int f : fields) {
            if (!LocateMatches(c.Field(f), wanted[static_cast<size_t>(f)], options)) return false;
        }
        return true;
    };
    RangeFollowed();
    const uint32_t count = cursor_->RecordCount();
    const uint32_t first = range_active_ ? range_first_ : 1;
    const uint32_t last = range_active_ ? range_last_ : count;

    // An index whose leading fields are the located ones, and whose case rule
    // is the search's, finds the record; the current index first.
    const bool partial_text = text && (options & loPartialKey) != 0;
    std::vector<const px::IndexInfo*> usable;
    for (const px::IndexInfo& index : table_->Indexes()) {
        if (partial_text || index.fields.size() < fields.size()) continue;
        if (text && index.case_insensitive != ((options & loCaseInsensitive) != 0)) continue;
        if (!std::is_permutation(fields.begin(), fields.end(), index.fields.begin())) continue;
        const bool selected = index.primary ? table_->SelectedIndex().empty()
                                            : index.name == table_->SelectedIndex();
        // An index not kept up to date lags the edits: only the current one
        // (which opened, so it is up to date) is searched.
        if (!selected && !index.primary && !index.maintained) continue;
        usable.insert(selected ? usable.begin() : usable.end(), &index);
    }
    const bool current =
        !usable.empty() && (usable.front()->primary ? table_->SelectedIndex().empty()
                                                    : usable.front()->name == table_->SelectedIndex());
    const bool found = CallEngine([&] {
        if (!usable.empty()) {
            const px::IndexInfo& index = *usable.front();
            std::vector<px::Value> key;
            for (size_t i = 0; i < fields.size(); ++i)
                key.push_back(wanted[static_cast<size_t>(index.fields[i])]);
            std::unique_ptr<px::Cursor> through =
                table_->OpenCursor(index.primary ? std::string() : index.name);
            // Of the records the index finds, the first in the current
            // order within the range.
            const uint32_t from = through->KeyPosition(key, false);
            const uint32_t past = through->KeyPosition(key, true);
            const uint32_t was = cursor_->RecordNumber();
            uint32_t best = 0;
            for (uint32_t n = from; n < past; ++n) {
                through->SeekRecord(n);
                if (!matches(*through)) continue;  // equal under the sort order only
                if (!cursor_->SeekBookmark(through->Bookmark())) continue;
                const uint32_t at = cursor_->RecordNumber();
                if (InRange(at) && (best == 0 || at < best)) best = at;
                if (current) break;  // the index's order is the current one
            }
            if (best != 0) return cursor_->SeekRecord(best);
            if (was != 0) cursor_->SeekRecord(was);
            // Every record holding the values has this key.
            return false;
        }
        // A scan of the current order within the range.
        std::unique_ptr<px::Cursor> scan = table_->OpenCursor();
        for (uint32_t n = first; n <= last && scan->SeekRecord(n); ++n) {
            if (matches(*scan)) {
                cursor_->SeekRecord(n);
                return true;
            }
        }
        return false;
    });
    if (found) bof_ = eof_ = false;
    return found;
}

// --- Bookmarks -------------------------------------------------------------

TBookmark TTable::GetBookmark() const {
    CheckActive();
    if (!cursor_->HasRecord() || (range_active_ && RangeFollowed() && range_first_ > range_last_))
        return TBookmark();
    return TBookmark(CallEngine([&] { return cursor_->Bookmark(); }));
}

void TTable::GotoBookmark(const TBookmark& bookmark) {
    CheckActive();
    CheckBrowseMode();
    if (bookmark.IsNull()) throw EDatabaseError("Invalid bookmark");
    CallEngine([&] {
        const uint32_t was = cursor_->RecordNumber();
        if (cursor_->SeekBookmark(bookmark.mark_) && InRange(cursor_->RecordNumber())) return;
        if (was != 0) cursor_->SeekRecord(was);
        throw px::EngineError(px::DBIERR_KEYORRECDELETED, {"Table: " + table_->Info().path});
    });
    bof_ = eof_ = false;
}

bool TTable::BookmarkValid(const TBookmark& bookmark) const {
    CheckActive();
    if (bookmark.IsNull()) return false;
    return CallEngine([&] {
        std::unique_ptr<px::Cursor> probe = table_->OpenCursor();
        return probe->SeekBookmark(bookmark.mark_) && InRange(probe->RecordNumber());
    });
}
