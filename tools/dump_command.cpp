// dump: every record of a table on one line, the fields TAB-separated in the
// engine's canonical value form, in primary order or that of --index.
#include <unistd.h>

#include <optional>
#include <string>

#include "paradox/codepage.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/table.h"
#include "tools/commands.h"
#include "tools/error_report.h"
#include "tools/progress.h"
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
        out << (i > 0 ? "\t" : "") << px::EscapeCanonicalText(stored, info.code_page);
    }
    out << "\n";
}

// Lines are gathered and written in large pieces, not one write a line.
constexpr size_t kOutputChunk = size_t{1} << 20;

// The current record's line appended to *line; counts the values that could not be read.
void RowLine(const TTable& table, std::string* line, int* unreadable) {
    const px::RowView row = table.EngineRow();
    for (int i = 0; i < row.size(); ++i) {
        if (i > 0) line->push_back('\t');
        const size_t start = line->size();
        try {
            CallEngine([&] { row.Field(i).AppendCanonicalText(line); });
        } catch (const EDBEngineError&) {
            line->resize(start);
            line->append(kUnreadable);
            ++*unreadable;
        }
    }
    line->push_back('\n');
}

}  // namespace

int RunDump(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    std::string operand;
    if (!TableOperand(arguments, err, &operand)) return kExitCannotRun;
    TTable table(nullptr);
    PointTableAt(operand, &table);
    if (const std::optional<std::string> index = arguments.Value("--index")) {
        table.SetIndexName(*index);
    }
    table.Open();
    if (!arguments.Flag("--rows")) WriteHeader(table, out);
    int unreadable = 0;
    // Rows on the terminal would break the bar's line: it shows when they go elsewhere.
    std::optional<Progress> progress;
    if (isatty(STDOUT_FILENO) != 1) progress.emplace("dump: rows");
    std::string lines;
    lines.reserve(kOutputChunk + kOutputChunk / 4);
    const auto write = [&] {
        out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        lines.clear();
    };
    try {
        const uint64_t total = static_cast<uint64_t>(table.RecordCount());
        uint64_t done = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            RowLine(table, &lines, &unreadable);
            if (lines.size() >= kOutputChunk) write();
            if (progress) progress->Show(++done, total);
        }
        write();
    } catch (const EDBEngineError& failure) {
        // The rows read before the failure are written first, as they came.
        write();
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
