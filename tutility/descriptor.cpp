/*
 * Translates a table's structure between px::TableDescription and the engine-style CRTblDesc with
 * its arrays. Going out, CountsOf tells how large the arrays must be, and FillDescriptor writes
 * fields, indexes and optional parameters into the ones the caller provides. Coming back,
 * ReadDescriptor takes the optional parameters first, because the code page among them decides how
 * names are decoded. Both directions share kTypes and the parameter names, and structures that do
 * not fit raise px::EngineError.
 */
#include "tutility/descriptor.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "paradox/codepage.h"
#include "paradox/errors.h"
#include "system/path.h"

namespace diduriza::tutility {
namespace {

using px::FieldType;

constexpr int kBlobReference = 10;  // record bytes of a blob field beyond its leader
constexpr int kBcdDigits = 32;

// Ties a field type to its two descriptor codings: a logical type with a subtype, or a single
// physical number.
struct TypeCode {
    FieldType type;
    UINT16 logical;
    UINT16 subtype;
    UINT16 physical;
};

// CodeOf and TypeOf both search this table. Each pair of logical type and subtype has to stay
// unique, because TypeOf returns the first match.
constexpr TypeCode kTypes[] = {
    {FieldType::kAlpha, fldZSTRING, 0, 0x101},
    {FieldType::kNumber, fldFLOAT, 0, 0x102},
    {FieldType::kMoney, fldFLOAT, fldstMONEY, 0x103},
    {FieldType::kDate, fldDATE, 0, 0x104},
    {FieldType::kShort, fldINT16, 0, 0x105},
    {FieldType::kMemo, fldBLOB, fldstMEMO, 0x106},
    {FieldType::kBlob, fldBLOB, fldstBINARY, 0x107},
    {FieldType::kFmtMemo, fldBLOB, fldstFMTMEMO, 0x108},
    {FieldType::kOle, fldBLOB, fldstOLEOBJ, 0x109},
    {FieldType::kGraphic, fldBLOB, fldstGRAPHIC, 0x10A},
    {FieldType::kLong, fldINT32, 0, 0x10B},
    {FieldType::kTime, fldTIME, 0, 0x10C},
    {FieldType::kTimestamp, fldTIMESTAMP, 0, 0x10D},
    {FieldType::kLogical, fldBOOL, 0, 0x10E},
    {FieldType::kAutoInc, fldINT32, fldstAUTOINC, 0x10F},
    {FieldType::kBytes, fldBYTES, 0, 0x110},
    {FieldType::kBcd, fldBCD, 0, 0x111},
};

const TypeCode& CodeOf(FieldType t) {
    for (const TypeCode& c : kTypes) {
        if (c.type == t) return c;
    }
    throw px::EngineError(px::DBIERR_INVALIDPARAM, {"a field type without an engine code"});
}

FieldType TypeOf(const FLDDesc& f) {
    for (const TypeCode& c : kTypes) {
        // A physical number decides alone, whatever the subtype; a logical type needs its exact
        // subtype. So 0x103 is money, and fldFLOAT is money with fldstMONEY but a plain number
        // with 0.
        if (f.iFldType == c.physical || (f.iFldType == c.logical && f.iSubType == c.subtype))
            return c.type;
    }
    throw px::EngineError(px::DBIERR_INVALIDPARAM,
                          {"field " + std::to_string(f.iFldNum) + ": unknown type " +
                           std::to_string(f.iFldType) + "/" + std::to_string(f.iSubType)});
}

[[noreturn]] void Refuse(const std::string& what) {
    throw px::EngineError(px::DBIERR_INVALIDPARAM, {what});
}

// Code page 0 stands for 437 when names are converted. The description itself keeps its 0, which
// is also what the CODEPAGE parameter carries.
int TextCodePage(const px::TableDescription& d) { return d.code_page == 0 ? 437 : d.code_page; }

// Copies text into a fixed buffer, NUL-terminated; refuses what does not fit.
template <size_t N>
void Put(char (&to)[N], std::string_view text, const char* what) {
    // A text of exactly N bytes is refused too, since the NUL needs the last place. Names are
    // measured after conversion to the code page, not in UTF-8.
    if (text.size() >= N) Refuse(std::string(what) + " too long: " + std::string(text));
    std::memcpy(to, text.data(), text.size());
    to[text.size()] = '\0';
}

template <size_t N>
std::string Get(const char (&from)[N]) {
    // A buffer filled to the end without a NUL yields its N bytes and is not read beyond.
    return std::string(from, strnlen(from, N));
}

void FillField(const px::FieldSpec& f, int number, int code_page, FLDDesc* out) {
    *out = FLDDesc{};
    const TypeCode& code = CodeOf(f.type);
    out->iFldNum = static_cast<UINT16>(number);
    Put(out->szName, px::Utf8ToCodePage(f.name, code_page), "field name");
    out->iFldType = code.logical;
    out->iSubType = code.subtype;
    // The place of the size depends on the type, and ReadField must mirror it: BCD puts it in
    // iUnits2 beside the fixed digit count, blobs give the leader alone (size 20 becomes 10),
    // alpha and bytes give it directly. Other types leave both units at 0.
    if (f.type == FieldType::kBcd) {
        out->iUnits1 = kBcdDigits;
        out->iUnits2 = static_cast<INT16>(f.size);
    } else if (px::IsBlobType(f.type)) {
        out->iUnits1 = static_cast<INT16>(f.size - kBlobReference);
    } else if (f.type == FieldType::kAlpha || f.type == FieldType::kBytes) {
        out->iUnits1 = static_cast<INT16>(f.size);
    }
    // The clamp precedes a cast to eight bits, where a size of 300 would otherwise wrap to 44.
    out->iLen = static_cast<UINT16>(
        px::FieldBytes(f.type, static_cast<uint8_t>(std::clamp(f.size, 0, 255))));
}

px::FieldSpec ReadField(const FLDDesc& in, int code_page) {
    px::FieldSpec f;
    f.type = TypeOf(in);
    f.name = px::CodePageToUtf8(Get(in.szName), code_page);
    if (f.type == FieldType::kBcd) {
        f.size = in.iUnits2;
    } else if (px::IsBlobType(f.type)) {
        f.size = in.iUnits1 + kBlobReference;
    } else {
        f.size = in.iUnits1;
    }
    return f;
}

// Takes field positions from 0 and writes numbers from 1: fields {0, 2} become 1 and 3. A
// descending list shorter than the fields means ascending for the rest. Entries past the last key
// field are not touched, so callers pass a freshly cleared descriptor.
void FillIndex(const std::vector<int>& fields, const std::vector<bool>& descending,
               uint16_t id, IDXDesc* out) {
    if (fields.size() > DBIMAXFLDSINKEY) Refuse("an index of more than 16 fields");
    out->iIndexId = id;
    out->iFldsInKey = static_cast<UINT16>(fields.size());
    for (size_t k = 0; k < fields.size(); ++k) {
        out->aiKeyFld[k] = static_cast<UINT16>(fields[k] + 1);
        out->abDescending[k] = k < descending.size() && descending[k];
    }
}

// Ignores case and returns a position counted from 0.
int FieldIndex(const px::TableDescription& d, const std::string& name) {
    for (size_t i = 0; i < d.fields.size(); ++i) {
        if (sys::EqualsIgnoreCase(d.fields[i].name, name)) return static_cast<int>(i);
    }
    Refuse("index field not in the table: " + name);
}

struct Optional {
    const char* name;
    std::string value;
};

// The list has the same five entries for every table, and CountsOf takes its size from here.
// ReadOptional looks for these exact names, so a new parameter has to be added in both places.
std::vector<Optional> OptionalParams(const px::TableDescription& d) {
    return {{"LEVEL", std::to_string(d.level)},
            {"BLOCK SIZE", std::to_string(d.block_size)},
            {"LANGDRIVER", d.sort_order},
            {"SORTORDER", std::to_string(d.sort_order_id)},
            {"CODEPAGE", std::to_string(d.code_page)}};
}

int ToInt(const std::string& text, const std::string& name) {
    try {
        size_t used = 0;
        const int v = std::stoi(text, &used);
        // stoi stops at the first character that is no digit: "12x" gives 12 with two characters
        // used, and is refused. Empty and overflowing texts throw and end in the same refusal.
        if (used == text.size()) return v;
    } catch (const std::exception&) {
    }
    Refuse("optional parameter " + name + ": " + text);
}

void ReadOptional(const CRTblDesc& in, px::TableDescription* d) {
    if (in.iOptParams > 0 && (in.pfldOptParams == nullptr || in.pOptData == nullptr))
        Refuse("optional parameters without their arrays");
    const size_t data = static_cast<size_t>(in.iOptParams) * kOptionalDataSize;
    for (uint16_t i = 0; i < in.iOptParams; ++i) {
        const FLDDesc& p = in.pfldOptParams[i];
        // An offset may point anywhere in the data block, but the value has to end inside it.
        if (static_cast<size_t>(p.iOffset) + p.iLen > data) Refuse("optional data out of range");
        const char* at = reinterpret_cast<const char*>(in.pOptData) + p.iOffset;
        // The value ends at a NUL or at iLen, so a length counted with or without the terminator
        // gives the same text.
        const std::string value(at, strnlen(at, p.iLen));
        const std::string name = Get(p.szName);
        // Names must match exactly. Unknown ones are skipped, a missing one leaves the
        // description's default, and the last of a repeated name wins.
        if (name == "LEVEL") d->level = ToInt(value, name);
        if (name == "BLOCK SIZE") d->block_size = ToInt(value, name);
        if (name == "LANGDRIVER") d->sort_order = value;
        if (name == "SORTORDER") d->sort_order_id = ToInt(value, name);
        if (name == "CODEPAGE") d->code_page = ToInt(value, name);
    }
}

}  // namespace

DescriptorCounts CountsOf(const px::TableDescription& d) {
    DescriptorCounts c;
    c.fields = static_cast<uint16_t>(d.fields.size());
    // The primary key takes an index entry of its own: two indexes on a keyed table count as 3.
    c.indexes = static_cast<uint16_t>(d.indexes.size() + (d.key_fields > 0 ? 1 : 0));
    c.optional_params = static_cast<uint16_t>(OptionalParams(d).size());
    c.optional_data = c.optional_params;
    return c;
}

void FillDescriptor(const px::TableDescription& d, const std::string& password, CRTblDesc* out) {
    const DescriptorCounts c = CountsOf(d);
    // On entry the counts in out are the capacities of the caller's arrays; on return they are the
    // numbers actually used. Larger arrays are accepted.
    if (out->iFldCount < c.fields || out->iIdxCount < c.indexes ||
        out->iOptParams < c.optional_params)
        Refuse("descriptor arrays smaller than the table's structure");
    if ((c.fields > 0 && out->pfldDesc == nullptr) || (c.indexes > 0 && out->pidxDesc == nullptr) ||
        (c.optional_params > 0 && (out->pfldOptParams == nullptr || out->pOptData == nullptr)))
        Refuse("descriptor arrays missing");
    const int cp = TextCodePage(d);
    for (size_t i = 0; i < d.fields.size(); ++i)
        FillField(d.fields[i], static_cast<int>(i + 1), cp, &out->pfldDesc[i]);
    uint16_t n = 0;
    // The primary key comes first, with id 0 and no name. It covers the leading fields, so
    // key_fields of 2 gives the key fields 1 and 2.
    if (d.key_fields > 0) {
        IDXDesc& p = out->pidxDesc[n] = IDXDesc{};
        std::vector<int> key(static_cast<size_t>(d.key_fields));
        for (int k = 0; k < d.key_fields; ++k) key[static_cast<size_t>(k)] = k;
        FillIndex(key, {}, n, &p);
        p.bPrimary = p.bUnique = p.bMaintained = 1;
        ++n;
    }
    for (const px::IndexSpec& s : d.indexes) {
        IDXDesc& x = out->pidxDesc[n] = IDXDesc{};
        std::vector<int> fields;
        for (const std::string& f : s.fields) fields.push_back(FieldIndex(d, f));
        // An index has one direction in the description, so it is repeated for each of its fields.
        FillIndex(fields, std::vector<bool>(fields.size(), s.descending), n, &x);
        Put(x.szName, px::Utf8ToCodePage(s.name, cp), "index name");
        Put(x.szTagName, px::Utf8ToCodePage(s.name, cp), "index name");
        x.bUnique = s.unique;
        x.bDescending = s.descending;
        x.bMaintained = s.maintained;
        x.bCaseInsensitive = s.case_insensitive;
        ++n;
    }
    const std::vector<Optional> opt = OptionalParams(d);
    // Clears the caller's whole capacity, including slots beyond the parameters written, and so
    // must run before iOptParams is lowered at the end.
    std::memset(out->pOptData, 0, static_cast<size_t>(out->iOptParams) * kOptionalDataSize);
    for (size_t i = 0; i < opt.size(); ++i) {
        FLDDesc& p = out->pfldOptParams[i] = FLDDesc{};
        p.iFldNum = static_cast<UINT16>(i + 1);
        Put(p.szName, opt[i].name, "parameter name");
        p.iFldType = fldZSTRING;
        // Each value has a slot of kOptionalDataSize bytes, the third starting at twice that size.
        // The length includes the NUL, hence the refusal of a value that would fill its slot.
        p.iOffset = static_cast<UINT16>(i * kOptionalDataSize);
        if (opt[i].value.size() >= kOptionalDataSize) Refuse("optional parameter too long");
        p.iLen = static_cast<UINT16>(opt[i].value.size() + 1);
        std::memcpy(out->pOptData + p.iOffset, opt[i].value.c_str(), p.iLen);
    }
    // A checksum alone marks the table as protected, and the password written is the argument, not
    // the one in the description.
    if (d.password_checksum != 0 || !d.password.empty()) {
        out->bProtected = 1;
        Put(out->szPassword, password, "password");
    }
    // Written last because the checks above read these members as capacities.
    out->iFldCount = c.fields;
    out->iIdxCount = c.indexes;
    out->iSecRecCount = 0;
    out->iValChkCount = 0;
    out->iRintCount = 0;
    out->iOptParams = c.optional_params;
}

px::TableDescription ReadDescriptor(const CRTblDesc& in) {
    px::TableDescription d;
    // Has to come before the fields, since the code page it sets is used to decode their names.
    ReadOptional(in, &d);
    if (in.iFldCount == 0 || in.pfldDesc == nullptr) Refuse("a descriptor without fields");
    if (in.iIdxCount > 0 && in.pidxDesc == nullptr) Refuse("indexes without their array");
    const int cp = TextCodePage(d);
    for (uint16_t i = 0; i < in.iFldCount; ++i) d.fields.push_back(ReadField(in.pfldDesc[i], cp));
    // Turns a descriptor's field number, counted from 1, into a name; 0 and numbers past the last
    // field are refused. It is used only once the fields are complete.
    auto field_name = [&](UINT16 number) -> const std::string& {
        if (number < 1 || number > d.fields.size()) Refuse("index on field " + std::to_string(number));
        return d.fields[number - 1].name;
    };
    for (uint16_t i = 0; i < in.iIdxCount; ++i) {
        const IDXDesc& x = in.pidxDesc[i];
        if (x.iFldsInKey == 0 || x.iFldsInKey > DBIMAXFLDSINKEY) Refuse("an index without fields");
        if (x.bPrimary) {
            for (UINT16 k = 0; k < x.iFldsInKey; ++k) {
                // The description keeps just the number of key fields, so the key must be fields
                // 1, 2, 3 and so on: {1, 2} is accepted, {2, 1} refused.
                if (x.aiKeyFld[k] != k + 1) Refuse("a primary key not on the leading fields");
            }
            d.key_fields = x.iFldsInKey;
            continue;
        }
        px::IndexSpec s;
        s.name = px::CodePageToUtf8(Get(x.szName), cp);
        for (UINT16 k = 0; k < x.iFldsInKey; ++k) s.fields.push_back(field_name(x.aiKeyFld[k]));
        s.maintained = x.bMaintained != 0;
        // The direction comes from the index's single flag; the per-field abDescending is not
        // consulted.
        s.descending = x.bDescending != 0;
        s.unique = x.bUnique != 0;
        s.case_insensitive = x.bCaseInsensitive != 0;
        d.indexes.push_back(std::move(s));
    }
    if (in.bProtected) d.password = Get(in.szPassword);
    return d;
}

}  // namespace diduriza::tutility
