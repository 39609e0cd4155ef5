// The rollback journal's records: read back as written, and a journal cut
// short or damaged anywhere ends at the last whole record before the damage
// (those after it were never acted on), never yielding bytes it did not save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paradox/family/rollback_journal.h"

namespace diduriza::px {
namespace {

// Builds rollback journals in memory, decodes them and compares the outcome with what went in, for
// intact, cut, altered and foreign input. A journal is a string begun by RollbackJournalStart and
// extended by AppendRollbackRecords. DecodeRollbackJournal returns true even when it stops early,
// so the tests must look at the files it hands back. The sample covers a file with two regions, a
// created file with none and a file with one, four records in all.
std::vector<SavedFile> Sample() {
    SavedFile db{"PEOPLE.DB", false, 6144, {{0, std::string(2048, 'h')}, {4096, "block"}}};
    SavedFile px{"PEOPLE.PX", true, 0, {}};
    SavedFile mb{"PEOPLE.MB", false, 8192, {{4096, std::string(4096, 'm')}}};
    return {db, px, mb};
}

// Order counts for both files and regions. The region counts are compared first, which keeps the
// inner loop's index within both lists.
bool Same(const std::vector<SavedFile>& a, const std::vector<SavedFile>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].created != b[i].created ||
            a[i].old_size != b[i].old_size || a[i].regions.size() != b[i].regions.size())
            return false;
        for (size_t k = 0; k < a[i].regions.size(); ++k) {
            if (a[i].regions[k].offset != b[i].regions[k].offset ||
                a[i].regions[k].bytes != b[i].regions[k].bytes)
                return false;
        }
    }
    return true;
}

TEST(RollbackJournalFormat, ReadsBackWhatWasWritten) {
    std::string bytes = RollbackJournalStart();
    AppendRollbackRecords(Sample(), &bytes);
    std::vector<SavedFile> files;
    ASSERT_TRUE(DecodeRollbackJournal(bytes, &files));
    // The two records of PEOPLE.DB must come back as one file with two regions, since Same expects
    // three files.
    EXPECT_TRUE(Same(files, Sample()));
}

TEST(RollbackJournalFormat, DamageEndsTheJournalAtTheLastWholeRecord) {
    std::string whole = RollbackJournalStart();
    const std::vector<SavedFile> sample = Sample();
    // One record per region (and one for the created file), in order.
    std::vector<size_t> ends;
    for (const SavedFile& f : sample) {
        // The minimum of one gives the created file, which has no regions, its own record.
        for (size_t r = 0; r < std::max<size_t>(f.regions.size(), 1); ++r) {
            SavedFile one = f;
            one.regions.clear();
            if (!f.regions.empty()) one.regions.push_back(f.regions[r]);
            AppendRollbackRecords({one}, &whole);
            // Appending one record at a time makes the journal's size after each step that
            // record's end offset.
            ends.push_back(whole.size());
        }
    }
    // Records kept when the journal is damaged at byte `at`: those ending before it.
    const auto kept = [&](size_t at) {
        // An end offset is one past the record's last byte, so a record ending exactly at `at` is
        // untouched: a cut at ends[1] keeps two.
        size_t n = 0;
        while (n < ends.size() && ends[n] <= at) ++n;
        return n;
    };
    // Counts a file without regions as one, as the writing loop does, so the result compares
    // directly with kept.
    const auto regions = [](const std::vector<SavedFile>& files) {
        size_t n = 0;
        for (const SavedFile& f : files) n += std::max<size_t>(f.regions.size(), 1);
        return n;
    };
    struct Case {
        const char* name;
        size_t at;
        bool cut;  // cut there, else one byte flipped there
    };
    // Offsets 20 and 500 both fall in the first record, whose block alone is 2048 bytes, so
    // nothing is kept; ends[2] - 1 keeps two records and ends[3] - 9 keeps three.
    const Case cases[] = {
        {"cut inside the first record", 20, true},
        {"cut inside a block's bytes", ends[0] + 100, true},
        {"cut at a record's end", ends[1], true},
        {"flipped in a header's bytes", 500, false},
        {"flipped in a record's hash", ends[2] - 1, false},
        {"flipped in the last record", ends[3] - 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = whole;
        if (c.cut) {
            bytes.resize(c.at);
        } else {
            // The XOR inverts one bit, so the byte is sure to change whatever it held.
            bytes[c.at] = static_cast<char>(bytes[c.at] ^ 0x20);
        }
        std::vector<SavedFile> files;
        ASSERT_TRUE(DecodeRollbackJournal(bytes, &files));
        EXPECT_EQ(regions(files), kept(c.at));
        for (const SavedFile& f : files) {
            for (const SavedRegion& r : f.regions) {
                // A recovered block must be one of the sample's, whole; a shortened or altered one
                // matches none.
                EXPECT_TRUE(r.bytes == std::string(2048, 'h') || r.bytes == "block" ||
                            r.bytes == std::string(4096, 'm'));
            }
        }
    }
    std::vector<SavedFile> files;
    // Only the first eight bytes are replaced and the records stay intact, so the refusal comes
    // from the magic.
    EXPECT_FALSE(DecodeRollbackJournal("DZRBJNL9" + whole.substr(8), &files)) << "foreign magic";
}

TEST(RollbackJournalFormat, ANameLeadingOutOfTheDirectoryEndsTheJournal) {
    std::string bytes = RollbackJournalStart();
    AppendRollbackRecords({{"PEOPLE.DB", false, 10, {{0, "x"}}}}, &bytes);
    // The encoder accepts this name; it is the decoder that stops at it, still returning true with
    // the record before it.
    AppendRollbackRecords({{"../OTHER.DB", false, 10, {{0, "y"}}}}, &bytes);
    std::vector<SavedFile> files;
    ASSERT_TRUE(DecodeRollbackJournal(bytes, &files));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "PEOPLE.DB");
}

}  // namespace
}  // namespace diduriza::px
