#include "toolkit/database_handles.h"

#include <map>
#include <memory>

// The object behind an hDBIDb; only this file sees inside it.
struct DBIDbObject {
    std::string directory;
};

namespace diduriza::vcl {
namespace {

// Keyed by address so that a stale handle is looked up, never dereferenced.
std::map<hDBIDb, std::unique_ptr<DBIDbObject>>& LiveHandles() {
    static std::map<hDBIDb, std::unique_ptr<DBIDbObject>> handles;
    return handles;
}

}  // namespace

hDBIDb AcquireDatabaseHandle(const std::string& directory) {
    auto object = std::make_unique<DBIDbObject>(DBIDbObject{directory});
    hDBIDb handle = object.get();
    LiveHandles().emplace(handle, std::move(object));
    return handle;
}

void ReleaseDatabaseHandle(hDBIDb handle) {
    LiveHandles().erase(handle);
}

bool DatabaseHandleDirectory(hDBIDb handle, std::string* directory) {
    const auto it = LiveHandles().find(handle);
    if (it == LiveHandles().end()) return false;
    *directory = it->second->directory;
    return true;
}

}  // namespace diduriza::vcl
