// export: every row of a table, in primary order, as CSV, TSV, JSON, SQL or
// an SQLite database, each row written as it is read.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "paradox/field_type.h"
#include "paradox/problem.h"
#include "paradox/table.h"
#include "paradox/row_view.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/session.h"
#include "toolkit/table.h"
#include "tools/commands.h"
#include "tools/error_report.h"
#include "tools/export_formats.h"
#include "tools/field_text.h"
#include "tools/progress.h"
#include "tools/read_options.h"
#include "tools/table_argument.h"

namespace diduriza::tool {
namespace {

// A date, time or timestamp that names no moment of the calendar has no
// value its column can hold: it goes out as NULL, and the report names it
// as the check names a problem. Returns how many there were in the row.
int NullWhatIsNoMoment(const px::TableInfo& info, const px::Cursor& cursor,
                       const px::RowView& row, const std::vector<int>& moments,
                       std::vector<bool>* as_null, std::ostream& err) {
    int found = 0;
    for (const int i : moments) {
        const px::FieldView field = row.Field(i);
        const bool moment = field.is_null() || IsCalendarMoment(field);
        (*as_null)[static_cast<size_t>(i)] = !moment;
        if (moment) continue;
        const px::RecordAddress at = cursor.Address();
        std::string text;
        field.AppendCanonicalText(&text);
        const px::Problem problem{px::DBIERR_OUTOFRANGE, info.path, at.block,
                                  static_cast<int64_t>(at.slot),
                                  info.fields[static_cast<size_t>(i)].name + ": " + text +
                                      " is no " + std::string(px::FieldTypeName(field.type())) +
                                      " of the calendar; exported as NULL"};
        err << "diduriza: " << problem.ToString() << "\n";
        ++found;
    }
    return found;
}

// The fields that hold dates, times or timestamps.
std::vector<int> MomentFields(const px::TableInfo& info) {
    std::vector<int> moments;
    for (size_t i = 0; i < info.fields.size(); ++i) {
        const px::FieldType t = info.fields[i].type;
        if (t == px::FieldType::kDate || t == px::FieldType::kTime || t == px::FieldType::kTimestamp)
            moments.push_back(static_cast<int>(i));
    }
    return moments;
}

}  // namespace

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
    ReadOptions read;
    if (!ParseReadOptions(arguments, err, &read)) return kExitCannotRun;
    px::OpenOptions options;
    options.passwords = Session.Passwords();
    ApplyReadOptions(read, &options);
    const std::string path = table.TablePath();
    // The table opens first, so that a table that cannot be read leaves no file.
    const std::unique_ptr<px::Table> source = CallEngine([&] { return px::Table::Open(path, options); });
    TellHowRead(source->Info(), read, err);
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
    std::vector<bool> as_null(info.fields.size());
    const std::vector<int> moments = MomentFields(info);
    int no_moments = 0;
    try {
        Progress progress("export: rows");
        CallEngine([&] {
            const std::unique_ptr<px::Cursor> cursor = source->OpenCursor();
            uint64_t done = 0;
            for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
                const px::RowView row = cursor->Row();
                no_moments += NullWhatIsNoMoment(info, *cursor, row, moments, &as_null, err);
                writer->Row(row, as_null);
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
    if (no_moments > 0) {
        err << "diduriza: " << no_moments << " value(s) named no date or time and went out as NULL\n";
        return kExitDamaged;
    }
    return kExitOk;
}

}  // namespace diduriza::tool
