// The file layer's types by name only (system/env.h), for headers that pass
// an Env or a File along without using them.
#pragma once

namespace diduriza::sys {
class Env;
class File;
}  // namespace diduriza::sys
