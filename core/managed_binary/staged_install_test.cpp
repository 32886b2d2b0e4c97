/*
 * Runs the staged install on real files in a temporary folder, with small shell scripts standing
 * in for the tool. The fixture packs a script into an archive, hashes it through
 * `AssetDownloadFile` and passes both to `install_verified_download`. The tests then look at the
 * executable, the record and the full list of names in the folder, so a forgotten staged file
 * shows up as an extra name. The last two tests cover the name check, the probe text and the
 * download file by themselves.
 */
#include "core/managed_binary/staged_install.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>
#include <set>

#include "core/managed_binary/archive_test_support.hpp"
#include "core/managed_binary/download_file.hpp"
#include "core/managed_binary/status.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

// POSIX leaves this declaration to the program. It has to stay outside the namespace, where it
// would name a different variable.
extern char** environ;

namespace tidewharf::core::managed_binary {
namespace {

namespace tt = tidewharf::testing;

// The scripts print the version line that `read_trivy_version_output` reads, and the different
// numbers tell the new tool from the old one.
const std::string kNewScanner = "#!/bin/sh\necho 'Version: 0.58.1'\n";
const std::string kOldScanner = "#!/bin/sh\necho 'Version: 0.50.0'\n";
const std::string kOldRecord = "{\"version\": \"0.50.0\", \"installed_at\": \"2024-01-01T00:00:00+00:00\"}";

boost::asio::awaitable<void> no_report() { co_return; }

// A set, because directory iteration has no fixed order.
std::set<std::string> folder_names(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class StagedInstallTest : public ::testing::Test {
 protected:
  // Declaration order matters here: `dir_` is built from `root_`, and `target_` from `dir_`.
  tt::TempDir root_;
  std::filesystem::path dir_ = root_.path() / "trivy";
  StagedInstallTarget target_{dir_, "trivy", {"--version"}, read_trivy_version_output};

  void SetUp() override { std::filesystem::create_directories(dir_); }

  // The asset as downloaded, with its computed hash; kept outside the folder.
  std::pair<std::filesystem::path, std::string> asset_with(const std::string& script, const std::string& entry = "trivy") {
    const auto staging = root_.path() / "archive.tar.gz";
    write_test_archive(staging, ArchiveForm::TarGz, {{entry, script}});
    AssetDownloadFile download(root_.path(), "trivy.tar.gz");
    download.write(tt::read_file(staging));
    const std::string hash = download.finish();
    // The download object deletes its file when it goes out of scope, so a copy is what the caller
    // gets. Part of the hash in the name keeps archives with different content apart.
    const auto kept = root_.path() / ("asset-" + hash.substr(0, 8));
    std::filesystem::copy_file(download.path(), kept, std::filesystem::copy_options::overwrite_existing);
    return {kept, hash};
  }

  // `expected` is passed apart from the computed hash in `asset.second`, so a test can make the
  // two disagree.
  InstalledTool install(const std::pair<std::filesystem::path, std::string>& asset, std::string expected) {
    return tt::run_async(install_verified_download(target_, "trivy.tar.gz", asset.first, std::move(expected),
                                                   asset.second, no_report, no_report));
  }

  // The inner blocks close each stream, so the content is written out before the test goes on.
  void plant_old_install() {
    { std::ofstream(dir_ / "trivy", std::ios::binary) << kOldScanner; }
    std::filesystem::permissions(dir_ / "trivy", std::filesystem::perms(0755));
    { std::ofstream(dir_ / "version.json", std::ios::binary) << kOldRecord; }
  }
};

TEST_F(StagedInstallTest, InstallsAProbedExecutableAndItsRecord) {
  const auto asset = asset_with(kNewScanner);
  const auto installed = install(asset, asset.second);
  EXPECT_EQ(installed.version, "0.58.1");
  EXPECT_EQ(installed.binary_path, dir_ / "trivy");
  struct stat st {};
  ASSERT_EQ(::stat(installed.binary_path.c_str(), &st), 0);
  // The mask covers the set-id and sticky bits too, so the mode must be 0755 and nothing more.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(folder_names(dir_), (std::set<std::string>{"trivy", "version.json"}));
  const auto status = read_managed_binary_status(dir_, "trivy");
  EXPECT_TRUE(status.installed);
  EXPECT_EQ(status.version, "0.58.1");
}

// The cases stop the install at different points: at the hash, at the unpack, at the probe's exit
// code and at its output. Each must leave the old bytes and no new name behind.
TEST_F(StagedInstallTest, AFailedUpdateLeavesTheOldPairUntouched) {
  struct Case {
    std::string name;
    std::string script;
    std::string entry;
    bool wrong_hash;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"checksum", kNewScanner, "trivy", true, "checksum_mismatch"},
      {"probe exits 1", "#!/bin/sh\nexit 1\n", "trivy", false, "binary_not_executable"},
      {"no version", "#!/bin/sh\necho hello\n", "trivy", false, "version_parse_failed"},
      {"no entry", kNewScanner, "other", false, "archive_extract_failed"},
  };
  for (const auto& c : cases) {
    // Planted again for each case, so damage done by one cannot carry over into the next.
    plant_old_install();
    const auto asset = asset_with(c.script, c.entry);
    // Only the expected side is changed. The archive itself is good, so the refusal can come only
    // from the comparison.
    const std::string expected = c.wrong_hash ? std::string(64, '0') : asset.second;
    try {
      install(asset, expected);
      ADD_FAILURE() << c.name << ": installed";
    } catch (const ManagedBinaryError& e) {
      EXPECT_EQ(e.kind_code(), c.code) << c.name << ": " << e.what();
    }
    EXPECT_EQ(tt::read_file(dir_ / "trivy"), kOldScanner) << c.name;
    EXPECT_EQ(tt::read_file(dir_ / "version.json"), kOldRecord) << c.name;
    EXPECT_EQ(folder_names(dir_), (std::set<std::string>{"trivy", "version.json"})) << c.name;
  }
}

// Linux refuses to open a running program's file for writing, so an install that wrote over the
// old executable in place would fail here. The rename gives the name to a new file and leaves the
// running one alone.
TEST_F(StagedInstallTest, ReplacesARunningExecutable) {
  std::filesystem::copy_file("/bin/sleep", dir_ / "trivy");
  const std::string program = (dir_ / "trivy").string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  const auto asset = asset_with(kNewScanner);
  std::string version;
  // Caught here so that a failed install still reaches the kill and the wait below, and no child
  // process is left behind.
  try {
    version = install(asset, asset.second).version;
  } catch (const ManagedBinaryError& e) {
    ADD_FAILURE() << e.what();
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(version, "0.58.1");
  EXPECT_EQ(tt::read_file(dir_ / "trivy"), kNewScanner);
}

// Both runs share one io_context and take turns at their awaits, so their steps can interleave.
// Each has its own staged file, and whichever renames last supplies the executable; both come from
// the same asset, so the result is the same.
TEST_F(StagedInstallTest, TwoRunsOnOneFolderLeaveOneExecutable) {
  const auto asset = asset_with(kNewScanner);
  boost::asio::io_context io;
  int done = 0;
  for (int i = 0; i < 2; ++i) {
    boost::asio::co_spawn(
        io, install_verified_download(target_, "trivy.tar.gz", asset.first, asset.second, asset.second, no_report, no_report),
        [&](std::exception_ptr e, const InstalledTool&) {
          EXPECT_FALSE(e);
          ++done;
        });
  }
  io.run();
  // Catches a run that never finished, which the checks inside the handler would miss.
  EXPECT_EQ(done, 2);
  EXPECT_EQ(tt::read_file(dir_ / "trivy"), kNewScanner);
  EXPECT_EQ(folder_names(dir_), (std::set<std::string>{"trivy", "version.json"}));
}

TEST(ManagedBinaryInstallChecks, AssetNamesAndProbeText) {
  // The length in std::string("a\0b", 3) is needed: without it the text would stop at the NUL and
  // become "a", a valid name.
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "trivy_1/../../x_Linux-64bit.tar.gz", "a/b", std::string("a\0b", 3)}) {
    EXPECT_THROW(require_plain_asset_name("aquasecurity/trivy", "v1", bad), ManagedBinaryError) << bad;
  }
  EXPECT_NO_THROW(require_plain_asset_name("o/r", "v1", "trivy_0.58.1_Linux-64bit.tar.gz"));
  // In turn: a dropped "\r", both outputs joined, no leading break when standard output is empty,
  // and an inner empty line that stays.
  const std::vector<std::tuple<std::string, std::string, std::string>> texts = {
      {"Version: 1\r\n", "", "Version: 1"},
      {"a\nb\n", "c\r\n", "a\nb\nc"},
      {"", "only err", "only err"},
      {"a\n\nb", "", "a\n\nb"},
  };
  for (const auto& [out, err, text] : texts) EXPECT_EQ(probe_text(out, err), text);
}

// The expected text is the SHA-256 of "abc", written here as "a" and "bc", so the hash must run
// across writes. `path` is declared outside the block so that the file's removal can be checked
// after the object is gone.
TEST(ManagedBinaryDownloadFile, HashesWhatItWritesAndCleansUp) {
  tt::TempDir dir;
  std::filesystem::path path;
  {
    AssetDownloadFile file(dir.path(), "a.tar.gz");
    path = file.path();
    EXPECT_EQ(path.parent_path(), dir.path());
    file.write("a");
    file.write("bc");
    EXPECT_EQ(file.bytes(), 3u);
    EXPECT_EQ(file.finish(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(tt::read_file(path), "abc");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // No execute bit may be set on a download, whose hash has not been compared yet.
    EXPECT_EQ(st.st_mode & 0111, 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  // A missing folder is an error and is not created.
  EXPECT_THROW(AssetDownloadFile(dir.path() / "missing", "a"), ManagedBinaryError);
}

}  // namespace
}  // namespace tidewharf::core::managed_binary
