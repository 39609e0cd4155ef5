#include "tools/problem_groups.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>

namespace diduriza::tool {
namespace {

// The words of a problem with every number made one mark: problems that say
// the same of different blocks, records or counts share it.
std::string Cause(const px::Problem& problem) {
    std::string cause = problem.file + '\n' + (problem.block != 0 ? "b" : "-") +
                        (problem.record >= 0 ? "r" : "-") + '\n';
    bool in_number = false;
    for (const char c : problem.what) {
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (digit && !in_number) cause += '#';
        if (!digit) cause += c;
        in_number = digit;
    }
    return cause;
}

// At most this many runs of numbers are written; "..." stands for the rest.
constexpr size_t kRunsShown = 8;

// "3-7, 9, 12-20"
std::string Runs(const std::set<int64_t>& numbers) {
    std::string text;
    size_t runs = 0;
    for (auto it = numbers.begin(); it != numbers.end();) {
        const int64_t first = *it;
        int64_t last = first;
        for (++it; it != numbers.end() && *it == last + 1; ++it) last = *it;
        if (runs++ == kRunsShown) return text + ", ...";
        if (!text.empty()) text += ", ";
        text += std::to_string(first);
        if (last != first) text += "-" + std::to_string(last);
    }
    return text;
}

std::string GroupLine(const std::vector<const px::Problem*>& group) {
    const px::Problem& first = *group.front();
    std::set<int64_t> blocks, records;
    bool same_words = true;
    for (const px::Problem* p : group) {
        blocks.insert(p->block);
        records.insert(p->record);
        same_words = same_words && p->what == first.what;
    }
    std::string line = first.file;
    if (first.block != 0)
        line += (blocks.size() == 1 ? " block " : " blocks ") + Runs(blocks);
    // Records are slots of a block: they are named for one block only.
    if (first.record >= 0 && blocks.size() == 1)
        line += (records.size() == 1 ? " record " : " records ") + Runs(records);
    line += ": " + first.what;
    const std::string count = std::to_string(group.size()) + " problems";
    line += same_words ? " (" + count + ")" : " (" + count + " like it)";
    return line;
}

}  // namespace

std::vector<std::string> GroupedProblemLines(const std::vector<px::Problem>& problems) {
    std::vector<std::vector<const px::Problem*>> groups;
    std::map<std::string, size_t> group_of;
    for (const px::Problem& problem : problems) {
        const auto [it, added] = group_of.emplace(Cause(problem), groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(&problem);
    }
    std::vector<std::string> lines;
    lines.reserve(groups.size());
    for (const auto& group : groups)
        lines.push_back(group.size() == 1 ? group.front()->ToString() : GroupLine(group));
    return lines;
}

}  // namespace diduriza::tool
