/*
 * Checks the records that the component appends to its error log for engine errors, library errors
 * and repair notes. The fixture points a component at a log in a fresh folder, the tests write
 * through DIdurizaorTestAccess, and ExpectLog compares the result line by line. The library tests
 * load small shared objects, some of which count the calls they get. The later tests are about the
 * file itself: appending, an empty name, paths that cannot be written and injected faults, none of
 * which may raise an exception.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "component/DIduriza.h"
#include "system/fault_env.h"
#include "system/win/library_loader.h"
#include "system/win/win_env.h"
#include "toolkit/exceptions.h"
#include "tests/component/test_access.h"
#include "tests/support/temp_dir.h"

namespace {

using diduriza::testing::BinDir;
using diduriza::testing::TempDir;

// Stars frame the error records, bars the repair notes.
const std::string kStars(42, '*');
const std::string kBars(23, '_');
// Stands for the date line in an expected layout.
const std::string kDate = "<date>";

// Binary mode keeps the CR LF pairs for the callers to check. A missing file reads as an empty
// string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// The file's lines; every one must end with CR LF.
std::vector<std::string> ReadLines(const std::string& path) {
    const std::string text = ReadFile(path);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // A lone LF does not end a line here; it stays in the text and makes the comparison fail.
        const size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "line without CR LF at " << start;
        // An unfinished last line is reported above and left out of the result.
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string DateTimeText(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    char text[128];
    // strftime returns the length it wrote, which becomes the length of the string. The formats %x
    // and %X follow the program's locale, so the expected text has to be made in the same process
    // as the log.
    return std::string(text, std::strftime(text, sizeof text, "%x %X", &local));
}

class ErrorLogTest : public ::testing::Test {
  protected:
    ErrorLogTest() : component_(nullptr), log_(component_) {
        component_.SetErrorLogFile(LogPath());
    }

    std::string LogPath() const { return dir_.file("errors.log"); }

    // Compares the log with the layout line by line; a kDate line must be
    // "Log Date and time: " and the moment of writing.
    void ExpectLog(const std::vector<std::string>& expected, std::time_t before) {
        // std::time reads a coarse clock that may lag the log's by a tick.
        const std::time_t after = std::time(nullptr) + 1;
        const std::vector<std::string> lines = ReadLines(LogPath());
        // Ends only this function when the counts differ, which keeps the loop from reading past
        // the end of expected; the calling test goes on.
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            if (expected[i] != kDate) {
                EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
                continue;
            }
            bool matches = false;
            // The exact second of writing is unknown, so each one in the span is tried: with
            // before = 100 and a clock that reads 101 afterwards, the line may show 100, 101 or
            // 102.
            for (std::time_t t = before; t <= after && !matches; ++t) {
                matches = lines[i] == "Log Date and time: " + DateTimeText(t);
            }
            EXPECT_TRUE(matches) << "line " << i + 1 << ": " << lines[i];
        }
    }

    // The order of these members matters: log_ is built on component_, so component_ must be
    // declared before it.
    TempDir dir_;
    DIdurizaor component_;
    DIdurizaorTestAccess log_;
};

struct EngineErrorCase {
    const char* name;
    std::vector<TDBError> stack;
    std::vector<std::string> expected;
};

TEST_F(ErrorLogTest, EngineErrorRecordLayout) {
    const char* info = "trying initial table open - will try to repair now";
    const char* trail = "OpenTable called by ProtectedOpen";
    // The high byte of an error code is the category and the low byte the subcode: 0x2A0B gives 42
    // and 11, 0xFFFF gives 255 and 255. Every entry repeats the info and the trail and ends with a
    // blank line. An empty stack still writes the frame and the count.
    const std::vector<EngineErrorCase> cases = {
        {"empty stack", {}, {kStars, "Number of Errors: 0", kStars}},
        {"two entries, category 42 subcode 11, negative native error, 65535",
         {TDBError(0x2A0B, "Index is out of date.", -1234),
          TDBError(0xFFFF, "Table: CUSTOMER.DB", 2147483647)},
         {kStars, "Number of Errors: 2", "Message: Index is out of date.", "Category: 42",
          "SubCode: 11", "NativeError: -1234", std::string("Other Info: ") + info,
          std::string("Calling procedure: ") + trail, kDate, "", "Message: Table: CUSTOMER.DB",
          "Category: 255", "SubCode: 255", "NativeError: 2147483647",
          std::string("Other Info: ") + info, std::string("Calling procedure: ") + trail, kDate, "",
          kStars}},
    };
    for (const EngineErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Records are appended, so without this the second case would find the first one's lines
        // in front of its own.
        std::filesystem::remove(LogPath());
        const std::time_t before = std::time(nullptr);
        log_.LogDBError(EDBEngineError(c.stack), info, trail);
        ExpectLog(c.expected, before);
    }
}

TEST_F(ErrorLogTest, RepairNoteLayout) {
    const std::time_t before = std::time(nullptr);
    log_.LogRepair("Table CUSTOMER.DB successfully repaired (using data mirrored copy)",
                   "RepairTable called by SetIndex called by ChangeIndex");
    ExpectLog(
        {kBars, "Info: Table CUSTOMER.DB successfully repaired (using data mirrored copy)",
         "Calling procedure: RepairTable called by SetIndex called by ChangeIndex", kDate, kBars},
        before);
}

// A library stand-in built beside the test program.
int32_t LoadTestModule(const char* name) {
    const int32_t handle =
        diduriza::win::LoadLibrary(BinDir() + "/lib" + std::string(name) + ".so");
    // A handle above 32 counts as a loaded library, the same limit that LogTUError is tested for
    // below.
    EXPECT_GT(handle, 32) << name;
    return handle;
}

TEST_F(ErrorLogTest, LibraryErrorRecordLayout) {
    struct Case {
        const char* name;
        const char* module;  // null: no library handle
        uint16_t code;
        std::string error_string;
    };
    // The rows take the error string from each source in turn: a fixed text without a handle, the
    // library's own text, a fixed text when the function is not found, and a text that has to be
    // cut. The code 65535 also shows that the number is written unsigned, not as -1.
    const Case cases[] = {
        {"no library handle", nullptr, 11,
         "unknown error - TUtility DLL handle is not available to retrieve error string"},
        {"the library's text", "component_tu_text", 65535, "text of code 65535"},
        {"library without the text function", "component_tu_bare", 3,
         "unknown error - TUGetErrorString not found in the TUtility DLL"},
        {"text without a zero byte is cut at 127 characters", "component_tu_unterminated", 1,
         std::string(127, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(LogPath());
        const int32_t handle = c.module == nullptr ? 0 : LoadTestModule(c.module);
        const std::time_t before = std::time(nullptr);
        log_.LogTUError(handle, c.code, "TURebuildTable (TUtility DLL table rebuild) on Table: X",
                        "TUtilRepair called by RepairTable called by OpenTable called by "
                        "ProtectedOpen");
        ExpectLog({kStars, "Error integer value: " + std::to_string(c.code),
                   "Error String: " + c.error_string,
                   "Other Info: TURebuildTable (TUtility DLL table rebuild) on Table: X",
                   "Calling procedure: TUtilRepair called by RepairTable called by OpenTable "
                   "called by ProtectedOpen",
                   kDate, kStars},
                  before);
    }
}

TEST_F(ErrorLogTest, HandlesUpTo32AreNoLibrary) {
    const int32_t library = LoadTestModule("component_tu_text");
    const auto calls =
        reinterpret_cast<int (*)()>(diduriza::win::GetProcAddress(library, "TestErrorStringCalls"));
    ASSERT_NE(calls, nullptr);
    const int calls_before = calls();
    // 32 is the highest value that is still no library; -1 shows that the comparison is a signed
    // one.
    for (int32_t handle : {-1, 0, 32}) {
        std::filesystem::remove(LogPath());
        log_.LogTUError(handle, 1, "", "");
        const std::vector<std::string> lines = ReadLines(LogPath());
        // Frame, error value, error string, other info, trail, date and closing frame; index 2 is
        // the error string.
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[2],
                  "Error String: unknown error - TUtility DLL handle is not available to "
                  "retrieve error string")
            << handle;
    }
    // An unchanged count shows that the loaded library was not asked in place of the bad handle.
    EXPECT_EQ(calls(), calls_before);
}

TEST_F(ErrorLogTest, AppendsToAnExistingLogAndCreatesAMissingOne) {
    log_.LogRepair("first", "A");
    const std::string after_first = ReadFile(LogPath());
    // A repair note takes five lines: two bars with the info, the trail and the date between them.
    ASSERT_EQ(ReadLines(LogPath()).size(), 5u);
    log_.LogDBError(EDBEngineError({TDBError(0x2A0B, "m")}), "second", "B");
    log_.LogRepair("third", "C");
    const std::string all = ReadFile(LogPath());
    // The bytes of the first record must still open the file after two more writes.
    EXPECT_EQ(all.substr(0, after_first.size()), after_first);
    const std::vector<std::string> lines = ReadLines(LogPath());
    // An engine record with one entry has 11 lines: two frames, the count and eight for the entry.
    // The second record therefore starts at index 5 with its count at 6, and the third starts at
    // 16 with its info at 17.
    ASSERT_EQ(lines.size(), 5u + 11u + 5u);
    EXPECT_EQ(lines[6], "Number of Errors: 1");
    EXPECT_EQ(lines[17], "Info: third");
}

TEST_F(ErrorLogTest, EmptyLogNameTouchesNoFileAndAsksNoLibrary) {
    const int32_t library = LoadTestModule("component_tu_text");
    const auto calls =
        reinterpret_cast<int (*)()>(diduriza::win::GetProcAddress(library, "TestErrorStringCalls"));
    ASSERT_NE(calls, nullptr);
    const int calls_before = calls();
    component_.SetErrorLogFile("");
    // A relative name would land in the current directory: look there.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The current directory belongs to the whole process, so it is put back before the checks,
    // where a failure could no longer leave it changed.
    std::filesystem::current_path(dir_.path());
    log_.LogDBError(EDBEngineError({TDBError(1, "m")}), "x", "y");
    // Uses a valid handle on purpose: with a bad one the call count could not change in any case.
    log_.LogTUError(library, 1, "x", "y");
    log_.LogRepair("x", "y");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
    EXPECT_EQ(calls(), calls_before);
}

TEST_F(ErrorLogTest, UnwritableLogsDoNotRaise) {
    std::filesystem::create_directory(dir_.file("a-directory"));
    const std::string read_only = dir_.file("read-only.log");
    // The temporary stream closes at the end of this statement, before the file loses its write
    // permission.
    std::ofstream(read_only) << "kept\r\n";
    // A privileged account can write to the file all the same, so the test compares only its first
    // six bytes, "kept" and CR LF.
    std::filesystem::permissions(read_only, std::filesystem::perms::owner_read);
    const std::string names[] = {dir_.file("missing/errors.log"), dir_.file("a-directory"),
                                 read_only};
    for (const std::string& name : names) {
        component_.SetErrorLogFile(name);
        EXPECT_NO_THROW(log_.LogDBError(EDBEngineError({TDBError(1, "m")}), "x", "y")) << name;
        EXPECT_NO_THROW(log_.LogTUError(0, 1, "x", "y")) << name;
        EXPECT_NO_THROW(log_.LogRepair("x", "y")) << name;
    }
    // Logging must not create the missing parent folder.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("missing")));
    // Whatever the file system allowed, what the file held stays in front.
    EXPECT_EQ(ReadFile(read_only).substr(0, 6), "kept\r\n");
}

// Fails the k-th file operation of a record for k = 1, 2, ... until a record
// gets through: none raises, the log is never cut back, and what a failed
// record leaves is the beginning of its layout.
TEST_F(ErrorLogTest, EveryFileFaultEndsTheRecordQuietly) {
    // Passes file operations on to the default Env and can make a chosen one fail. It lives on
    // this test's stack, so it has to be uninstalled before the test ends.
    diduriza::sys::FaultEnv env(diduriza::sys::Env::Default());
    diduriza::sys::InstallEnv(&env);
    const std::string previous = "previous record\r\n";
    const std::vector<std::string> layout = {kStars,
                                             "Number of Errors: 1",
                                             "Message: m",
                                             "Category: 42",
                                             "SubCode: 11",
                                             "NativeError: -7",
                                             "Other Info: info",
                                             "Calling procedure: trail",
                                             kDate,
                                             "",
                                             kStars};
    std::string full;
    // The layout is joined without line ends and the date line is cut to its fixed start, the same
    // form that each log is brought into below.
    for (const std::string& line : layout) full += (line == kDate ? "Log Date and time: " : line);
    int k = 1;
    for (;; ++k) {
        // Written with a standard stream, not through the Env, so that preparing the file uses up
        // none of the counted operations.
        std::ofstream(LogPath(), std::ios::binary | std::ios::trunc) << previous;
        env.Reset();
        env.FailNth(diduriza::sys::FaultOp::kAny, k);
        EXPECT_NO_THROW(
            log_.LogDBError(EDBEngineError({TDBError(0x2A0B, "m", -7)}), "info", "trail"));
        const std::string text = ReadFile(LogPath());
        ASSERT_EQ(text.substr(0, previous.size()), previous) << "fault " << k;
        // Without the CR LFs and the times, the rest begins the layout.
        std::string rest;
        std::istringstream lines(text.substr(previous.size()));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // A complete or partly written date is dropped. A line cut even earlier, such as "Log
            // Da", stays as it is and still matches the beginning of the layout.
            rest += line.rfind("Log Date and time: ", 0) == 0 ? "Log Date and time: " : line;
        }
        // Compares only as much of the layout as was written, so an empty rest passes too.
        EXPECT_EQ(full.substr(0, rest.size()), rest) << "fault " << k;
        // No fault fired, so the record needed fewer than k operations and each of them has failed
        // once in an earlier round. This record must be complete.
        if (env.fired() == 0) {
            EXPECT_EQ(rest, full);
            break;
        }
    }
    diduriza::sys::InstallEnv(nullptr);
    // At least the first two operations were really made to fail; a log that bypassed the Env
    // would have ended the loop at k = 1.
    EXPECT_GT(k, 2);
}

}  // namespace
