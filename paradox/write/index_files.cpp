/*
 * Makes a secondary index from table records: each becomes an X record, a sorter puts these in key
 * order, and the X file and its Y tree are written from the sorted stream. A caller takes a sorter
 * from IndexSorter, adds what MakeXRecord gives for each table record, then passes it to
 * WriteIndexFiles, which drains it. IndexDescending supplies the directions to both the sorter and
 * the uniqueness check, so the two agree.
 */
#include "paradox/write/index_files.h"

#include "paradox/bytes.h"
#include "paradox/errors.h"
#include "paradox/family/order_key.h"
#include "paradox/field_codec.h"
#include "paradox/index_tree.h"
#include "paradox/write/data_file_writer.h"

namespace diduriza::px {

// One flag serves the whole index: a descending index of two fields gives {true, true}.
std::vector<bool> IndexDescending(const IndexLayout& index) {
    return std::vector<bool>(index.fields.size(), index.spec.descending);
}

std::unique_ptr<RecordSorter> IndexSorter(const IndexLayout& index,
                                          const collation::SortOrder* sort, sys::Env* env,
                                          const std::string& directory, size_t budget,
                                          TempSeal seal) {
    return MakeKeySorter(env, directory, index.x.record_size, DataKeyFields(index.x),
                         IndexDescending(index), sort, index.spec.case_insensitive, budget, seal);
}

void MakeXRecord(const FileHeader& db, const IndexLayout& index, const collation::SortOrder& sort,
                 std::string_view record, uint16_t block, uint16_t slot, uint32_t tuple,
                 std::string* x) {
    x->clear();
    for (int f : index.fields) {
        const FieldDesc& tf = db.fields[static_cast<size_t>(f)];
        const size_t start = x->size();
        x->append(record, static_cast<size_t>(tf.offset), static_cast<size_t>(tf.bytes));
        if (index.spec.case_insensitive && tf.type == FieldType::kAlpha) {
            // Folded up to the text's end, NUL after it, as the index keeps it.
            bool ended = false;
            // Once a NUL is met the rest of the field is cleared: 'a' NUL 'b' NUL becomes the
            // upper form of 'a' and three NULs, so leftovers after the text cannot make equal
            // values differ.
            for (size_t k = start; k < x->size(); ++k) {
                ended = ended || (*x)[k] == '\0';
                (*x)[k] = ended ? '\0' : static_cast<char>((*sort.upper)[static_cast<uint8_t>((*x)[k])]);
            }
        }
    }
    // In the second layout the last number is a byte offset: slot 3 of 50-byte records gives 150.
    if (index.key_layout) {
        x->append(record, 0, static_cast<size_t>(db.KeyBytes()));
        *x += EncodeDataInteger(block, 2);
    } else {
        *x += EncodeDataInteger(tuple, 4);
        *x += EncodeDataInteger(block, 2);
        *x += EncodeDataInteger(static_cast<int64_t>(slot) * db.record_size, 2);
    }
}

void WriteIndexFiles(sys::Env* env, const std::string& x_path, const std::string& y_path,
                     IndexLayout* index, RecordSorter* sorted, const collation::SortOrder* sort,
                     uint32_t key, uint32_t now) {
    IndexLayout& l = *index;
    // The indexed fields alone, for uniqueness.
    const KeyComparer fields_only(
        std::vector<FieldDesc>(l.x.fields.begin(),
                               l.x.fields.begin() + static_cast<long>(l.fields.size())),
        IndexDescending(l), sort, l.spec.case_insensitive);
    DataFileWriter x_file(env, x_path, l.x, key);
    std::string record, previous;
    bool first = true;
    while (sorted->Next(&record)) {
        if (l.spec.unique) {
            // Sorting puts equal values side by side, so comparing with the previous record is
            // enough. The bytes after the indexed fields tell records apart and would hide
            // duplicates if they were compared too.
            if (!first && fields_only.Compare(previous, record) == 0) {
                throw EngineError(DBIERR_KEYVIOL,
                                  {"Index: " + l.spec.name, "two records have the same value"});
            }
            previous = record;
        }
        first = false;
        uint16_t block = 0, slot = 0;
        x_file.Add(record, &block, &slot);
    }
    std::vector<TreeEntry> leaves = x_file.Finish(&l.x, now);
    // Y's stamp is taken from X's header and has to be set before WriteTree uses l.y.
    l.y.index_stamp = l.x.change_count1;
    WriteTree(env, y_path, &l.y, key, std::move(leaves), now);
}

}  // namespace diduriza::px
