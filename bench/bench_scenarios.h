// The scenarios, each run in a process of its own so that its peak memory is
// its own. A scenario gets the cached table (never written) and an empty work
// folder for its copies; it times the work alone, not the copies made first.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace diduriza::bench {

struct ScenarioInput {
    std::string table;    // the cached table's .DB
    std::string work;     // an empty folder of this run
    std::string tools;    // where the tool `diduriza` is built
    uint64_t rows = 0;
    uint64_t edit_ops = 10000;
    uint64_t update_ops = 1000;   // update, transaction: updates done
    uint64_t process_runs = 9;    // update-process: processes started
    std::string variant;  // index-scan: the index; edit, update: "sync" or "no sync"; sqlite: its modes
};

struct ScenarioResult {
    double seconds = 0;
    uint64_t peak_kib = 0;  // set by scenarios that run the tool; 0: this process's own peak
    uint64_t ops = 0;       // edit, update: operations done
    uint64_t checksum = 0;  // scans: RowChecksum over every field, 0 when not read
    std::string note;
};

// Thrown by a scenario that this build cannot run (the engine lacks what it
// times); the run goes on and shows why.
class ScenarioSkipped : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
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

// input.process_runs runs of this program with the arguments and then a key
// and a variant: each one update as a whole process. The result's time is
// the median process's times the runs (per op: the median), its peak the
// largest child's.
ScenarioResult UpdateProcesses(const ScenarioInput& input, const std::vector<std::string>& arguments);

// The helper's side: `--update-once ours|sqlite PATH ID VARIANT`.
int RunUpdateOnce(int argc, char** argv);

}  // namespace diduriza::bench
