/*
 * Copies whole files through standard streams opened in binary mode, so newline and NUL bytes pass
 * unchanged in both directions.
 */
#include "tests/support/file_bytes.h"

#include <fstream>
#include <sstream>

namespace diduriza::testing {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace diduriza::testing
