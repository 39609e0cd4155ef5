// A row moved between tables of one record layout (the same fields, types
// and sizes, no blob fields) can go as its record bytes: no value is built
// and none converted. That is only sound for a record the value path would
// write back byte for byte, so each record is looked at first; one that
// holds anything else (text beyond ASCII, bytes after a text's end, a
// logical byte other than false or true, a number that is zero or not
// finite, a blank autoincrement value, a field type not listed here) takes
// the value path, which then refuses or converts it as always.
#pragma once

#include <string_view>
#include <vector>

#include "paradox/table.h"

namespace diduriza::px {

class RecordCopy {
  public:
    RecordCopy(const TableInfo& from, const TableInfo& to);

    // Whether records of the source can be records of the destination at all.
    bool applies() const { return applies_; }
    // True when the record moves as its bytes (applies() must hold).
    bool Copies(std::string_view record) const;

  private:
    struct Field {
        FieldType type;
        size_t offset;
        size_t bytes;
    };
    std::vector<Field> fields_;
    size_t record_size_ = 0;
    bool applies_ = false;
};

}  // namespace diduriza::px
