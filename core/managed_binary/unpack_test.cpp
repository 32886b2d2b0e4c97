/*
 * Runs the unpacking functions on small archives written into a temporary folder and compares the
 * resulting file or the thrown error. Members of one archive carry different contents, so the text
 * found at the destination tells which entry was chosen. The failure cases also check that no
 * destination file was created, which holds because extract_entry opens it after finding the
 * entry.
 */
#include "core/managed_binary/unpack.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/managed_binary/archive_test_support.hpp"
#include "core/managed_binary/error.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::managed_binary {
namespace {

// Gives each test its own temporary folder, so the destination does not exist when a test starts.
class UnpackTest : public ::testing::Test {
 protected:
  // Must stay the first member: the initialisers of the two paths below call dir_.path(), and
  // members are initialised in order of declaration.
  tidewharf::testing::TempDir dir_;
  // The name has no ending, so the choice of format can come from the asset name argument alone.
  std::filesystem::path archive_ = dir_.path() / "asset";
  std::filesystem::path dest_ = dir_.path() / "out";
};

TEST_F(UnpackTest, ChoosesByTheAssetNamesEnding) {
  // The nested member stands before the top-level one. A whole-path match passes over "sub/trivy"
  // and reads "tar entry"; a last-component match stops at it and reads "nested".
  const std::vector<ArchiveMember> members = {
      {"README.md", "docs"}, {"sub/trivy", "nested"}, {"trivy", "tar entry"}};
  struct Case {
    std::string asset_name;
    ArchiveForm form;
    std::string unpacked;
  };
  const std::vector<Case> cases = {
      {"trivy_0.58.1_Linux-64bit.tar.gz", ArchiveForm::TarGz, "tar entry"},
      {"trivy.tgz", ArchiveForm::TarGz, "tar entry"},
      // A zip entry is found by its last component; the first one wins.
      {"trivy_0.58.1_windows-64bit.zip", ArchiveForm::Zip, "nested"},
  };
  for (const auto& c : cases) {
    write_test_archive(archive_, c.form, members);
    // The destination is not removed between rounds, so from the second on this also checks that
    // old content is replaced.
    unpack_tool_asset(c.asset_name, archive_, "trivy", dest_);
    EXPECT_EQ(tidewharf::testing::read_file(dest_), c.unpacked) << c.asset_name;
  }
  // Other endings, capitals and names too short for one are the executable itself.
  for (const std::string name : {"trivy.TAR.GZ", "trivy.ZIP", "t", "cloudflared-linux-amd64"}) {
    { std::ofstream(archive_, std::ios::binary | std::ios::trunc) << "plain " << name; }
    // The stream above was closed with its block, so its bytes are in the file by now. The entry
    // name plays no part in a plain copy.
    unpack_tool_asset(name, archive_, "trivy", dest_);
    EXPECT_EQ(tidewharf::testing::read_file(dest_), "plain " + name);
  }
}

TEST_F(UnpackTest, OnlyARegularFileOfTheExactNameCounts) {
  struct Case {
    ArchiveForm form;
    std::vector<ArchiveMember> members;
  };
  // The tar rows fail by case, by a longer path, by type or for want of members. In the second zip
  // row "bin/trivy" would match by its last component, so its being a link is what rules it out.
  const std::vector<Case> cases = {
      {ArchiveForm::TarGz, {{"Trivy", "x"}, {"./trivy", "x"}, {"bin/trivy", "x"}}},
      {ArchiveForm::TarGz, {{"trivy", "", ArchiveMember::Type::Directory}}},
      {ArchiveForm::TarGz, {{"trivy", "/bin/sh", ArchiveMember::Type::Symlink}}},
      {ArchiveForm::Zip, {{"TRIVY", "x"}, {"trivy.exe", "x"}}},
      {ArchiveForm::Zip, {{"bin/trivy", "/bin/sh", ArchiveMember::Type::Symlink}}},
      {ArchiveForm::TarGz, {}},
  };
  for (const auto& c : cases) {
    write_test_archive(archive_, c.form, c.members);
    try {
      unpack_tool_asset(c.form == ArchiveForm::Zip ? "a.zip" : "a.tar.gz", archive_, "trivy", dest_);
      ADD_FAILURE() << "unpacked an entry that does not count";
    } catch (const ManagedBinaryError& e) {
      ASSERT_NE(e.get_if<ArchiveExtractFailed>(), nullptr) << e.what();
      EXPECT_EQ(e.message(), "failed to extract archive " + archive_.string() + ": entry trivy not found in archive");
    }
    // Checked in each round, as a file left by one case would otherwise hide behind the next.
    EXPECT_FALSE(std::filesystem::exists(dest_));
  }
}

TEST_F(UnpackTest, ATarEntryFoundByItsLastComponent) {
  // Walking in order, "helm.sig" and "Helm" fail the name test and "other/helm" is a link, so
  // "linux-amd64/helm" is taken before the plain "helm" is reached.
  write_test_archive(archive_, ArchiveForm::TarGz,
                     {{"linux-amd64", "", ArchiveMember::Type::Directory},
                      {"linux-amd64/helm.sig", "signature"},
                      {"linux-amd64/Helm", "capitals"},
                      {"other/helm", "link", ArchiveMember::Type::Symlink},
                      {"linux-amd64/helm", "first"},
                      {"helm", "second"}});
  extract_tar_gz_entry_named(archive_, "helm", dest_);
  EXPECT_EQ(tidewharf::testing::read_file(dest_), "first");
  // Clears the result of the successful call, so the last check speaks for the failed one.
  std::filesystem::remove(dest_);
  try {
    extract_tar_gz_entry_named(archive_, "kubectl", dest_);
    ADD_FAILURE();
  } catch (const ManagedBinaryError& e) {
    ASSERT_NE(e.get_if<ArchiveExtractFailed>(), nullptr);
    EXPECT_EQ(e.get_if<ArchiveExtractFailed>()->text, entry_not_found_text("kubectl"));
  }
  EXPECT_FALSE(std::filesystem::exists(dest_));
}

TEST_F(UnpackTest, UnreadableArchivesAndFileErrors) {
  { std::ofstream(archive_, std::ios::binary) << "not an archive at all"; }
  // The file itself opens, so the failure comes from the archive reader and must not be reported
  // as a file error.
  for (const std::string name : {"a.tar.gz", "a.zip"}) {
    try {
      unpack_tool_asset(name, archive_, "trivy", dest_);
      ADD_FAILURE() << name;
    } catch (const ManagedBinaryError& e) {
      EXPECT_EQ(e.kind_code(), "archive_extract_failed") << e.what();
    }
  }
  // The entry passes the name and type tests and is then refused, with a text that differs from
  // the one for a missing entry.
  write_test_archive(archive_, ArchiveForm::EncryptedZip, {{"trivy", "secret content"}});
  try {
    unpack_tool_asset("a.zip", archive_, "trivy", dest_);
    ADD_FAILURE() << "read an encrypted entry";
  } catch (const ManagedBinaryError& e) {
    EXPECT_EQ(e.message(), "failed to extract archive " + archive_.string() + ": entry trivy is encrypted");
  }
  EXPECT_FALSE(std::filesystem::exists(dest_));
  const auto missing = dir_.path() / "missing";
  // The first two names fail when the archive is opened and "plain" fails in copy_file, yet
  // callers see the same kind.
  for (const std::string name : {"a.tar.gz", "a.zip", "plain"}) {
    try {
      unpack_tool_asset(name, missing, "trivy", dest_);
      ADD_FAILURE() << name;
    } catch (const ManagedBinaryError& e) {
      EXPECT_EQ(e.kind_code(), "io_error") << e.what();
    }
  }
  write_test_archive(archive_, ArchiveForm::TarGz, {{"trivy", "x"}});
  try {
    // The archive is good and the entry is found; it is opening the output in a folder that does
    // not exist that fails.
    unpack_tool_asset("a.tar.gz", archive_, "trivy", dir_.path() / "no-folder" / "out");
    ADD_FAILURE() << "wrote into a missing folder";
  } catch (const ManagedBinaryError& e) {
    EXPECT_EQ(e.kind_code(), "io_error") << e.what();
  }
}

}  // namespace
}  // namespace tidewharf::core::managed_binary
