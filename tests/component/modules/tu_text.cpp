// A library whose error text names the code; it counts how often it is asked.
#include <cstdint>
#include <cstdio>

namespace {
int calls = 0;
}

extern "C" uint16_t TUGetErrorString(uint16_t code, char* buffer) {
    ++calls;
    std::snprintf(buffer, 128, "text of code %u", static_cast<unsigned>(code));
    return 0;
}

extern "C" int TestErrorStringCalls() {
    return calls;
}
