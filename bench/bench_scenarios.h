// The scenarios, each run in a process of its own so that its peak memory is
// its own. A scenario gets the cached table (never written) and an empty work
// folder for its copies; it times the work alone, not the copies made first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace diduriza::bench {

struct ScenarioInput {
    std::string table;    // the cached table's .DB
    std::string work;     // an empty folder of this run
    std::string tools;    // where the tool `diduriza` is built
    uint64_t rows = 0;
    uint64_t edit_ops = 10000;
    std::string variant;  // index-scan: the index; edit: "sync" or "no sync"
};

struct ScenarioResult {
    double seconds = 0;
    uint64_t peak_kib = 0;  // set by scenarios that run the tool; 0: this process's own peak
    uint64_t ops = 0;       // edit: operations done
    std::string note;
};

enum class Baseline { kNone, kReadTable, kReadIndexOrder, kReadFamily, kCopyFamily };

struct ScenarioKind {
    const char* name;
    std::vector<std::string> variants;  // one run each; {""} for one run
    Baseline baseline;
    bool pxlib;  // pxlib's decode of every field is compared as well
};

// Every scenario in the order they run.
const std::vector<ScenarioKind>& Scenarios();

// Runs one scenario; throws on a failure (a wrong row count, an error of the engine).
ScenarioResult RunScenario(const std::string& name, const ScenarioInput& input);

}  // namespace diduriza::bench
