// The rollback journal: what a statement changes is put back by a roll-back
// or by the next run's recovery, and kept by a commit.
#include "platform/journal.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "work_dir.hpp"

namespace {

std::string pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 61);
    return s;
}

class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        work_.enter("dorn-journal");
        reset_record(host_state());
        ::setenv("DORN_SYNC", "on", 1);
        write("t.dbf", pattern(3000, 'a'));
        write("tn.ndx", pattern(1024, 'b'));
        write("t.sqd", pattern(700, 'c'));
        write("tq.ndx", pattern(1536, 'd'));
        before_ = files();
    }
    void TearDown() override {
        reset_record(host_state());
        work_.leave();
    }
    static void write(const std::string& name, const std::string& data) {
        std::ofstream(name, std::ios::binary) << data;
    }
    // Every file of the directory with its bytes.
    static std::map<std::string, std::string> files() {
        std::map<std::string, std::string> out;
        DIR* d = ::opendir(".");
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::ifstream in(name, std::ios::binary);
            out[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        ::closedir(d);
        return out;
    }
    // The names of the files that differ from want (or are missing or new).
    static std::vector<std::string> differing(const std::map<std::string, std::string>& want) {
        std::map<std::string, std::string> now = files();
        std::vector<std::string> out;
        for (const auto& [name, data] : now)
            if (!want.count(name) || want.at(name) != data) out.push_back(name);
        for (const auto& [name, data] : want)
            if (!now.count(name)) out.push_back(name);
        return out;
    }
    // A statement's worth of every kind of change: bytes overwritten
    // across blocks, the table extended and then cut below its length, an
    // index rewritten, a new index made, the dictionary deleted and a work
    // file renamed over the other index.
    static void change_everything() {
        journal_arm();
        journal_name_from("t.dbf");
        const int t = file_open("t.dbf", open_read_write);
        ASSERT_GE(t, 0);
        const std::string mid = pattern(900, 'x');
        EXPECT_EQ(file_pwrite(t, mid.data(), mid.size(), 400), 900);
        EXPECT_EQ(file_pwrite(t, mid.data(), mid.size(), 2900), 900);
        EXPECT_EQ(file_truncate(t, 1800), 0);
        EXPECT_EQ(file_pwrite(t, "zz", 2, 1700), 2);
        file_close(t);
        const int n = file_open("tn.ndx", open_read_write);
        EXPECT_EQ(file_pwrite(n, mid.data(), 512, 512), 512);
        file_close(n);
        const int made = file_open("tc.ndx", open_create_new);
        ASSERT_GE(made, 0);
        EXPECT_EQ(file_write(made, mid.data(), mid.size()), 900);
        file_close(made);
        EXPECT_EQ(file_delete("t.sqd"), 0);
        std::string work;
        const int w = file_create_work("&&tq", ".ndx", &work);
        ASSERT_GE(w, 0);
        EXPECT_EQ(file_write(w, "new index", 9), 9);
        file_close(w);
        EXPECT_EQ(file_rename(work, "tq.ndx"), 0);
    }
    // The journal's run dies: its descriptor (and lock) go, nothing undone.
    static void die() {
        ::close(journal_state().fd);
        journal_state() = JournalState{};
    }
    WorkDir work_;
    std::map<std::string, std::string> before_;
};

TEST_F(JournalTest, RollBackPutsEveryFileBack) {
    change_everything();
    ASSERT_FALSE(differing(before_).empty());
    journal_roll_back();
    EXPECT_EQ(differing(before_), std::vector<std::string>{});
}

TEST_F(JournalTest, CommitKeepsTheChangesAndLeavesNoJournal) {
    change_everything();
    std::map<std::string, std::string> changed = files();
    ASSERT_TRUE(changed.count("t.dj"));
    EXPECT_EQ(journal_commit(nullptr), 0);
    std::map<std::string, std::string> now = files();
    for (auto& [name, data] : changed) {
        if (name.find(".dj") != std::string::npos) {
            EXPECT_FALSE(now.count(name)) << name;
        }
    }
    EXPECT_EQ(now.count("t.sqd"), 0u);
    EXPECT_EQ(now["tq.ndx"], "new index");
    EXPECT_EQ(now["t.dbf"].size(), 1800u);
    EXPECT_EQ(now.size(), 4u);  // t.dbf, tn.ndx, tc.ndx, tq.ndx
}

TEST_F(JournalTest, TheNextRunUndoesAJournalLeftByARunThatDied) {
    change_everything();
    die();
    EXPECT_EQ(journal_recover_beside("T.DBF"), 1);
    EXPECT_EQ(differing(before_), std::vector<std::string>{});
    ASSERT_EQ(journal_state().recovered.size(), 1u);
    EXPECT_EQ(journal_state().recovered[0], "t");
    // Nothing is left to undo.
    EXPECT_EQ(journal_recover_beside("t.dbf"), 0);
}

TEST_F(JournalTest, ATornEntryAtTheEndIsNotApplied) {
    journal_arm();
    journal_name_from("t.dbf");
    const int t = file_open("t.dbf", open_read_write);
    EXPECT_EQ(file_pwrite(t, "XY", 2, 10), 2);
    file_close(t);
    die();
    // The start of an entry that would have put other bytes at 0, cut off
    // before its check: a run dies while writing it.
    std::ofstream(work_.path() + "/t.dj", std::ios::binary | std::ios::app) << std::string(
        "\x20\x00\x00\x00"
        "D\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00QQQQ",
        21);
    EXPECT_EQ(journal_recover_beside("t.dbf"), 1);
    EXPECT_EQ(differing(before_), std::vector<std::string>{});
}

TEST_F(JournalTest, AJournalWithoutItsWholeHeaderChangedNothingAndIsRemoved) {
    write("t.dj", "DORNJ");
    EXPECT_EQ(journal_recover_beside("t.dbf"), 1);
    before_.erase("t.dj");
    EXPECT_EQ(differing(before_), std::vector<std::string>{});
    EXPECT_TRUE(journal_state().recovered.empty());
}

TEST_F(JournalTest, AJournalItsRunStillHoldsIsLeftAlone) {
    journal_arm();
    journal_name_from("t.dbf");
    const int t = file_open("t.dbf", open_read_write);
    EXPECT_EQ(file_pwrite(t, "XY", 2, 10), 2);
    // Another holder of the directory finds it locked.
    EXPECT_EQ(journal_recover(journal_state().path), 0);
    EXPECT_TRUE(files().count("t.dj"));
    file_close(t);
    journal_roll_back();
    EXPECT_EQ(differing(before_), std::vector<std::string>{});
}

TEST_F(JournalTest, AFailedSyncRefusesTheWriteItWasFor) {
    file_fail_from_text("sync:1");
    journal_arm();
    journal_name_from("t.dbf");
    const int t = file_open("t.dbf", open_read_write);
    EXPECT_EQ(file_pwrite(t, "XY", 2, 10), -1);
    EXPECT_EQ(file_faults_fired(), 1);
    EXPECT_TRUE(journal_failure_seen());
    // Once the journal cannot be trusted nothing more is let through.
    EXPECT_EQ(file_pwrite(t, "XY", 2, 2000), -1);
    file_close(t);
    EXPECT_EQ(journal_commit(nullptr), -1);
    journal_roll_back();
    EXPECT_EQ(differing(before_), std::vector<std::string>{});
}

TEST_F(JournalTest, SavedBlocksNeedNoSyncWhenTheyAreWritten) {
    journal_arm();
    journal_name_from("t.dbf");
    const int t = file_open("t.dbf", open_read_write);
    EXPECT_EQ(journal_save(t, 0, 3000), 0);
    EXPECT_EQ(journal_sync(), 0);
    // Any further sync before the commit fails: none comes.
    file_fail_from_text("sync:1");
    for (int offset = 0; offset < 3000; offset += 100) EXPECT_EQ(file_pwrite(t, "W", 1, offset), 1);
    EXPECT_EQ(file_faults_fired(), 0);
    file_close(t);
    file_fail_nth(file_op_sync, 0);
    journal_roll_back();
    EXPECT_EQ(differing(before_), std::vector<std::string>{});
}

// Bytes a caller has just read are taken as the original ones of the whole
// blocks they cover that nothing wrote yet; partial blocks, and blocks
// already written, are saved by the journal itself.
TEST_F(JournalTest, OfferedBytesStandForTheBlocksNotWrittenYet) {
    journal_arm();
    journal_name_from("t.dbf");
    const int t = file_open("t.dbf", open_read_write);
    ASSERT_GE(t, 0);
    std::string block(512, '\0');
    auto offer = [&](int64_t offset, const std::string& bytes) {
        journal_offer(t, offset, reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size());
    };
    // Block 1 offered as read (the first and the last block are saved
    // when the file is opened).
    ASSERT_EQ(file_pread(t, block.data(), 512, 512), 512);
    offer(512, block);
    // Only part of block 2 offered (what the journal keeps must be whole):
    // a write there is saved from the file.
    offer(1100, std::string(300, '?'));
    // Block 3 written first: offering its new bytes afterwards changes
    // nothing, its original is saved already.
    EXPECT_EQ(file_pwrite(t, "WW", 2, 1600), 2);
    ASSERT_EQ(file_pread(t, block.data(), 512, 1536), 512);
    offer(1536, block);
    // Block 4 offered with bytes the file does not hold: the journal takes
    // the caller's word, so the undo shows them.
    const std::string claimed(512, '#');
    offer(2048, claimed);
    for (int64_t at : {600, 1200, 1700, 2100}) EXPECT_EQ(file_pwrite(t, "ZZ", 2, at), 2);
    file_close(t);
    die();
    EXPECT_EQ(journal_recover_beside("t.dbf"), 1);
    std::map<std::string, std::string> want = before_;
    want["t.dbf"].replace(2048, 512, claimed);
    EXPECT_EQ(differing(want), std::vector<std::string>{});
}

TEST_F(JournalTest, TidyingBesideATableFindsAJournalInAnyCaseAndOnlyThenKeepsTheBackups) {
    write("T.DJ1", "kept");
    write("t.dj2", "kept");
    write("T.DJ", "DORNJNL1");
    journal_arm();
    EXPECT_TRUE(journal_tidy_beside("t.dbf"));
    EXPECT_TRUE(files().count("T.DJ1"));
    EXPECT_EQ(journal_recover_beside("t.dbf"), 1);
    // The journal is gone: a committed run's leftovers, in any case, go.
    EXPECT_FALSE(journal_tidy_beside("t.dbf"));
    EXPECT_EQ(differing(before_), std::vector<std::string>{});
    journal_roll_back();
}

}  // namespace
