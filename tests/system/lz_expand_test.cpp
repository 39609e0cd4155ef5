#include "system/win/lz_expand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "system/env.h"
#include "system/fault_env.h"
#include "system/win/szdd_expander.h"
#include "system/win/win_env.h"
#include "tests/support/temp_dir.h"
#include "tests/system/file_test_fixture.h"
#include "tests/system/szdd_packer.h"

namespace diduriza::win {
namespace {

using diduriza::testing::SamplePath;
using testing::PackSzdd;
using testing::PackSzddData;
using testing::SzddHeaderFor;

class LzExpandTest : public sys::testing::FileTest {
  protected:
    // The copy as the table copy makes it: open both, copy, close both.
    LONG CopyLz(const std::string& from, const std::string& to) {
        OFSTRUCT in_record, out_record;
        const INT in = LZOpenFileA(dir_.file(from).c_str(), &in_record, OF_READ);
        const INT out = LZOpenFileA(dir_.file(to).c_str(), &out_record, OF_CREATE | OF_WRITE);
        const LONG result = LZCopy(in, out);
        LZClose(in);
        LZClose(out);
        return result;
    }
};

// Made by hand, not by the test packer: literals, an overlapping reference,
// a reference into the initial spaces, and one across the ring's wrap.
TEST_F(LzExpandTest, HandMadeBackReferencesExpandExactly) {
    const unsigned char packed[] = {
        'S',  'Z',  'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0, 19, 0, 0, 0,
        0x27,             // items: lit lit lit ref ref lit ref (the group stops early)
        'A',  'B',  'C',  // ring 4080..4082
        0xF0, 0xF6,       // from 4080, 9 bytes: ABCABCABC
        0x00, 0x00,       // from 0, 3 bytes: the initial spaces
        'Z',              // ring 4095; writing wraps to 0
        0xFF, 0xF0,       // from 4095, 3 bytes: Z then the Zs it writes
    };
    Put("packed.db_", std::string(reinterpret_cast<const char*>(packed), sizeof packed));
    EXPECT_EQ(CopyLz("packed.db_", "out.db"), 19);
    EXPECT_EQ(Get("out.db"), "ABCABCABCABC   ZZZZ");
}

TEST_F(LzExpandTest, PackedFilesExpandByteExact) {
    std::mt19937 random(7);
    std::string small_alphabet, binary;
    for (int i = 0; i < 200000; ++i) small_alphabet += "ab c\n"[random() % 5];
    for (int i = 0; i < 70000; ++i) binary += static_cast<char>(random() & 0xFF);
    std::string table;
    ASSERT_TRUE(sys::ReadFileToString(sys::Env::Default(),
                                      SamplePath("paradoxdriver-testdata/db/CUSTOMER.DB"), &table)
                    .ok());
    const std::string cases[] = {
        "", "x", "12345678", "123456789", small_alphabet, binary, table, std::string(5000, ' ')};
    for (const std::string& data : cases) {
        for (bool references : {true, false}) {
            SCOPED_TRACE(::testing::Message() << data.size() << " bytes, refs " << references);
            Put("in", PackSzdd(data, references));
            EXPECT_EQ(CopyLz("in", "out"), static_cast<LONG>(data.size()));
            EXPECT_TRUE(Get("out") == data);
        }
    }
    // The packer did use references, or the test above proves little.
    EXPECT_LT(PackSzdd(small_alphabet).size(), small_alphabet.size() / 2);
}

TEST_F(LzExpandTest, UnpackedFilesAreCopiedUnchanged) {
    std::string table;
    ASSERT_TRUE(sys::ReadFileToString(sys::Env::Default(),
                                      SamplePath("paradoxdriver-testdata/db/CUSTOMER.PX"), &table)
                    .ok());
    const std::string magic_only = SzddHeaderFor(100).substr(0, 10);  // no whole header
    for (const std::string& data : {std::string(), std::string("SZDD"), magic_only, table}) {
        Put("plain", data);
        EXPECT_EQ(CopyLz("plain", "copy"), static_cast<LONG>(data.size()));
        EXPECT_TRUE(Get("copy") == data);
    }
}

TEST_F(LzExpandTest, DamagedPackedDataFailsWithinItsStatedSize) {
    const std::string data = "The quick brown fox jumps over the lazy dog. The quick brown fox.";
    const std::string body = PackSzddData(data);
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"cut short", SzddHeaderFor(data.size()) + body.substr(0, body.size() / 2)},
        {"states more", SzddHeaderFor(data.size() + 10) + body},
        {"states less", SzddHeaderFor(data.size() - 10) + body},
        {"half a reference", SzddHeaderFor(100) + std::string("\x00\x10", 2)},
        {"no data", SzddHeaderFor(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("bad", c.file);
        EXPECT_EQ(CopyLz("bad", "out"), LZERROR_READ);
        SzddHeader header;
        ASSERT_TRUE(ParseSzddHeader(c.file, &header));
        EXPECT_LE(Get("out").size(), header.expanded_size);
    }
}

TEST_F(LzExpandTest, ReadOfDamagedDataKeepsFailing) {
    Put("cut", SzddHeaderFor(50) + PackSzddData(std::string(20, 'k')));
    const INT handle = LZOpenFileA(dir_.file("cut").c_str(), nullptr, OF_READ);
    ASSERT_GE(handle, 0);
    char buffer[100];
    EXPECT_EQ(LZRead(handle, buffer, sizeof buffer), 20);  // what came before the damage
    EXPECT_EQ(LZRead(handle, buffer, sizeof buffer), LZERROR_READ);
    EXPECT_EQ(LZRead(handle, buffer, sizeof buffer), LZERROR_READ);  // not an end of file
    LZClose(handle);
}

// Random damage: whatever the bytes, no crash and never more than stated.
TEST_F(LzExpandTest, RandomPackedDataNeverOverrunsItsStatedSize) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        const uint32_t stated = random() % 3000;
        std::string body(random() % 600, '\0');
        for (char& c : body) c = static_cast<char>(random() & 0xFF);
        SzddExpander expander(stated);
        std::string out;
        const sys::Status fed = expander.Feed(body, &out);
        EXPECT_LE(out.size(), stated);
        if (fed.ok() && expander.Finish().ok()) {
            EXPECT_EQ(out.size(), stated);
        }
    }
}

TEST_F(LzExpandTest, OpenErrorsAndTheOpenRecord) {
    OFSTRUCT record;
    EXPECT_EQ(LZOpenFileA(dir_.file("missing").c_str(), &record, OF_READ), LZERROR_BADINHANDLE);
    EXPECT_EQ(record.cBytes, sizeof(OFSTRUCT));
    EXPECT_EQ(record.nErrCode, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(LZOpenFileA(dir_.file("x").c_str(), &record, 0x4000), LZERROR_BADVALUE);

    Put("ModeB", SzddHeaderFor(3, 'B') + "abc");
    EXPECT_EQ(LZOpenFileA(dir_.file("modeb").c_str(), &record, OF_READ), LZERROR_UNKNOWNALG);

    Put("Plain.DB", "data");
    const INT handle = LZOpenFileA(dir_.file("PLAIN.db").c_str(), &record, OF_READ);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(record.nErrCode, 0);
    EXPECT_STREQ(record.szPathName, dir_.file("Plain.DB").c_str());
    // A read handle is no destination; closed handles are no handles.
    EXPECT_EQ(LZCopy(handle, handle), LZERROR_BADOUTHANDLE);
    LZClose(handle);
    EXPECT_EQ(LZCopy(handle, handle), LZERROR_BADINHANDLE);
    LZClose(handle);  // twice: harmless
    EXPECT_EQ(LZOpenFileA(nullptr, nullptr, OF_READ), LZERROR_BADINHANDLE);
}

TEST_F(LzExpandTest, ReadGivesUnpackedBytesInPieces) {
    std::string data;
    for (int i = 0; i < 3000; ++i) data += static_cast<char>('a' + i % 7);
    Put("p", PackSzdd(data));
    const INT handle = LZOpenFileA(dir_.file("p").c_str(), nullptr, OF_READ);
    ASSERT_GE(handle, 0);
    std::string back;
    char buffer[97];
    for (;;) {
        const INT n = LZRead(handle, buffer, sizeof buffer);
        ASSERT_GE(n, 0);
        if (n == 0) break;
        back.append(buffer, static_cast<size_t>(n));
    }
    LZClose(handle);
    EXPECT_TRUE(back == data);
}

// Every failure to open, read or write during an LZ copy is reported, and a
// run without a fault gives the exact file. (LZClose cannot report; the open
// record's path is only informative.)
TEST_F(LzExpandTest, FaultLoopReportsEveryFailure) {
    const std::string data(100000, 'q');
    Put("src", PackSzdd(data));
    sys::FaultEnv fault(sys::Env::Default());
    sys::ScopedEnv use_fault(&fault);
    for (sys::FaultOp op :
         {sys::FaultOp::kOpen, sys::FaultOp::kRead, sys::FaultOp::kWrite, sys::FaultOp::kSize}) {
        int k = 1;
        for (;; ++k) {
            ASSERT_LT(k, 50);
            fault.Reset();
            fault.FailNth(op, k);
            const LONG result = CopyLz("src", "dst");
            if (fault.fired() == 0) {
                EXPECT_EQ(result, static_cast<LONG>(data.size()));
                break;
            }
            EXPECT_LT(result, 0) << "fault " << k << " of kind " << static_cast<int>(op);
        }
        EXPECT_GT(k, 1);
    }
    EXPECT_TRUE(Get("dst") == data);
}

}  // namespace
}  // namespace diduriza::win
