/*
 * Runs pack_bundle against real files in a temporary folder: good packs, refused and allowed
 * overwrites, links, bad input and failing moves. The fixture stages two files; a test packs them
 * to bundle.zip, then reads the archive back or checks the BundleError that came out. Failing
 * moves and a competing writer are injected through the last parameter, with lambdas that stand in
 * front of move_no_replace. Tests also scan the folder for stray temporary and backup files, since
 * tidying up is expected after success and after failure.
 */
#include "gui/services/diagnostic/packer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "gui/services/diagnostic/bundle_error.hpp"
#include "gui/services/diagnostic/zip_test_support.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::services::diagnostic {
namespace {

namespace fs = std::filesystem;
using test_support::read_zip;

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Matches on the name alone and does not descend into subfolders, so a test that packs into
// another folder has to scan that one separately.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(".part") != std::string::npos || name.find(".bak.") != std::string::npos) out.push_back(name);
  }
  return out;
}

class PackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "stage" / "web");
    write(dir / "stage" / "manifest.json", "{}");
    write(dir / "stage" / "web" / "logs.txt", std::string(200000, 'x') + "line\n");
    // The sizes are the byte counts of what was just written: 2 for "{}", and 200000 + 5 for the
    // run of x followed by "line\n".
    files = {{"manifest.json", dir / "stage" / "manifest.json", 2},
             {"web/logs.txt", dir / "stage" / "web" / "logs.txt", 200005}};
  }
  testing::TempDir dir{"tw-packer"};
  std::vector<StagedFile> files;
  fs::path dest() const { return dir / "bundle.zip"; }
};

TEST_F(PackerTest, WritesEntriesInOrderAsDeflatedRegularFilesWithOneUtcTime) {
  const std::time_t before = std::time(nullptr);
  pack_bundle(files, dest(), false);
  const std::time_t after = std::time(nullptr);
  auto entries = read_zip(dest());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "manifest.json");
  EXPECT_EQ(entries[0].content, "{}");
  EXPECT_EQ(entries[1].name, "web/logs.txt");
  EXPECT_EQ(entries[1].content.size(), 200005u);
  for (const auto& e : entries) {
    // 0100644 is the regular-file type bit together with permissions rw-r--r--.
    EXPECT_EQ(e.mode, 0100644u) << e.name;
    EXPECT_EQ(e.mtime, entries[0].mtime);
    // DOS times are read back as local time; they hold the UTC fields.
    std::tm local{};
    ::localtime_r(&e.mtime, &local);
    // Example: a pack at 12:00 UTC stores 12:00. Read in a zone two hours ahead, that becomes the
    // instant 10:00 UTC, and adding the offset of 7200 seconds gives 12:00 UTC again.
    const std::time_t utc_reading = e.mtime + local.tm_gmtoff;
    // DOS times count in steps of two seconds, so the stored time can differ from the clock by
    // that much.
    EXPECT_GE(utc_reading, before - 2);
    EXPECT_LE(utc_reading, after + 2);
  }
  EXPECT_TRUE(test_support::unzip_tests_good(dest()));
  const std::string verbose = "zipinfo -v '" + dest().string() + "' | grep -c 'compression method:.*deflated'";
  FILE* pipe = ::popen(verbose.c_str(), "r");
  char count[16] = {};
  ASSERT_NE(std::fgets(count, sizeof count, pipe), nullptr);
  ::pclose(pipe);
  // grep -c prints the number of matching lines and a newline; one match for each of the two
  // entries shows that both are deflated, the 2-byte one included.
  EXPECT_EQ(std::string(count), "2\n");
  EXPECT_TRUE(leftovers(dir.path()).empty());
  struct stat st {};
  ASSERT_EQ(::stat(dest().c_str(), &st), 0);
  // A bundle that replaces nothing is open to its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PackerTest, ExistingDestinationIsRefusedOrReplacedAsAllowed) {
  write(dest(), "old bundle");
  // Stands for what an interrupted earlier run would leave; it must neither block the pack nor
  // survive it.
  write(dir / "bundle.zip.part", "stale");
  try {
    pack_bundle(files, dest(), false);
    FAIL() << "packed over an existing file";
  } catch (const BundleError& e) {
    EXPECT_EQ(e.kind(), BundleError::Kind::DestinationExists);
    EXPECT_EQ(std::string(e.what()), "destination already exists: " + dest().string());
  }
  EXPECT_EQ(testing::read_file(dest()), "old bundle");
  EXPECT_TRUE(leftovers(dir.path()).empty()) << "the stale .part is removed even when refused";

  pack_bundle(files, dest(), true);
  EXPECT_EQ(read_zip(dest()).size(), 2u);
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST_F(PackerTest, OverwritingThroughALinkKeepsTheLinkAndTheFilesBits) {
  fs::create_directory(dir / "kept");
  write(dir / "kept" / "real.zip", "old bundle");
  // 0640 differs from the 0600 of a new bundle, so the check below can tell kept bits from fresh
  // ones.
  fs::permissions(dir / "kept" / "real.zip", fs::perms(0640));
  fs::create_symlink("kept/real.zip", dest());
  pack_bundle(files, dest(), true);
  EXPECT_TRUE(fs::is_symlink(dest()));
  EXPECT_EQ(read_zip(dir / "kept" / "real.zip").size(), 2u);
  EXPECT_EQ(fs::status(dir / "kept" / "real.zip").permissions(), fs::perms(0640));
  EXPECT_TRUE(leftovers(dir.path()).empty());
  // Both folders are scanned because the link and the file it names live in different ones, and
  // neither may keep a temporary file.
  EXPECT_TRUE(leftovers(dir / "kept").empty());

  // A link into a missing folder fails as writing through it would.
  fs::remove(dest());
  fs::create_symlink("missing/real.zip", dest());
  try {
    pack_bundle(files, dest(), true);
    FAIL() << "packed into a missing folder";
  } catch (const BundleError& e) {
    EXPECT_EQ(std::string(e.what()), "pack zip failed: No such file or directory");
  }
  EXPECT_TRUE(fs::is_symlink(dest()));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(PackerTest, ALinkAtTheTemporaryNameIsNeverFollowed) {
  write(dir / "victim", "untouched");
  // If the temporary file were opened through this link, the archive bytes would land in "victim".
  fs::create_symlink(dir / "victim", dir / "bundle.zip.part");
  pack_bundle(files, dest(), false);
  EXPECT_EQ(testing::read_file(dir / "victim"), "untouched");
  EXPECT_EQ(read_zip(dest()).size(), 2u);
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST_F(PackerTest, FailuresLeaveTheDestinationUntouchedAndNoTemporaryFile) {
  struct Case {
    const char* what;
    std::function<void(std::vector<StagedFile>&)> change;
    std::string reason;
  };
  const fs::path sparse = dir / "stage" / "huge.bin";
  // Each case appends one bad entry to the two good ones: a repeated name, a source that does not
  // exist, or a source that is too large.
  const std::vector<Case> cases = {
      {"duplicate", [](auto& f) { f.push_back(f[0]); }, "pack zip failed: invalid Zip archive: Duplicate filename"},
      {"vanished", [&](auto& f) { f.push_back({"gone.txt", dir / "stage" / "gone.txt", 1}); },
       "pack zip failed: No such file or directory"},
      {"over 4 GiB",
       [&](auto& f) {
         {
           std::ofstream out(sparse, std::ios::binary);
         }
         // Setting the length avoids writing the data out. 4294967296 is 2^32, one more than a
         // 32-bit size field can hold.
         fs::resize_file(sparse, 4294967296ull);
         f.push_back({"huge.bin", sparse, 4294967296ull});
       },
       "pack zip failed: Large file option has not been set"},
  };
  for (const auto& c : cases) {
    std::vector<StagedFile> list = files;
    c.change(list);
    // Overwrite is allowed in both rounds, so an existing destination cannot turn the expected
    // PackZipFailed into DestinationExists.
    for (bool existing : {false, true}) {
      if (existing) write(dest(), "kept");
      try {
        pack_bundle(list, dest(), true);
        ADD_FAILURE() << c.what << " packed";
      } catch (const BundleError& e) {
        EXPECT_EQ(e.kind(), BundleError::Kind::PackZipFailed) << c.what;
        EXPECT_EQ(std::string(e.what()), c.reason) << c.what;
      }
      EXPECT_EQ(fs::exists(dest()), existing) << c.what;
      if (existing) EXPECT_EQ(testing::read_file(dest()), "kept") << c.what;
      EXPECT_TRUE(leftovers(dir.path()).empty()) << c.what;
      // Clears "kept" before the next case, whose first round expects no destination.
      fs::remove(dest());
    }
  }
  fs::remove(sparse);
}

TEST_F(PackerTest, SwapFailuresRestoreTheOldFileOrNameItsBackup) {
  write(dest(), "old");
  // The new archive cannot be moved in; the backup goes back.
  MoveNoReplace refuse_part = [](const fs::path& from, const fs::path& to) {
    // Only the move of the new archive fails. Moving the old file to its backup name and back
    // still goes through the real function.
    if (from.string().ends_with(".part")) return EACCES;
    return move_no_replace(from, to);
  };
  try {
    pack_bundle(files, dest(), true, refuse_part);
    FAIL() << "swapped";
  } catch (const BundleError& e) {
    EXPECT_EQ(std::string(e.what()), "pack zip failed: Permission denied");
  }
  EXPECT_EQ(testing::read_file(dest()), "old");
  EXPECT_TRUE(leftovers(dir.path()).empty());

  // Neither the move nor the restore works: the old file survives under
  // the backup name the message gives.
  MoveNoReplace only_backup = [](const fs::path& from, const fs::path& to) {
    // Lets the old file move away to its backup and fails whatever follows, so both the swap and
    // the restore end in EIO.
    if (to.string().find(".bak.") != std::string::npos) return move_no_replace(from, to);
    return EIO;
  };
  std::string message;
  try {
    pack_bundle(files, dest(), true, only_backup);
    FAIL() << "swapped";
  } catch (const BundleError& e) {
    message = e.what();
  }
  // rfind with position 0 tests for a prefix. The rest of the message is left open because the
  // backup name has an ending the test cannot know.
  EXPECT_EQ(message.rfind("pack zip failed: failed to replace " + dest().string() + ": Input/output error; "
                          "failed to restore backup " + dest().string() + ".bak.", 0),
            0u)
      << message;
  EXPECT_FALSE(fs::exists(dest()));
  const std::vector<std::string> left = leftovers(dir.path());
  ASSERT_EQ(left.size(), 1u);
  // Checks only the length of the ending, 36 characters after ".bak.".
  EXPECT_EQ(left[0].size(), std::string("bundle.zip.bak.").size() + 36);
  EXPECT_EQ(testing::read_file(dir / left[0]), "old");
}

TEST_F(PackerTest, AFileAppearingBeforeTheMoveIsNeverReplacedWithoutLeave) {
  // Something takes the destination's name between the check and the move.
  MoveNoReplace racing = [&](const fs::path& from, const fs::path& to) {
    // Writes the rival file just before the real move, after pack_bundle has seen a free name. The
    // move then reports EEXIST, which must surface as DestinationExists.
    if (to == dest() && !fs::exists(dest())) write(dest(), "theirs");
    return move_no_replace(from, to);
  };
  try {
    pack_bundle(files, dest(), false, racing);
    FAIL() << "replaced a file that appeared";
  } catch (const BundleError& e) {
    EXPECT_EQ(e.kind(), BundleError::Kind::DestinationExists);
  }
  EXPECT_EQ(testing::read_file(dest()), "theirs");
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

// An empty list is valid input: the result is a readable archive with no entries, not an error.
TEST_F(PackerTest, NoEntriesGiveAValidEmptyArchive) {
  pack_bundle({}, dest(), false);
  EXPECT_TRUE(read_zip(dest()).empty());
}

}  // namespace
}  // namespace tidewharf::gui::services::diagnostic
