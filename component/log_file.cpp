#include "component/log_file.h"

#include "system/env.h"
#include "system/win/win_env.h"
#include "toolkit/exceptions.h"
#include "toolkit/text_file.h"

namespace diduriza::component {

void LogLines::Line(std::string_view text) {
    file_.Writeln(PrintableLogText(text));
}

namespace {

std::string Escaped(std::string_view text, bool keep_line_breaks) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // "\n\r" breaks the lines of a text of several lines; every other
        // control character (a newline in a table name) is written as \xHH,
        // so that no text can start a record line of its own.
        if (keep_line_breaks && c == '\n' && i + 1 < text.size() && text[i + 1] == '\r') {
            out += "\n\r";
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string PrintableLogText(std::string_view text) {
    return Escaped(text, true);
}

std::string EscapedLogText(std::string_view text) {
    return Escaped(text, false);
}

void AppendLogRecord(const std::string& FileName,
                     const std::function<void(LogLines&)>& write_record) {
    try {
        // The file layer of the component's other file calls, so that tests
        // can fail it. On a failure the file's destructor closes the file,
        // keeping the lines already written and ignoring a failure of the close.
        sys::Env* env = sys::InstalledEnv();
        TextFile file(env);
        file.AssignFile(FileName);
        // Appending is tried first: only a file that is truly missing is
        // created, so that a failing look-up can never empty an existing log.
        try {
            file.Append();
        } catch (const EInOutError& error) {
            if (error.ErrorCode() != kIoFileNotFound) throw;
            file.Rewrite();
        }
        LogLines lines(file);
        write_record(lines);
        file.Flush();
        file.CloseFile();
    } catch (...) {
        // The record is given up: logging never stops the caller's recovery.
    }
}

}  // namespace diduriza::component
