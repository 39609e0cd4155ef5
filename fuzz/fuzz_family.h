// Shared by the harnesses: cuts the fuzzer's input into the files of one
// table family (each part after a 2-byte little-endian length, the last part
// takes the rest), writes them into a folder of a memory Env installed for
// the engine (no disk, nothing left from the input before) and reads the
// family through the engine the way a user would.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/integrity.h"
#include "paradox/table.h"
#include "system/mem_env.h"

namespace diduriza::fuzz {

inline const std::string& Folder() {
    static const std::string folder = "/fuzz";
    return folder;
}

// A new memory Env holding an empty Folder(), installed for the process.
inline sys::Env* FreshEnv() {
    static std::unique_ptr<sys::MemEnv> env;
    auto fresh = std::make_unique<sys::MemEnv>();
    if (!fresh->CreateDirectory(Folder()).ok()) std::abort();
    sys::InstallEnv(fresh.get());
    env = std::move(fresh);
    return env.get();
}

// Writes the parts of data as the named files; returns the path of the first.
inline std::string WriteFamily(const uint8_t* data, size_t size,
                               const std::vector<std::string>& names) {
    sys::Env* env = FreshEnv();
    size_t pos = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        size_t n = size - pos;
        if (i + 1 < names.size()) {
            if (size - pos < 2) {
                n = 0;
            } else {
                n = std::min<size_t>(data[pos] | (data[pos + 1] << 8), size - pos - 2);
                pos += 2;
            }
        }
        const std::string path = Folder() + "/" + names[i];
        const std::string_view bytes(reinterpret_cast<const char*>(data) + pos, n);
        if (!sys::WriteStringToFile(env, path, bytes).ok()) std::abort();
        pos += n;
    }
    return Folder() + "/" + names[0];
}

// Opens the table, walks every order and decodes every value, then runs the
// integrity check. Engine errors are the expected outcome of bad input.
inline void ReadEverything(const std::string& db) {
    px::OpenOptions options;
    options.passwords = {"123"};
    try {
        auto table = px::Table::Open(db, options);
        for (const px::IndexInfo& index : table->Indexes()) {
            try {
                table->SelectIndex(index.primary ? "" : index.name);
            } catch (const px::EngineError&) {
                continue;
            }
            auto cursor = table->OpenCursor();
            for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
                try {
                    (void)cursor->CanonicalRow();
                } catch (const px::EngineError&) {
                }
            }
        }
    } catch (const px::EngineError&) {
    }
    try {
        (void)px::CheckIntegrity(db, options);
    } catch (const px::EngineError&) {
    }
}

}  // namespace diduriza::fuzz
