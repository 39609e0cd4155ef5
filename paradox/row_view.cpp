#include "paradox/row_view.h"

#include <algorithm>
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
    return std::min(GetU8(b, 0) & rf::kBcdDecimalsMask, rf::kBcdDigits);
}

Value BlobValue(const FieldDesc& field, std::string_view bytes, const DecodeContext& ctx) {
    const BlobRef ref = ParseBlobRef(bytes);
    std::string leader(ref.leader);
    const uint32_t offset = ref.offset;
    const uint8_t index = ref.index;
    const uint32_t length = ref.length;
    const uint16_t mod = ref.mod;
    const bool prefixed = field.type == FieldType::kGraphic || field.type == FieldType::kOle;
    std::shared_ptr<const BlobFile> blobs = ctx.blobs;
    BlobLoader loader = [leader, offset, index, length, mod, prefixed, blobs]() {
        BlobRef r;
        r.leader = leader;
        r.offset = offset;
        r.index = index;
        r.length = length;
        r.mod = mod;
        r.prefixed = prefixed;
        if (r.InLeader()) return leader.substr(0, length);
        if (!blobs) throw EngineError(DBIERR_BLOBFILEMISSING, {"the table has no blob file"});
        return blobs->Read(r);
    };
    return Value::Blob(field.type, length, ctx.canonical_code_page, std::move(loader));
}

}  // namespace

std::string_view FieldView::Converted(std::string_view stored, int code_page,
                                      std::string* buffer) {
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

RowView::RowView(const std::vector<FieldDesc>& fields, std::string_view record,
                 const DecodeContext& context, std::vector<std::string>* text_buffers)
    : fields_(&fields), record_(record), context_(&context), text_buffers_(text_buffers) {
    // The fields follow one another from offset 0 (the header is refused
    // otherwise): the last one's end is where they all end.
    if (!fields.empty() &&
        static_cast<size_t>(fields.back().offset) + static_cast<size_t>(fields.back().bytes) >
            record.size()) {
        throw EngineError(DBIERR_FILECORRUPT, {"the record is shorter than its fields"});
    }
    if (text_buffers_->size() < fields.size()) text_buffers_->resize(fields.size());
}

}  // namespace diduriza::px
