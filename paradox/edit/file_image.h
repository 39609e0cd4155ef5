// What a write puts into one family file other than the .DB: its header,
// the blocks that changed (plain; numbered from 1) and, for a file written
// whole, the size it is cut to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace diduriza::px {

struct FileImage {
    std::string path;
    bool create = false;  // the file does not exist yet
    std::string header;   // header_size bytes
    bool header_written = false;  // the file already holds these header bytes
    std::vector<std::pair<uint32_t, std::string>> blocks;
    uint32_t key = 0;                     // cipher key of the blocks, 0 = none
    std::optional<uint64_t> truncate_to;  // a file written whole
};

}  // namespace diduriza::px
