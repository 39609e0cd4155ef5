// Reading a whole table through the engine, and through pxdump, as rows of
// canonical text, for the comparisons of the sample and damage tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "paradox/table.h"
#include "tests/paradox/truth/canonical_form.h"

namespace diduriza::testing::truth {

using Rows = std::vector<std::vector<std::string>>;

// Every record of the table in the selected order, each field's canonical text.
inline Rows EngineRows(px::Table& table) {
    Rows rows;
    auto cursor = table.OpenCursor();
    int fields = static_cast<int>(table.Info().fields.size());
    for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
        std::vector<std::string> cells;
        for (int i = 0; i < fields; ++i) cells.push_back(cursor->Field(i).CanonicalText());
        rows.push_back(std::move(cells));
    }
    return rows;
}

inline std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> cells;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        cells.push_back(
            line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return cells;
        start = tab + 1;
    }
}

struct CommandOutput {
    int exit_code = -1;
    std::vector<std::string> lines;
};

// Runs a program of the build with arguments (each quoted) and collects its
// standard output by lines.
inline CommandOutput RunProgram(const std::string& program, const std::vector<std::string>& args) {
    std::string command = "'" + program + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " 2>/dev/null";
    CommandOutput output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    std::string line;
    char buffer[1 << 16];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        line += buffer;
        if (line.back() != '\n') continue;
        line.pop_back();
        output.lines.push_back(std::move(line));
        line.clear();
    }
    if (!line.empty()) output.lines.push_back(line);
    int status = pclose(pipe);
    output.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

inline bool ProgramExists(const std::string& program) {
    return std::filesystem::exists(program);
}

}  // namespace diduriza::testing::truth
