// Which records a batch move may take as their bytes: only those the value
// path would write back byte for byte, between tables of one layout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "paradox/bytes.h"
#include "paradox/write/record_copy.h"

namespace diduriza::px {
namespace {

// Raw records are put together by hand and RecordCopy is asked whether each may be carried over as
// bytes. Layout gives it field descriptions with just a type and a size, and Record fills the 23
// bytes that kLayout describes. One test asks applies() for the pair of layouts first and then
// Copies() for each record; the other needs no records, as there the layouts alone decide.
TableInfo Layout(std::initializer_list<std::pair<FieldType, int>> fields) {
    TableInfo info;
    for (const auto& [type, bytes] : fields) {
        FieldInfo f;
        f.type = type;
        f.bytes = bytes;
        info.fields.push_back(f);
    }
    return info;
}

const TableInfo kLayout = Layout({{FieldType::kAlpha, 6},
                                  {FieldType::kLong, 4},
                                  {FieldType::kNumber, 8},
                                  {FieldType::kLogical, 1},
                                  {FieldType::kAutoInc, 4}});

// An Alpha, a Long, a Number, a Logical and an autoincrement field.
std::string Record(std::string text, double number, uint8_t logical = 0x81, int auto_inc = 7) {
    // Pads or cuts the text to the six bytes of the Alpha field, so the later fields keep their
    // offsets: Long at 6, Number at 10, Logical at 18, autoincrement at 19.
    text.resize(6, '\0');
    // A zero argument gives eight zero bytes, the blank number, not a stored 0.0. NaN is unequal
    // to zero, so it is encoded.
    const std::string n = number == 0 ? std::string(8, '\0') : EncodeDataDouble(number);
    return text + EncodeDataInteger(42, 4) + n + std::string(1, static_cast<char>(logical)) +
           EncodeDataInteger(auto_inc, 4);
}

TEST(RecordCopy, TakesOnlyRecordsTheValuePathWritesBackAsTheyAre) {
    const RecordCopy copy(kLayout, kLayout);
    ASSERT_TRUE(copy.applies());
    struct Case {
        const char* what;
        std::string record;
        bool copies;
    };
    std::string after_nul = Record("ab", 1.5);
    // The text ends at byte 2, so byte 4 is still inside the field but no part of the value.
    after_nul[4] = 'x';
    std::string blank_auto = Record("ab", 1.5);
    blank_auto.replace(19, 4, 4, '\0');
    std::string zero = Record("a", 0);
    // Record turns 0 into a blank, so a stored zero has to be written over bytes 10 to 17 here.
    zero.replace(10, 8, EncodeDataDouble(0.0));
    const Case cases[] = {
        {"plain values", Record("abc", -2.25), true},
        {"blank text and number", Record("", 0), true},
        {"text beyond ASCII", Record("M\xFCller", 1.5), false},
        {"bytes after the text's end", after_nul, false},
        {"a number that is zero", zero, false},
        {"a number that is not finite",
         Record("a", std::numeric_limits<double>::quiet_NaN()), false},
        {"an infinite number", Record("a", INFINITY), false},
        {"logical false", Record("a", 1, 0x80), true},
        {"a logical byte of neither", Record("a", 1, 0x85), false},
        {"a blank autoincrement value", blank_auto, false},
        {"a record of another length", Record("a", 1) + "x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(copy.Copies(c.record), c.copies) << c.what;
}

TEST(RecordCopy, AppliesOnlyBetweenLayoutsThatAgree) {
    EXPECT_FALSE(RecordCopy(kLayout, Layout({{FieldType::kAlpha, 6}})).applies());
    EXPECT_FALSE(RecordCopy(Layout({{FieldType::kAlpha, 6}}), Layout({{FieldType::kAlpha, 7}}))
                     .applies());
    // Equal widths are not enough: both fields take four bytes, but their types differ.
    EXPECT_FALSE(RecordCopy(Layout({{FieldType::kLong, 4}}), Layout({{FieldType::kDate, 4}}))
                     .applies());
    // Types whose bytes are not checked here (BCD, blobs) take the value path.
    EXPECT_FALSE(RecordCopy(Layout({{FieldType::kBcd, 17}}), Layout({{FieldType::kBcd, 17}}))
                     .applies());
    EXPECT_FALSE(RecordCopy(Layout({{FieldType::kMemo, 11}}), Layout({{FieldType::kMemo, 11}}))
                     .applies());
}

}  // namespace
}  // namespace diduriza::px
