// One record appended to the error log: the file is opened (or created) for
// the record and closed after it, and any failure ends the record quietly.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class TextFile;

namespace diduriza::component {

// Hands a record's lines to the open log file.
class LogLines {
  public:
    explicit LogLines(TextFile& file) : file_(file) {}
    void Line(std::string_view text);

  private:
    TextFile& file_;
};

// The text as one log line: control characters written as \xHH, but for the
// "\n\r" that breaks the lines of a text of several lines.
std::string PrintableLogText(std::string_view text);
// The text with every control character written as \xHH, "\n\r" too: for
// names, which must never break a log line.
std::string EscapedLogText(std::string_view text);

// Appends to the file of that name, creating it when missing, the lines that
// write_record gives, then flushes and closes it. Nothing is raised: lines
// written before a failure stay, the rest of the record is lost.
void AppendLogRecord(const std::string& FileName,
                     const std::function<void(LogLines&)>& write_record);

}  // namespace diduriza::component
