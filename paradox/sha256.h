// SHA-256, for the dump form of blobs (<length>:<hash>).
#pragma once

#include <string>
#include <string_view>

namespace diduriza::px {

// Lower-case hex of the SHA-256 of data.
std::string Sha256Hex(std::string_view data);

}  // namespace diduriza::px
