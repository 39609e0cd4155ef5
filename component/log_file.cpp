#include "component/log_file.h"

#include "platform/system/env.h"
#include "platform/toolkit/text_file.h"

namespace diduriza::component {

void LogLines::Line(std::string_view text) {
    file_.Writeln(text);
}

void AppendLogRecord(const std::string& FileName,
                     const std::function<void(LogLines&)>& write_record) {
    try {
        // On a failure the file's destructor closes it, keeping the lines
        // already written and ignoring a failure of the close.
        TextFile file;
        file.AssignFile(FileName);
        if (sys::Env::Default()->Exists(FileName)) {
            file.Append();
        } else {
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
