// dump: every record of a table on one line, the fields TAB-separated in the
// engine's canonical value form, in primary order or that of --index.
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/codepage.h"
#include "paradox/field_type.h"
#include "paradox/row_view.h"
#include "paradox/value.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/table.h"
#include "tools/commands.h"
#include "tools/error_report.h"
#include "tools/progress.h"
#include "tools/read_options.h"
#include "tools/table_argument.h"

namespace diduriza::tool {
namespace {

constexpr const char* kUnreadable = "\\E";

void WriteHeader(const TTable& table, std::ostream& out) {
    const px::TableInfo& info = table.EngineInfo();
    for (int i = 0; i < table.FieldCount(); ++i) {
        const std::string stored = CallEngine([&] {
            return px::Utf8ToCodePage(table.Fields(i).FieldName(), info.effective_code_page);
        });
        out << (i > 0 ? "\t" : "") << px::EscapeCanonicalText(stored, info.effective_code_page);
    }
    out << "\n";
}

// Lines are gathered and written in large pieces, not one write a line; a
// piece may end inside a line.
class Output {
  public:
    // What a field may write in place: its tab, and a scalar's text or plain
    // stored text (at most 255 bytes).
    static constexpr size_t kRoom = 512;
    static_assert(kRoom > 1 + px::kCanonicalScalarChars + 255);

    explicit Output(std::ostream& out) : out_(out), buffer_(kChunk + kRoom) {}

    // Where the next kRoom bytes may be written.
    char* Room() {
        if (used_ > kChunk) Flush();
        return buffer_.data() + used_;
    }
    // What was written at Room() ends at end.
    void Took(char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }
    void Append(std::string_view text) {
        if (used_ + text.size() > buffer_.size()) Flush();
        if (text.size() > buffer_.size()) {
            out_.write(text.data(), static_cast<std::streamsize>(text.size()));
            return;
        }
        std::memcpy(buffer_.data() + used_, text.data(), text.size());
        used_ += text.size();
    }
    void Flush() {
        out_.write(buffer_.data(), static_cast<std::streamsize>(used_));
        used_ = 0;
    }

  private:
    static constexpr size_t kChunk = size_t{1} << 20;
    std::ostream& out_;
    std::vector<char> buffer_;
    size_t used_ = 0;
};

// The dump form of a memo's text (a formatted memo's without its
// formatting), escaped as Alpha text is.
void AppendMemoText(const px::FieldView& field, int code_page, std::string* out) {
    const px::Value value = field.ToValue();
    if (value.is_null()) {
        out->append("\\N");
        return;
    }
    out->append(px::EscapeCanonicalText(value.memo_stored_text(), code_page));
}

// The current record's line; counts the values that could not be read.
// Scalars and plain text are written in place, other values through scratch.
// With memos, memo fields give their text in place of length:hash.
void RowLine(const TTable& table, bool memos, Output* out, std::string* scratch,
             int* unreadable) {
    const px::RowView row = table.EngineRow();
    for (int i = 0; i < row.size(); ++i) {
        char* p = out->Room();
        if (i > 0) *p++ = '\t';
        const px::FieldView field = row.Field(i);
        const bool memo = memos && px::IsTextBlobType(field.type());
        if (char* end = memo ? nullptr : field.PutCanonicalText(p)) {
            out->Took(end);
            continue;
        }
        out->Took(p);
        scratch->clear();
        try {
            CallEngine([&] {
                if (memo) {
                    AppendMemoText(field, table.EngineInfo().effective_code_page, scratch);
                } else {
                    field.AppendCanonicalText(scratch);
                }
            });
        } catch (const EDBEngineError&) {
            scratch->assign(kUnreadable);
            ++*unreadable;
        }
        out->Append(*scratch);
    }
    out->Append("\n");
}

}  // namespace

int RunDump(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    std::string operand;
    if (!TableOperand(arguments, err, &operand)) return kExitCannotRun;
    ReadOptions read;
    if (!ParseReadOptions(arguments, err, &read)) return kExitCannotRun;
    TTable table(nullptr);
    PointTableAt(operand, &table);
    ApplyReadOptions(read, &table);
    table.SetReadOnly(true);
    if (const std::optional<std::string> index = arguments.Value("--index")) {
        table.SetIndexName(*index);
    }
    table.Open();
    TellHowRead(table.EngineInfo(), read, err);
    if (!arguments.Flag("--rows")) WriteHeader(table, out);
    const bool memos = arguments.Flag("--memos");
    int unreadable = 0;
    // Rows on the terminal would break the bar's line: it shows when they go elsewhere.
    std::optional<Progress> progress;
    if (isatty(STDOUT_FILENO) != 1) progress.emplace("dump: rows");
    Output lines(out);
    std::string scratch;
    try {
        const uint64_t total = static_cast<uint64_t>(table.RecordCount());
        uint64_t done = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            RowLine(table, memos, &lines, &scratch, &unreadable);
            if (progress) progress->Show(++done, total);
        }
        lines.Flush();
    } catch (const EDBEngineError& failure) {
        // The rows read before the failure are written first, as they came.
        lines.Flush();
        out.flush();
        ReportError(failure, err);
        return kExitDamaged;
    }
    if (unreadable > 0) {
        err << "diduriza: " << unreadable << " value(s) could not be read\n";
        return kExitDamaged;
    }
    return kExitOk;
}

}  // namespace diduriza::tool
