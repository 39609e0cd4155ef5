// A library that breaks its contract: the whole buffer is text, no zero byte.
#include <cstdint>
#include <cstring>

extern "C" uint16_t TUGetErrorString(uint16_t, char* buffer) {
    std::memset(buffer, 'x', 128);
    return 0;
}
