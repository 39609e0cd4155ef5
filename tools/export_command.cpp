// export: every row of a table, in primary order, as CSV, TSV, JSON, SQL or
// an SQLite database, each row written as it is read.
#include <cerrno>
#include <cstdio>
#include <cstring>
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
#include "tools/output_file.h"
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

// --dialect, --table and --copy, which only the SQL forms take.
bool ReadSqlOptions(const Arguments& arguments, const std::string& format, SqlOptions* sql,
                    std::ostream& err) {
    const std::optional<std::string> dialect = arguments.Value("--dialect");
    const std::optional<std::string> table = arguments.Value("--table");
    const bool copy = arguments.Flag("--copy");
    if ((dialect || copy) && format != "sql") {
        err << "diduriza: --dialect and --copy are for --format sql\n";
        return false;
    }
    if (table && format != "sql" && format != "sqlite") {
        err << "diduriza: --table is for --format sql or sqlite\n";
        return false;
    }
    if (dialect && !ParseSqlDialect(*dialect, &sql->dialect)) {
        err << "diduriza: --dialect takes sqlite, postgresql or mysql\n";
        return false;
    }
    if (copy && sql->dialect != SqlDialect::kPostgresql) {
        err << "diduriza: --copy is for --dialect postgresql\n";
        return false;
    }
    if (table && table->empty()) {
        err << "diduriza: --table takes a name\n";
        return false;
    }
    sql->table = table.value_or("");
    sql->copy = copy;
    return true;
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
    SqlOptions sql;
    if (!ReadSqlOptions(arguments, format, &sql, err)) return kExitCannotRun;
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
    const bool to_file = file && *file != kStandardOutput;
    if (format == "sqlite" && !to_file) {
        err << "diduriza: export --format sqlite needs --out FILE (a database, not standard "
               "output)\n";
        return kExitCannotRun;
    }
    if (to_file) {
        const std::string refusal = OutputRefusal(path, *file, arguments.Flag("--force"));
        if (!refusal.empty()) {
            err << "diduriza: " << refusal << "\n";
            return kExitCannotRun;
        }
    }
    // The table opens first, so that a table that cannot be read leaves no file.
    const std::unique_ptr<px::Table> source = CallEngine([&] { return px::Table::Open(path, options); });
    TellHowRead(source->Info(), read, err);
    std::optional<StagedOutput> staged;
    if (to_file) staged.emplace(*file);
    if (format == "sqlite") {
        writer = SqliteWriter(staged->temporary(), sql.table);
    } else {
        std::ostream* target = &out;
        if (staged) {
            if (!staged->Open(&text_file, err)) return kExitCannotRun;
            target = &text_file;
        }
        writer = TextWriter(format, target, sql);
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
        // Not committed, the database holds nothing: it goes (and a file it
        // was to replace stays), so that no part of a table passes for all of
        // it. Text keeps the rows read before the failure, which it names.
        if (format != "sqlite") {
            writer->End();
            text_file.close();
            if (staged) staged->Commit(err);
        }
        writer.reset();
        ReportError(failure, err);
        return kExitDamaged;
    }
    errno = 0;
    const bool written = writer->End();
    if (!written) {
        const int error = errno;
        err << "diduriza: cannot write " << (to_file ? *file : std::string("standard output"))
            << ": " << (error != 0 ? std::strerror(error) : "not all of it was written") << "\n";
        return kExitCannotRun;
    }
    writer.reset();  // the database closed before it takes its name
    if (staged && format != "sqlite") {
        text_file.close();
        if (text_file.fail()) {
            err << "diduriza: cannot write " << *file << ": it could not be closed\n";
            return kExitCannotRun;
        }
    }
    if (staged && !staged->Commit(err)) return kExitCannotRun;
    if (no_moments > 0) {
        err << "diduriza: " << no_moments << " value(s) named no date or time and went out as NULL\n";
        return kExitDamaged;
    }
    return kExitOk;
}

}  // namespace diduriza::tool
