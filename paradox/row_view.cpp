#include "paradox/row_view.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "paradox/blob_file.h"
#include "paradox/bytes.h"
#include "paradox/codepage.h"
#include "paradox/errors.h"
#include "paradox/format/record_format.h"

namespace diduriza::px {
namespace rf = record_format;

namespace {

// The BCD digits a value carries: its own count, whatever the header says (a
// header that differs is damage the integrity check lists; it must not shift
// the digits).
int BcdDecimals(std::string_view b) {
    // The cap keeps a damaged count from claiming more decimals than kBcdDigits.
    return std::min(GetU8(b, 0) & rf::kBcdDecimalsMask, rf::kBcdDigits);
}

Value BlobValue(const FieldDesc& field, std::string_view bytes, const DecodeContext& ctx) {
    const BlobRef ref = ParseBlobRef(bytes, field.type);
    std::string leader(ref.leader);
    const uint32_t offset = ref.offset;
    const uint8_t index = ref.index;
    const uint32_t length = ref.length;
    const uint16_t mod = ref.mod;
    const FieldType type = field.type;
    std::shared_ptr<const BlobFile> blobs = ctx.blobs;
    BlobLoader loader = [leader, offset, index, length, mod, type, blobs]() {
        BlobRef r;
        r.leader = leader;
        r.offset = offset;
        r.index = index;
        r.length = length;
        r.mod = mod;
        r.type = type;
        if (r.InLeader()) return leader.substr(0, length);
        if (!blobs) throw EngineError(DBIERR_BLOBFILEMISSING, {"the table has no blob file"});
        return blobs->Read(r);
    };
    return Value::Blob(field.type, length, ctx.canonical_code_page, std::move(loader));
}

}  // namespace

std::string_view FieldView::Converted(std::string_view stored, int code_page,
                                      std::string* buffer) {
    // The conversion appends, so text left from an earlier row must go first. The returned view
    // points into the buffer and holds only until that buffer is next converted into.
    buffer->clear();
    AppendCodePageToUtf8(stored, code_page, buffer);
    return *buffer;
}

Value FieldView::ToValue() const {
    using K = Value::Kind;
    switch (kind_) {
        case K::kNull:
            return Value::Null(field_->type);
        case K::kText:
            return Value::Text(CodePageToUtf8(raw(), context_->text_code_page), std::string(raw()),
                               context_->canonical_code_page);
        case K::kBytes:
            return Value::Bytes(std::string(bytes_));
        case K::kBcd:
            return Value::Bcd(DecodeBcd(bytes_, BcdDecimals(bytes_)));
        case K::kBool:
            return Value::Logical(static_cast<int>(integer()));
        case K::kBlob:
            return BlobValue(*field_, bytes_, *context_);
        case K::kDate:
            return Value::Date(static_cast<int32_t>(integer()));
        case K::kTime:
            return Value::Time(static_cast<int32_t>(integer()));
        case K::kTimestamp:
            return Value::Timestamp(number());
        case K::kDouble:
            return Value::Double(field_->type, number());
        case K::kInteger:
            return Value::Integer(field_->type, integer());
    }
    return Value::Null(field_->type);
}

// A null result sends the caller to AppendCanonicalText, which handles every kind; the cases that
// return nullptr outright have written nothing at out.
char* FieldView::PutCanonicalText(char* out) const {
    switch (kind_) {
        case Value::Kind::kText: {
            // Text that is not plain ASCII is escaped: AppendCanonicalText's.
            bool ascii;
            const std::string_view stored = StoredAlphaText(bytes_, &ascii);
            return ascii ? PutCanonicalStoredText(stored, out) : nullptr;
        }
        case Value::Kind::kBytes:
        case Value::Kind::kBcd:
        case Value::Kind::kBlob:
            return nullptr;
        case Value::Kind::kDouble:
        case Value::Kind::kTimestamp:
            // The scalar writers take an integer and a double; the one the kind does not use is
            // passed as 0.
            return PutCanonicalScalar(kind_, 0, number(), out);
        case Value::Kind::kNull:
            return PutCanonicalScalar(kind_, 0, 0, out);
        default:
            return PutCanonicalScalar(kind_, integer(), 0, out);
    }
}

void FieldView::AppendCanonicalText(std::string* out) const {
    switch (kind_) {
        case Value::Kind::kText:
            AppendCanonicalStoredText(raw(), context_->canonical_code_page, out);
            return;
        case Value::Kind::kBytes:
            AppendHex(bytes_, out);
            return;
        case Value::Kind::kBcd:
            AppendBcd(bytes_, BcdDecimals(bytes_), out);
            return;
        case Value::Kind::kBlob:
            // Blob contents may lie outside the record, so this case goes through a Value and the
            // loader BlobValue gives it.
            ToValue().AppendCanonicalText(out);
            return;
        case Value::Kind::kDouble:
        case Value::Kind::kTimestamp:
            AppendCanonicalScalar(kind_, 0, number(), out);
            return;
        case Value::Kind::kNull:
            AppendCanonicalScalar(kind_, 0, 0, out);
            return;
        default:
            AppendCanonicalScalar(kind_, integer(), 0, out);
    }
}

namespace {

// The blank test and the kind of each type (types no table uses read as
// integers); an all-zero test is narrowed to the field's width by PlanField.
struct TypeClass {
    BlankTest blank = BlankTest::kAllZero;
    Value::Kind kind = Value::Kind::kInteger;
};
// Indexed by the type's byte, with an entry for all 256 values, so even a damaged type byte cannot
// index past the end. Types not set below keep the defaults of TypeClass: an integer that is blank
// when all zero.
constexpr std::array<TypeClass, 256> kTypeClasses = [] {
    using K = Value::Kind;
    std::array<TypeClass, 256> classes{};
    const auto set = [&](FieldType t, BlankTest blank, K kind) {
        classes[static_cast<uint8_t>(t)] = {blank, kind};
    };
    set(FieldType::kAlpha, BlankTest::kFirstByte, K::kText);
    set(FieldType::kBytes, BlankTest::kAllZero, K::kBytes);
    set(FieldType::kBcd, BlankTest::kBcdHead, K::kBcd);
    set(FieldType::kLogical, BlankTest::kFirstByte, K::kBool);
    set(FieldType::kDate, BlankTest::kAllZero, K::kDate);
    set(FieldType::kTime, BlankTest::kAllZero, K::kTime);
    set(FieldType::kTimestamp, BlankTest::kAllZero, K::kTimestamp);
    set(FieldType::kMoney, BlankTest::kAllZero, K::kDouble);
    set(FieldType::kNumber, BlankTest::kAllZero, K::kDouble);
    for (FieldType t : {FieldType::kMemo, FieldType::kBlob, FieldType::kFmtMemo, FieldType::kOle,
                        FieldType::kGraphic})
        set(t, BlankTest::kBlobReference, K::kBlob);
    return classes;
}();

}  // namespace

// The plan keeps a pointer to the field's descriptor, not a copy, so the descriptor must outlive
// the plan and each view made from it.
FieldPlan PlanField(const FieldDesc& field) {
    const TypeClass c = kTypeClasses[static_cast<uint8_t>(field.type)];
    FieldPlan p;
    p.desc = &field;
    p.offset = static_cast<uint32_t>(field.offset);
    p.bytes = static_cast<uint32_t>(field.bytes);
    p.kind = c.kind;
    p.blank = c.blank;
    // The usual widths are tested as one word.
    using B = BlankTest;
    constexpr std::array<BlankTest, 9> kByWidth = {B::kAllZero, B::kZero1,   B::kZero2,
                                                   B::kAllZero, B::kZero4,   B::kAllZero,
                                                   B::kAllZero, B::kAllZero, B::kZero8};
    // Only the all-zero test is narrowed, as the other tests do not depend on the width. A 2-byte
    // field gets kZero2, while a 3-byte one has no matching word and stays with kAllZero.
    if (c.blank == B::kAllZero && field.bytes >= 0 && field.bytes <= 8)
        p.blank = kByWidth[static_cast<size_t>(field.bytes)];
    return p;
}

namespace {

// The masks below take the bytes of a load in little-endian order.
static_assert(std::endian::native == std::endian::little);

// The one-load blank test of a field whose test reads at most its first 8
// bytes, where 8 bytes of the record around them can be loaded.
void PlanWord(size_t record_size, FieldPlan* p) {
    size_t need;  // the leading bytes the test reads
    switch (p->blank) {
        case BlankTest::kZero1:
        case BlankTest::kZero2:
        case BlankTest::kZero4:
        case BlankTest::kZero8:
            need = p->bytes;
            // Shifting a 64-bit one by 64 is undefined, so 8 bytes get their mask separately; 2
            // bytes give 0xFFFF.
            p->word_mask = need == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * need)) - 1;
            break;
        case BlankTest::kFirstByte:
            // An empty field has no first byte to load; IsBlank takes it as blank.
            if (p->bytes == 0) return;
            need = 1;
            p->word_mask = 0xFF;
            break;
        case BlankTest::kBcdHead:
            need = 1;
            p->word_mask = rf::kBcdWritten;
            break;
        // The general all-zero test and blob references are not reduced to one load.
        default:
            return;
    }
    // Bytes load little-endian: from the field's start where 8 bytes fit,
    // else the 8 that end where the test's bytes end.
    if (p->offset + 8 <= record_size) {
        p->word_at = p->offset;
        p->word_shift = 0;
    } else if (p->offset + need >= 8 && p->offset + need <= record_size) {
        // The load begins ahead of the field and the shift drops what precedes it. In a 20-byte
        // record, a 4-byte field at offset 16 is loaded from 12 and shifted by 32 bits, which
        // leaves its own 4 bytes under the mask.
        p->word_at = static_cast<uint32_t>(p->offset + need - 8);
        p->word_shift = static_cast<uint8_t>(8 * (8 - need));
    } else {
        // Neither load fits, as in a record shorter than 8 bytes.
        return;
    }
    p->word = true;
}

}  // namespace

// The plans point into `fields`, so that vector must outlive the layout and must not reallocate
// meanwhile.
RowLayout::RowLayout(const std::vector<FieldDesc>& fields, size_t record_size) {
    plans_.reserve(fields.size());
    for (const FieldDesc& f : fields) {
        FieldPlan p = PlanField(f);
        PlanWord(record_size, &p);
        end_ = std::max(end_, static_cast<size_t>(f.offset) + static_cast<size_t>(f.bytes));
        // A load can reach past the last field: with a single 2-byte field at offset 10 of a
        // 30-byte record, the field ends at 12 but the load at 18. Without this line a record of
        // 12 bytes would pass the row's check and be read beyond its end.
        if (p.word) end_ = std::max<size_t>(end_, p.word_at + 8);
        plans_.push_back(p);
    }
}

void RowView::RecordTooShort() {
    throw EngineError(DBIERR_FILECORRUPT, {"the record is shorter than its fields"});
}

}  // namespace diduriza::px
