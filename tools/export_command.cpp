// export: every row of a table, in primary order, as CSV, TSV, JSON, SQL or
// an SQLite database, each row written as it is read.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "paradox/table.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/session.h"
#include "toolkit/table.h"
#include "tools/commands.h"
#include "tools/error_report.h"
#include "tools/export_formats.h"
#include "tools/progress.h"
#include "tools/table_argument.h"

namespace diduriza::tool {

int RunExport(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    std::string operand;
    if (!TableOperand(arguments, err, &operand)) return kExitCannotRun;
    const std::string format = arguments.Value("--format").value_or("");
    const std::optional<std::string> file = arguments.Value("--out");
    if (format != "sqlite" && TextWriter(format, &out) == nullptr) {
        err << "diduriza: export takes --format csv, tsv, json, sql or sqlite\n";
        return kExitCannotRun;
    }
    std::unique_ptr<RowWriter> writer;
    std::ofstream text_file;
    TTable table(nullptr);
    PointTableAt(operand, &table);
    px::OpenOptions options;
    options.passwords = Session.Passwords();
    const std::string path = table.TablePath();
    // The table opens first, so that a table that cannot be read leaves no file.
    const std::unique_ptr<px::Table> source = CallEngine([&] { return px::Table::Open(path, options); });
    if (format == "sqlite") {
        if (!file) {
            err << "diduriza: export --format sqlite needs --out FILE\n";
            return kExitCannotRun;
        }
        writer = SqliteWriter(*file);
    } else {
        std::ostream* target = &out;
        if (file) {
            text_file.open(*file, std::ios::binary | std::ios::trunc);
            if (!text_file) {
                err << "diduriza: cannot write " << *file << "\n";
                return kExitCannotRun;
            }
            target = &text_file;
        }
        writer = TextWriter(format, target);
    }
    const px::TableInfo& info = source->Info();
    writer->Begin(info);
    std::vector<px::Value> row(info.fields.size());
    try {
        Progress progress("export: rows");
        CallEngine([&] {
            const std::unique_ptr<px::Cursor> cursor = source->OpenCursor();
            uint64_t done = 0;
            for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
                for (size_t i = 0; i < row.size(); ++i) row[i] = cursor->Field(static_cast<int>(i));
                writer->Row(row);
                progress.Show(++done, cursor->RecordCount());
            }
        });
    } catch (const EDBEngineError& failure) {
        if (format == "sqlite") {
            // Not committed, the database holds nothing: it goes, so that no
            // part of a table passes for all of it.
            writer.reset();
            std::remove(file->c_str());
        } else {
            writer->End();
        }
        ReportError(failure, err);
        return kExitDamaged;
    }
    if (!writer->End()) {
        err << "diduriza: the export could not be written completely\n";
        return kExitCannotRun;
    }
    return kExitOk;
}

}  // namespace diduriza::tool
