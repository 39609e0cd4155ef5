// Field codecs on hand-made bytes: every type, blanks, negative numbers,
// BCD, dates before 1900, timestamps, and the canonical text of each.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "paradox/bytes.h"
#include "paradox/calendar.h"
#include "paradox/codepage.h"
#include "paradox/errors.h"
#include "paradox/field_codec.h"
#include "paradox/field_type.h"
#include "paradox/value.h"
#include "tests/paradox/truth/canonical_form.h"

namespace diduriza::px {
namespace {

// The size is the declared one, not the stored width, which FieldBytes works out: the kBcd cases
// below have sizes from 0 to 6 and 17 bytes each.
std::string Canon(FieldType type, uint8_t size, const std::string& bytes, int code_page = 1252) {
    FieldDesc f{type, size, FieldBytes(type, size), 0};
    DecodeContext ctx;
    ctx.text_code_page = code_page;
    ctx.canonical_code_page = code_page;
    return DecodeField(f, bytes, ctx).CanonicalText();
}

std::string Hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Integers are stored high byte first with the sign bit flipped, so that comparing bytes compares
// numbers: 1 is 0001 and becomes 8001, -1 is ffff and becomes 7fff.
TEST(EngineDataEncoding, IntegersFlipTheSignBit) {
    EXPECT_EQ(EncodeDataInteger(1, 2), Hex("8001"));
    EXPECT_EQ(EncodeDataInteger(0, 2), Hex("8000"));
    EXPECT_EQ(EncodeDataInteger(-1, 2), Hex("7fff"));
    EXPECT_EQ(DecodeDataInteger(Hex("7fff")), -1);
    EXPECT_EQ(DecodeDataInteger(Hex("00000001")), -2147483647);
    EXPECT_EQ(DecodeDataInteger(Hex("ffffffff")), 2147483647);
    // The range starts at -32767 because -32768 would encode as 0000, which a short field reads as
    // blank.
    for (int64_t v : {-32767LL, -2LL, 0LL, 5LL, 32767LL})
        EXPECT_EQ(DecodeDataInteger(EncodeDataInteger(v, 2)), v);
}

// A positive double gets its sign bit set, a negative one has all its bits inverted: 1.0 is
// 3ff0... and becomes bff0..., -1.0 is bff0... and becomes 400fff.... Larger negatives thus sort
// lower, and all of them below the positives.
TEST(EngineDataEncoding, DoublesInvertNegativesWhole) {
    EXPECT_EQ(EncodeDataDouble(1.0), Hex("bff0000000000000"));
    EXPECT_EQ(EncodeDataDouble(-1.0), Hex("400fffffffffffff"));
    for (double v : {0.0, -0.0, 1.5, -1e-300, 1.7976931348623157e308, -123.25}) {
        const double back = DecodeDataDouble(EncodeDataDouble(v));
        EXPECT_EQ(back, v);
        // 0.0 and -0.0 compare equal, so only the sign bit tells whether -0.0 came back as itself.
        EXPECT_EQ(std::signbit(back), std::signbit(v));
    }
    // Byte order is numeric order.
    EXPECT_LT(EncodeDataDouble(-2.0), EncodeDataDouble(-1.0));
    EXPECT_LT(EncodeDataDouble(-1.0), EncodeDataDouble(0.5));
}

// One stored value and the dump text it must give. \N stands for a blank, and a leading # for a
// raw number that the type cannot show as a value.
struct CanonCase {
    FieldType type;
    uint8_t size;
    std::string hex;
    std::string text;
};

class EngineCanonicalValue : public ::testing::TestWithParam<CanonCase> {};

TEST_P(EngineCanonicalValue, Decodes) {
    const CanonCase& c = GetParam();
    EXPECT_EQ(Canon(c.type, c.size, Hex(c.hex)), c.text) << c.hex;
}

// Worked through: the long 7fffff9c with its sign bit flipped is ffffff9c, or -100. The time
// 85265c00 is 86400000 ms, a whole day and so one past the last valid time. The timestamp
// c194997000000000 is the double 86400000, the start of day 1. A BCD value's first byte holds its
// decimals in the low bits, 2 in c2; a negative one has the top bit clear and its digits inverted,
// so edc reads as 123.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, EngineCanonicalValue,
    ::testing::Values(
        CanonCase{FieldType::kAlpha, 4, "00000000", "\\N"},
        CanonCase{FieldType::kAlpha, 4, "41420000", "AB"},
        CanonCase{FieldType::kAlpha, 4, "e9095c0a", "é\\t\\\\\\n"},  // cp1252 é, TAB, backslash, LF
        CanonCase{FieldType::kAlpha, 3, "811f41", "\\x81\\x1fA"},    // undefined in cp1252, control
        CanonCase{FieldType::kShort, 2, "0000", "\\N"},
        CanonCase{FieldType::kShort, 2, "7ffb", "-5"},
        CanonCase{FieldType::kLong, 4, "80000000", "0"},
        CanonCase{FieldType::kLong, 4, "7fffff9c", "-100"},
        CanonCase{FieldType::kAutoInc, 4, "80000003", "3"},
        CanonCase{FieldType::kNumber, 8, "0000000000000000", "\\N"},
        CanonCase{FieldType::kNumber, 8, "c033fd70a3d70a3d", "19.99"},
        CanonCase{FieldType::kMoney, 8, "400fffffffffffff", "-1"},
        CanonCase{FieldType::kNumber, 8, "7fffffffffffffff", "-0"},
        CanonCase{FieldType::kNumber, 8, "fff0000000000000", "inf"},
        CanonCase{FieldType::kLogical, 1, "00", "\\N"},
        CanonCase{FieldType::kLogical, 1, "80", "false"},
        CanonCase{FieldType::kLogical, 1, "81", "true"},
        CanonCase{FieldType::kLogical, 1, "82", "#2"},
        CanonCase{FieldType::kDate, 4, "00000000", "\\N"},
        CanonCase{FieldType::kDate, 4, "80000001", "0001-01-01"},
        CanonCase{FieldType::kDate, 4, "80008d40", "0100-01-01"},  // 36160
        CanonCase{FieldType::kDate, 4, "800b1ecf", "1996-05-04"},  // 728783
        CanonCase{FieldType::kDate, 4, "800a4e41", "1850-03-01"},
        CanonCase{FieldType::kDate, 4, "7ffffe92", "#-366"},
        CanonCase{FieldType::kTime, 4, "8036f268", "01:00:01.000"},  // 3601000
        CanonCase{FieldType::kTime, 4, "85265c00", "#86400000"},
        CanonCase{FieldType::kTimestamp, 8, "c194997000000000", "0001-01-01 00:00:00.000"},
        CanonCase{FieldType::kTimestamp, 8, "0000000000000000", "\\N"},
        CanonCase{FieldType::kBcd, 2, "c200000000000000000000000000000123", "1.23"},
        // A header whose size byte lost step with the values does not shift their digits.
        CanonCase{FieldType::kBcd, 0, "c200000000000000000000000000000123", "1.23"},
        CanonCase{FieldType::kBcd, 2, "42fffffffffffffffffffffffffffffedc", "-1.23"},
        CanonCase{FieldType::kBcd, 0, "c000000000000000000000000000000000", "0"},
        CanonCase{FieldType::kBcd, 2, "c200000000000000000000000000000000", "0.00"},
        CanonCase{FieldType::kBcd, 6, "0600000000000000000000000000000000",
                  "\\N"},  // bit 6 clear: blank
        CanonCase{FieldType::kBcd, 4, "c400000000000000000000000000012b4f",
                  "1.2000"},  // noise ends digits
        CanonCase{FieldType::kBytes, 3, "000000", "\\N"},
        CanonCase{FieldType::kBytes, 3, "000102", "000102"}));

TEST(EngineTimestamp, DayTimesMillisecondsAndOutOfRange) {
    const double ms = static_cast<double>(DaysFromDate(1899, 12, 30) * kMsPerDay + 13 * 3600000 +
                                          5 * 60000 + 7 * 1000 + 250);
    EXPECT_EQ(Canon(FieldType::kTimestamp, 8, EncodeDataDouble(ms)), "1899-12-30 13:05:07.250");
    EXPECT_EQ(Canon(FieldType::kTimestamp, 8, EncodeDataDouble(1000.0)),
              "#1000");  // shortest form, as the dump prints it
    EXPECT_EQ(Canon(FieldType::kTimestamp, 8, EncodeDataDouble(-5.5)), "#-5.5");
}

TEST(EngineCalendar, RoundTripsEveryFirstOfMonthOverCenturies) {
    // The first of a month directly follows the last day of the one before, so a wrong month
    // length shows up here. The years cover both sides of the century rule: 100 and 1900 have no
    // leap day, 1600 and 2000 have one.
    for (int64_t y : {1, 4, 99, 100, 1582, 1600, 1899, 1900, 2000, 2024, 9999}) {
        for (unsigned m = 1; m <= 12; ++m) {
            const CivilDate d = DateFromDays(DaysFromDate(y, m, 1));
            EXPECT_EQ(d.year, y);
            EXPECT_EQ(d.month, m);
            EXPECT_EQ(d.day, 1u);
        }
    }
    EXPECT_EQ(DaysFromDate(1, 1, 1), 1);
    EXPECT_EQ(DaysFromDate(9999, 12, 31), kLastDay);
    EXPECT_EQ(DaysFromDate(1900, 3, 1) - DaysFromDate(1900, 2, 28), 1);  // 1900 is no leap year
}

// A 15-byte memo has a leader of 5 bytes, so its offset is at 5 and its length at 9. All zeros is
// null; a length of 3 fits the leader and is read without a blob file. The canonical text is the
// length and the SHA-256 of the bytes.
TEST(EngineBlobReference, LeaderHoldsShortValuesAndBlankIsNull) {
    FieldDesc memo{FieldType::kMemo, 15, 15, 0};
    std::string bytes(15, '\0');
    EXPECT_TRUE(DecodeField(memo, bytes, {}).is_null());
    bytes.replace(0, 3, "abc");
    PutU32LE(&bytes, 5 + 4, 3);  // length 3, no offset
    const Value v = DecodeField(memo, bytes, {});
    ASSERT_EQ(v.kind(), Value::Kind::kBlob);
    EXPECT_EQ(v.blob_length(), 3u);
    EXPECT_EQ(v.blob_bytes(), "abc");
    EXPECT_EQ(v.CanonicalText(),
              "3:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(EngineBlobReference, LongValueWithoutBlobFileIsAnError) {
    FieldDesc memo{FieldType::kMemo, 12, 12, 0};
    std::string bytes(12, '\0');
    PutU32LE(&bytes, 2, 0x1000 | 0xFF);
    PutU32LE(&bytes, 6, 5000);
    // The length of 5000 cannot fit the 2-byte leader, so the value needs a blob file and the
    // context has none. Decoding still succeeds; the error comes when the bytes are asked for.
    const Value v = DecodeField(memo, bytes, {});
    try {
        (void)v.blob_bytes();
        FAIL() << "no error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), DBIERR_BLOBFILEMISSING);
    }
}

TEST(EngineCodePage, ConvertsBothWaysAndRefusesWhatItCannotHold) {
    EXPECT_EQ(CodePageToUtf8("\x82", 437), "é");
    EXPECT_EQ(CodePageToUtf8("\xe9", 1252), "é");
    EXPECT_EQ(CodePageToUtf8("\x81", 1252), "\xc2\x81");  // undefined byte kept as U+0081
    EXPECT_EQ(CodePageToUtf8("\x80", 0), "Ç");            // 0: the default cp 437
    EXPECT_EQ(Utf8ToCodePage("é", 850), "\x82");
    try {
        (void)Utf8ToCodePage("€ 東", 437);
        FAIL() << "no error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), DBIERR_INVALIDPARAM);
    }
    // Here 0 means that nothing is converted, unlike in CodePageToUtf8 above, where it selects the
    // default page.
    EXPECT_EQ(EscapeCanonicalText("\xe9", 0), "\\xe9");  // no code page: raw
}

// Text in a code page iconv knows, converted as a whole by iconv: a byte it
// refuses kept as U+0080..U+00FF (the reference the engine's tables must meet).
std::string ByIconv(std::string_view bytes, int code_page) {
    iconv_t cd = iconv_open("UTF-8", ("CP" + std::to_string(code_page)).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return "(no iconv)";
    std::string out;
    while (!bytes.empty()) {
        char buffer[4096];
        char* ip = const_cast<char*>(bytes.data());
        size_t il = bytes.size(), ol = sizeof buffer;
        char* op = buffer;
        const size_t r = iconv(cd, &ip, &il, &op, &ol);
        const int err = errno;
        out.append(buffer, static_cast<size_t>(op - buffer));
        bytes.remove_prefix(bytes.size() - il);
        if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
        const auto c = static_cast<unsigned char>(bytes.front());
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        bytes.remove_prefix(1);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

// Single-byte code pages convert by a table of their bytes, the others
// (multi-byte, letters joined with their marks) through iconv: either way a
// text of every pair of bytes side by side converts as iconv converts it
// whole, and the escaped form of each byte stays that of the byte alone.
TEST(EngineCodePage, EveryPairOfBytesConvertsAsIconvConvertsTheText) {
    std::string pairs;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            pairs.push_back(static_cast<char>(a));
            pairs.push_back(static_cast<char>(b));
        }
    }
    for (const int code_page : {437, 850, 852, 865, 866, 1250, 1251, 1252, 1253, 1255, 1258, 932,
                                936, 949, 950}) {
        SCOPED_TRACE(code_page);
        if (!IsKnownCodePage(code_page)) continue;
        EXPECT_EQ(CodePageToUtf8(pairs, code_page), ByIconv(pairs, code_page));
        // A text converts the same again (the table is kept, not rebuilt wrong).
        EXPECT_EQ(CodePageToUtf8("\x82\xa0 \xe9", code_page),
                  ByIconv("\x82\xa0 \xe9", code_page));
    }
    EXPECT_EQ(CodePageToUtf8("\x82\xa0", 932), "\xe3\x81\x82");  // one character of two bytes
    EXPECT_EQ(EscapeCanonicalText("\x82\xa0", 932), "\\x82\\xa0");  // each byte alone: refused
    EXPECT_EQ(EscapeCanonicalText("\xe9\x81", 1252), "é\\x81");
    // A code page iconv does not know keeps every byte >= 0x80 as its own code point.
    EXPECT_EQ(CodePageToUtf8("a\xe9", 12345), "a\xc3\xa9");
}

// A byte that needs escaping is found at any place of a short or long text;
// the printable neighbours of the ones that do are copied as they are.
TEST(EngineCanonicalText, EscapesWhereverTheByteIs) {
    for (const char special : {'\x01', '\x1f', '\x7f', '\x80', '\xff', '\\', '\t', '\n'}) {
        // The lengths lie around multiples of eight, so a scan that takes several bytes at a time
        // meets the special byte in a full group as well as in the remainder.
        for (size_t length : {1, 7, 8, 9, 16, 23}) {
            for (size_t at = 0; at < length; ++at) {
                std::string raw(length, 'a');
                raw[at] = special;
                std::string out;
                AppendCanonicalStoredText(raw, 1252, &out);
                EXPECT_EQ(out, EscapeCanonicalText(raw, 1252)) << int(special) << " at " << at;
                EXPECT_NE(out, raw);
            }
        }
    }
    // Holds the neighbours of the escaped bytes: space comes after 0x1f, ~ before 0x7f, and [ and
    // ] stand on either side of the backslash.
    const std::string plain = " ~[]@`!}{0123456789zZ ";
    std::string out;
    AppendCanonicalStoredText(plain, 1252, &out);
    EXPECT_EQ(out, plain);
}

// The dump form of doubles as the cross-check tools define it.
std::string FirstRoundTrip(double v) {
    return diduriza::testing::truth::CanonicalDouble(v);
}

std::string Canonical(double v) {
    char buf[kCanonicalDoubleChars];
    return std::string(buf, FormatCanonicalDouble(v, buf));
}

TEST(EngineCanonicalDouble, KnownForms) {
    const std::pair<double, const char*> cases[] = {
        {19.99, "19.99"},
        {100, "100"},
        {900, "900"},
        {3820, "3820"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {9999999999999998.0, "9999999999999998"},
        {123456, "123456"},
        {1234567, "1234567"},
        {12345678901234567890.0, "1.2345678901234567e+19"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1e-05"},
        {-1e-300, "-1e-300"},
        {1e15, "1000000000000000"},
        {1.25e-5, "1.25e-05"},
        {-0.0, "-0"},
        {0.0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(Canonical(v), text) << v;
        if (!std::isnan(v)) {
            EXPECT_EQ(Canonical(v), FirstRoundTrip(v)) << v;
        }
    }
}

// Any bit pattern, powers of two and their neighbours (where the shortest
// digits and correct rounding can part), and values of money and small numbers.
TEST(EngineCanonicalDouble, AgreesWithTheFirstRoundTripDigits) {
    std::mt19937_64 random(14);
    std::vector<double> values;
    for (int i = 0; i < 40000; ++i) {
        const uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isnan(v)) values.push_back(v);
    }
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        values.insert(values.end(), {p, -p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
    }
    for (int i = -20000; i <= 20000; ++i) values.insert(values.end(), {i * 0.01, i * 0.25, i * 1e-7});
    // Amounts in cents up to and past where they are written the short way.
    for (int i = 0; i < 20000; ++i) {
        const auto cents = static_cast<int64_t>(random() % (uint64_t{1} << (10 + i % 47)));
        values.insert(values.end(), {cents / 100.0, -cents / 100.0, cents / 10.0, cents * 1.0});
    }
    values.insert(values.end(), {0.1, 0.29, 1e12 - 0.01, 999999999999.99, 1e12, 1e12 + 0.01,
                                 -0.05, 0.5, 10.1, 100.01, 1000.1, 12300.0});
    for (double v : values) ASSERT_EQ(Canonical(v), FirstRoundTrip(v)) << std::hexfloat << v;
}

// The check skips the fields of types without a byte check: every byte
// pattern of such a field must pass CheckFieldBytes.
TEST(EngineFieldCheck, TypesWithoutAByteCheckAcceptEveryPattern) {
    std::mt19937 random(3);
    for (int code = 0; code < 256; ++code) {
        const std::optional<FieldType> type = FieldTypeFromCode(static_cast<uint8_t>(code));
        if (!type || HasByteCheck(*type)) continue;
        FieldDesc field;
        field.type = *type;
        field.size = 8;
        field.bytes = 8;
        for (int i = 0; i < 2000; ++i) {
            std::string bytes(8, '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            // Random bytes alone might miss a value of the first byte. Every third case sets it in
            // turn: i = 0 gives 0, i = 3 gives 1, and 667 such cases go through all 256 values at
            // least twice.
            if (i % 3 == 0) bytes[0] = static_cast<char>(i / 3 % 256);
            ASSERT_EQ(CheckFieldBytes(field, bytes), "") << FieldTypeName(*type) << " case " << i;
        }
    }
}

}  // namespace
}  // namespace diduriza::px
