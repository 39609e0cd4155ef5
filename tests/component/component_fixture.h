// A component on a form, logging into a fresh folder where the tests copy
// sample tables, with a message pump that counts its calls.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "component/DIduriza.h"
#include "toolkit/application.h"
#include "toolkit/table.h"
#include "tests/component/test_access.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace diduriza::testing {

// The names of a folder's entries, sorted.
inline std::vector<std::string> FolderNames(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Copies the files of a sample table (sample_folder/base.*, the base matched
// exactly) into directory, renamed to new_base when given.
inline void CopySampleFamily(const std::string& sample_folder, const std::string& base,
                             const std::string& directory, const std::string& new_base = "") {
    const std::string from = SamplePath(sample_folder);
    int copied = 0;
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= base.size() || name.compare(0, base.size(), base) != 0 ||
            name[base.size()] != '.') {
            continue;
        }
        const std::string target = (new_base.empty() ? base : new_base) + name.substr(base.size());
        std::filesystem::copy_file(entry.path(), directory + "/" + target);
        std::filesystem::permissions(directory + "/" + target, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        ++copied;
    }
    ASSERT_GT(copied, 0) << sample_folder << "/" << base;
}

class ComponentFixture : public ::testing::Test {
  protected:
    ComponentFixture()
        : component_(new DIdurizaor(&form_)),
          access_(*component_),
          previous_pump_(Application.SetMessagePump([this] { ++pumps_; })) {
        component_->SetErrorLogFile(LogPath());
    }
    ~ComponentFixture() override { Application.SetMessagePump(previous_pump_); }

    std::string LogPath() const { return dir_.file("errors.log"); }

    // A table of this test, owned by the fixture's form.
    TTable* MakeTable(const std::string& database_name, const std::string& table_name) {
        auto* table = new TTable(&form_);
        table->SetDatabaseName(database_name);
        table->SetTableName(table_name);
        return table;
    }

    // The log's lines without their CR LF; none when there is no log.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadBytes(LogPath()));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    // The log's records, each with the Other Info and the trail of its first
    // entry (an engine error record repeats them under every entry).
    struct LogRecord {
        std::string frame;
        std::string other_info;
        std::string trail;
    };
    std::vector<LogRecord> LogRecords() const {
        std::vector<LogRecord> records;
        bool inside = false;
        for (const std::string& line : LogLines()) {
            if (line == std::string(42, '*') || line == std::string(23, '_')) {
                if (!inside) records.push_back({line, "", ""});
                inside = !inside;
            } else if (inside) {
                TakeValue(line, "Other Info: ", &records.back().other_info);
                TakeValue(line, "Info: ", &records.back().other_info);
                TakeValue(line, "Calling procedure: ", &records.back().trail);
            }
        }
        return records;
    }
    std::vector<std::string> OtherInfos() const {
        std::vector<std::string> texts;
        for (const LogRecord& record : LogRecords()) texts.push_back(record.other_info);
        return texts;
    }

    static void TakeValue(const std::string& line, const std::string& prefix, std::string* value) {
        if (value->empty() && line.compare(0, prefix.size(), prefix) == 0) {
            *value = line.substr(prefix.size());
        }
    }

    TempDir dir_;
    TComponent form_{nullptr};
    DIdurizaor* component_;
    DIdurizaorTestAccess access_;
    int pumps_ = 0;

  private:
    std::function<void()> previous_pump_;
};

}  // namespace diduriza::testing
