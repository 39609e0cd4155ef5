// A family file to be written whole: header bytes and every block, plain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace diduriza::px {

struct FileImage {
    std::string path;
    bool create = false;  // the file does not exist yet
    std::string header;   // header_size bytes
    std::vector<std::string> blocks;  // blocks 1..n, plain
    uint32_t key = 0;                 // cipher key of the blocks, 0 = none
};

}  // namespace diduriza::px
