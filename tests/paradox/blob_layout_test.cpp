// Which bytes of a blob a record's leader copies: the first bytes of a memo,
// those after the prefix of a picture or OLE object, those of a formatted
// memo's text after its table of formatting runs. Tables written with
// formatted memos read, check and copy clean in that layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paradox/blob_layout.h"
#include "paradox/bytes.h"
#include "paradox/write/table_writer.h"
#include "tests/paradox/write_fixture.h"

namespace diduriza::px {
namespace {

using testing::TempDir;
using testing::writing::Problems;

// A formatted memo as the original engine writes it: count 7, the text's
// length with its NUL, six 6-byte runs, the text, then the font table.
std::string FormattedMemo(const std::string& text) {
    std::string blob(8, '\0');
    PutU32LE(&blob, 0, 7);
    PutU32LE(&blob, 4, static_cast<uint32_t>(text.size() + 1));
    const uint16_t runs[6][3] = {{10, 17, 0}, {3, 8, 0}, {2, 6, 0}, {4, 8, 0}, {6, 54, 0}, {7, 22, 0}};
    for (const auto& run : runs) {
        for (const uint16_t word : run) {
            blob += static_cast<char>(word & 0xFF);
            blob += static_cast<char>(word >> 8);
        }
    }
    blob += text;
    blob += '\0';
    std::string fonts = std::string("\x02\x00\x01\x00\xd8\x04\x1a\x00", 8) + "Arial";
    fonts.resize(121, '\x5e');
    return blob + fonts;
}

const std::string kText =
    "Hello there formatted memo\r\n"
    "and a second line that runs well past the record's leader of sixty bytes.";

TEST(BlobLayout, FindsTheTextOfAFormattedMemo) {
    const std::string blob = FormattedMemo(kText);
    const std::optional<FormattedText> text = FindFormattedText(blob);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->offset, 44u);  // 8 + 6 runs of 6 bytes
    EXPECT_EQ(blob.substr(text->offset, text->length), kText);
    EXPECT_EQ(MemoText(FieldType::kFmtMemo, blob), kText);
    EXPECT_EQ(MemoText(FieldType::kMemo, blob), blob);

    // Counts that lead past the blob, or to a text without its NUL: no such layout.
    std::string past = blob;
    PutU32LE(&past, 0, 1000);
    std::string unterminated = blob;
    PutU32LE(&unterminated, 4, static_cast<uint32_t>(kText.size()));
    std::string zero = blob;
    PutU32LE(&zero, 0, 0);
    for (const std::string& other : {past, unterminated, zero, std::string("plain"), std::string()}) {
        EXPECT_FALSE(FindFormattedText(other)) << other.size();
        EXPECT_EQ(MemoText(FieldType::kFmtMemo, other), other);
    }
}

TEST(BlobLayout, TheLeaderCopiesThePartEachTypeStartsWith) {
    const std::string formatted = FormattedMemo(kText);
    std::string picture = std::string("\x00\x00\x00\x01\x6e\x4e\x00\x00", 8) + "BMnN" +
                          std::string(300, '\x11');
    std::string object = picture;
    object[3] = '\x02';
    const std::string memo = "A memo of plain text, longer than its leader of twenty bytes";
    struct Case {
        FieldType type;
        std::string blob;
        std::string leader;
        bool agrees;
    };
    const std::vector<Case> cases = {
        {FieldType::kMemo, memo, memo.substr(0, 20), true},
        {FieldType::kMemo, memo, memo.substr(1, 20), false},
        {FieldType::kBlob, memo, memo.substr(0, 20), true},
        {FieldType::kBlob, picture, picture.substr(8, 20), false},  // no prefix in a binary blob
        {FieldType::kFmtMemo, formatted, formatted.substr(44, 60), true},
        {FieldType::kFmtMemo, formatted, formatted.substr(0, 60), true},
        {FieldType::kFmtMemo, formatted, formatted.substr(45, 60), false},
        {FieldType::kFmtMemo, formatted, "Hello there, another memo", false},
        {FieldType::kMemo, formatted, formatted.substr(44, 60), false},
        {FieldType::kGraphic, picture, picture.substr(8, 240), true},
        {FieldType::kGraphic, picture, picture.substr(0, 1), true},
        {FieldType::kGraphic, picture, picture.substr(4, 20), false},
        {FieldType::kOle, object, object.substr(8, 20), true},
        {FieldType::kOle, object, object.substr(0, 20), true},
        {FieldType::kOle, object, "BMnN" + std::string(16, '\x12'), false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(LeaderAgrees(c.type, c.leader, c.blob), c.agrees) << "case " << i;
    }
    // What a writer puts in the leader is what the rule expects.
    EXPECT_EQ(MakeLeader(FieldType::kFmtMemo, formatted, 60), formatted.substr(44, 60));
    EXPECT_EQ(MakeLeader(FieldType::kGraphic, picture, 20), picture.substr(8, 20));
    EXPECT_EQ(MakeLeader(FieldType::kMemo, memo, 20), memo.substr(0, 20));
    // A blob the leader holds whole stays as it is, padded.
    EXPECT_EQ(MakeLeader(FieldType::kFmtMemo, formatted, 300),
              formatted + std::string(300 - formatted.size(), '\0'));
}

// A table of formatted memos in the original engine's layout: the record's
// leader holds the text, the blob the runs table first; it reads back, checks
// clean and copies clean, and the copy keeps the layout.
TEST(BlobLayout, FormattedMemosWeWriteReadCheckAndCopyClean) {
    TempDir dir;
    TableDescription d;
    d.fields = {{"Id", FieldType::kLong, 0}, {"Notes", FieldType::kFmtMemo, 70}};
    d.key_fields = 1;
    const std::vector<std::string> blobs = {
        FormattedMemo(kText), FormattedMemo("short"),
        FormattedMemo(std::string(3000, 'x') + "\r\nend"),  // a block of its own
        std::string("plain text stored in a formatted memo field, unformatted")};
    size_t next = 0;
    WriteTable(dir.path(), "NOTES", d, [&](std::vector<Value>* row) {
        if (next == blobs.size()) return false;
        *row = {Value::Integer(FieldType::kLong, static_cast<int64_t>(next)),
                Value::Bytes(blobs[next])};
        ++next;
        return true;
    });
    const auto read_back = [&](const std::string& db) {
        auto table = Table::Open(db);
        auto cursor = table->OpenCursor();
        size_t row = 0;
        for (bool ok = cursor->First(); ok; ok = cursor->Next(), ++row) {
            ASSERT_LT(row, blobs.size());
            EXPECT_EQ(cursor->Field(1).blob_bytes(), blobs[row]) << db << " row " << row;
        }
        EXPECT_EQ(row, blobs.size());
        EXPECT_EQ(Problems(db), "") << db;
        // The records hold the texts' first bytes, as the original engine's do.
        const std::string file = testing::ReadBytes(db);
        EXPECT_NE(file.find(kText.substr(0, 60)), std::string::npos) << db;
        EXPECT_NE(file.find(blobs[3].substr(0, 60)), std::string::npos) << db;
    };
    read_back(dir.file("NOTES.DB"));

    TempDir copy_dir;
    auto source = Table::Open(dir.file("NOTES.DB"));
    const WriteResult copied = BatchCopy(*source, copy_dir.path(), "NOTES");
    EXPECT_EQ(copied.records, blobs.size());
    EXPECT_TRUE(copied.invalid_rows.empty());
    read_back(copy_dir.file("NOTES.DB"));
}

}  // namespace
}  // namespace diduriza::px
