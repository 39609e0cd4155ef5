#include "component/log_file.h"

#include "system/env.h"
#include "system/win/win_env.h"
#include "toolkit/exceptions.h"
#include "toolkit/text_file.h"

namespace diduriza::component {

void LogLines::Line(std::string_view text) {
    file_.Writeln(text);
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
