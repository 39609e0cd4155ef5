// The error log: engine error records, library error records and repair
// notes, appended record by record to the file named by ErrorLogFile. The
// file is opened and closed around every record, and a record that cannot
// be written is given up quietly: logging must never stop a repair.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "component/DIduriza.h"
#include "component/log_file.h"
#include "component/tutility_module.h"
#include "engines/tutility.h"
#include "system/env.h"
#include "system/win/library_loader.h"
#include "toolkit/exceptions.h"

namespace {

const char kErrorFrame[] = "******************************************";  // 42
const char kRepairFrame[] = "_______________________";                    // 23

// The user's short date, one space and the long time, as the toolkit prints a moment.
std::string LogDateTime() {
    const auto now = static_cast<std::time_t>(diduriza::sys::InstalledEnv()->NowMicros() / 1000000);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return std::string();
    char text[128];
    const size_t length = std::strftime(text, sizeof text, "%x %X", &local);
    return std::string(text, length);
}

std::string TUtilityErrorString(int32_t hTUtilDLL, uint16_t rslt) {
    if (hTUtilDLL <= diduriza::component::kHighestFailedHandle) {
        return "unknown error - TUtility DLL handle is not available to retrieve error string";
    }
    auto get_error_string = reinterpret_cast<pfTUGetErrorString>(
        diduriza::win::GetProcAddress(hTUtilDLL, kTUGetErrorString));
    if (get_error_string == nullptr) {
        return "unknown error - TUGetErrorString not found in the TUtility DLL";
    }
    std::vector<char> buffer(kTUErrorStringSize, '\0');
    get_error_string(rslt, buffer.data());
    // A text that fills the buffer without its zero is cut to what the contract allows.
    return std::string(buffer.data(), strnlen(buffer.data(), kTUErrorStringSize - 1));
}

}  // namespace

void DIdurizaor::LogDBError(const EDBEngineError& AExc, const std::string& OtherInfo,
                            const std::string& CallingProcName) {
    if (FErrorLogFile.empty()) return;
    diduriza::component::AppendLogRecord(FErrorLogFile, [&](diduriza::component::LogLines& out) {
        out.Line(kErrorFrame);
        out.Line("Number of Errors: " + std::to_string(AExc.ErrorCount()));
        for (int i = 0; i < AExc.ErrorCount(); ++i) {
            const TDBError& entry = AExc.Errors(i);
            out.Line("Message: " + entry.Message());
            out.Line("Category: " + std::to_string(entry.Category()));
            out.Line("SubCode: " + std::to_string(entry.SubCode()));
            out.Line("NativeError: " + std::to_string(entry.NativeError()));
            out.Line("Other Info: " + OtherInfo);
            out.Line("Calling procedure: " + CallingProcName);
            out.Line("Log Date and time: " + LogDateTime());
            out.Line("");
        }
        out.Line(kErrorFrame);
    });
}

void DIdurizaor::LogTUError(int32_t hTUtilDLL, uint16_t rslt, const std::string& OtherInfo,
                            const std::string& CallingProcName) {
    if (FErrorLogFile.empty()) return;
    std::string error_string;
    try {
        error_string = TUtilityErrorString(hTUtilDLL, rslt);
    } catch (...) {
        return;
    }
    diduriza::component::AppendLogRecord(FErrorLogFile, [&](diduriza::component::LogLines& out) {
        out.Line(kErrorFrame);
        out.Line("Error integer value: " + std::to_string(rslt));
        out.Line("Error String: " + error_string);
        out.Line("Other Info: " + OtherInfo);
        out.Line("Calling procedure: " + CallingProcName);
        out.Line("Log Date and time: " + LogDateTime());
        out.Line(kErrorFrame);
    });
}

void DIdurizaor::LogRepair(const std::string& Info, const std::string& CallingProcName) {
    if (FErrorLogFile.empty()) return;
    diduriza::component::AppendLogRecord(FErrorLogFile, [&](diduriza::component::LogLines& out) {
        out.Line(kRepairFrame);
        out.Line("Info: " + Info);
        out.Line("Calling procedure: " + CallingProcName);
        out.Line("Log Date and time: " + LogDateTime());
        out.Line(kRepairFrame);
    });
}
