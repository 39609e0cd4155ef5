// A file's bytes read and written whole, past the engine and the file layer:
// for tests that prepare a fixture or look at what the code wrote.
#pragma once

#include <string>

namespace diduriza::testing {

// The file's contents; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
// Replaces the file's contents (creating it).
void WriteBytes(const std::string& path, const std::string& bytes);

}  // namespace diduriza::testing
