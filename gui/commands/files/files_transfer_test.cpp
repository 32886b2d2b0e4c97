#include "gui/commands/files/files_transfer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "core/error/command_error.hpp"
#include "gui/commands/files/files_archive.hpp"
#include "gui/commands/invocation_test_support.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands::files_transfer_test {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;

void put_local_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A hand-made archive: (name, kind, content or link target).
struct CraftedEntry {
  std::string name;
  char kind;  // 'f' file, 'l' symbolic link, 'h' hard link
  std::string text;
};
std::string crafted_archive(const std::vector<CraftedEntry>& entries) {
  std::string out;
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](struct archive*, void* o, const void* b, std::size_t n) -> la_ssize_t {
        static_cast<std::string*>(o)->append(static_cast<const char*>(b), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, 0644);
    if (e.kind == 'f') {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.text.size()));
    } else if (e.kind == 'l') {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.text.c_str());
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, e.text.c_str());
    }
    archive_write_header(a, entry);
    if (e.kind == 'f') archive_write_data(a, e.text.data(), e.text.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

TEST(ContainerFileTransfer, ExtractionKeepsEveryEntryInsideTheDestination) {
  testing::TempDir dir("tw-extract");
  const fs::path dest = dir / "dest";
  const fs::path outside = dir / "outside";
  fs::create_directories(dest / "deep");
  fs::create_directories(outside);
  put_local_file(outside / "victim", "untouched");

  extract_tar_under(crafted_archive({{"../escape.txt", 'f', "x"},
                                     {"deep/../../escape2.txt", 'f', "x"},
                                     {"/abs.txt", 'f', "root dropped"},
                                     {"hl", 'h', "../outside/victim"},
                                     {"ok/inner.txt", 'f', "inner"}}),
                    dest);
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
  EXPECT_FALSE(fs::exists(dir / "escape2.txt"));
  EXPECT_FALSE(fs::exists(dest / "hl"));
  EXPECT_EQ(testing::read_file(dest / "abs.txt"), "root dropped");
  EXPECT_EQ(testing::read_file(dest / "ok/inner.txt"), "inner");

  // A link of the archive to a folder outside is left out, so an entry
  // below it lands inside; one the user keeps in the destination is never
  // written through.
  extract_tar_under(crafted_archive({{"out", 'l', outside.string()}, {"out/victim", 'f', "inside"}}), dest);
  EXPECT_FALSE(fs::is_symlink(dest / "out"));
  EXPECT_EQ(testing::read_file(dest / "out/victim"), "inside");
  fs::create_symlink(outside, dest / "mine");
  try {
    extract_tar_under(crafted_archive({{"mine/victim", 'f', "overwritten"}}), dest);
    ADD_FAILURE() << "a write through a link was let through";
  } catch (const core::error::CommandError& e) {
    EXPECT_EQ(e.kind(), core::error::CommandError::Kind::IoError);
  }
  EXPECT_EQ(testing::read_file(outside / "victim"), "untouched");
  EXPECT_EQ(fs::directory_iterator(outside)->path().filename(), "victim");
}

TEST(ContainerFileTransfer, LinksThatLeadOutOfTheDestinationAreLeftOut) {
  struct Case {
    const char* what;
    std::vector<CraftedEntry> entries;
    std::vector<std::pair<std::string, std::string>> kept;  // link and its target
    std::vector<std::string> left_out;
  };
  const Case cases[] = {
      {"absolute", {{"d/abs", 'l', "/root/.ssh"}, {"d/abs-in", 'l', "/d/sub"}}, {}, {"d/abs", "d/abs-in"}},
      {"up and out", {{"d/up", 'l', "../.."}, {"d/dotted", 'l', "sub/../../../x"}}, {}, {"d/up", "d/dotted"}},
      {"inside", {{"d/sub/f", 'f', "x"}, {"d/in", 'l', "sub"}, {"d/here", 'l', "."}, {"d/top", 'l', ".."}},
       {{"d/in", "sub"}, {"d/here", "."}, {"d/top", ".."}}, {}},
      // Decided on where it leads, not on how it is spelled.
      {"out and back in", {{"d/sub/f", 'f', "x"}, {"d/back", 'l', "../../dest/d/sub"}}, {{"d/back", "../../dest/d/sub"}}, {}},
      {"through a link written before", {{"d/sub/top", 'l', ".."}, {"d/via", 'l', "sub/top/../.."}},
       {{"d/sub/top", ".."}}, {"d/via"}},
      {"through a link written after", {{"d/via", 'l', "sub/top/../.."}, {"d/sub/top", 'l', ".."}},
       {{"d/sub/top", ".."}}, {"d/via"}},
      {"a hard link moving a link to another folder", {{"d/sub/rel", 'l', "../x"}, {"rel", 'h', "d/sub/rel"}},
       {{"d/sub/rel", "../x"}}, {"rel"}},
  };
  for (const Case& c : cases) {
    testing::TempDir dir("tw-links");
    const fs::path dest = dir / "dest";
    fs::create_directories(dest);
    extract_tar_under(crafted_archive(c.entries), dest);
    for (const auto& [link, target] : c.kept) {
      ASSERT_TRUE(fs::is_symlink(dest / link)) << c.what << ": " << link;
      EXPECT_EQ(fs::read_symlink(dest / link), target) << c.what;
    }
    for (const auto& name : c.left_out) EXPECT_FALSE(fs::exists(fs::symlink_status(dest / name))) << c.what << ": " << name;
  }
}

TEST(ContainerFileTransfer, FolderArchiveFollowsLinksAndRefusesALoop) {
  testing::TempDir dir("tw-tree");
  put_local_file(dir / "tree/a.txt", "A");
  put_local_file(dir / "tree/sub/b.txt", "B");
  put_local_file(dir / "elsewhere/c.txt", "C");
  fs::create_symlink(dir / "elsewhere", dir / "tree/linked");
  const std::string archive = folder_tar_archive(dir / "tree", "tree");
  testing::TempDir out("tw-tree-out");
  extract_tar_under(archive, out.path());
  EXPECT_EQ(testing::read_file(out / "tree/a.txt"), "A");
  EXPECT_EQ(testing::read_file(out / "tree/sub/b.txt"), "B");
  EXPECT_EQ(testing::read_file(out / "tree/linked/c.txt"), "C");
  EXPECT_FALSE(fs::is_symlink(out / "tree/linked"));

  fs::create_symlink(dir / "tree", dir / "tree/sub/up");
  try {
    folder_tar_archive(dir / "tree", "tree");
    ADD_FAILURE() << "the loop was archived";
  } catch (const core::error::CommandError& e) {
    EXPECT_EQ(e.kind(), core::error::CommandError::Kind::IoError);
    EXPECT_NE(std::string(e.what()).find("tree/sub/up"), std::string::npos) << e.what();
  }
}

class TransferCommandsOnEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    auto engine = testing::test_engine(&why);
    if (!engine) GTEST_SKIP() << "test engine unavailable: " << why;
    engine_ = *engine;
    testing::run_async(state::set_current_connection(
        ctx_.state, state::DockerClient::local("LOCALHOST", engine_.socket_path), "LOCALHOST"));
    container_ = testing::start_test_container(engine_, "tw-gui-transfer-" + std::to_string(::getpid()),
                                               "mkdir -p /w/d/sub && echo in > /w/d/sub/f && ln -s /root /w/d/abs && "
                                               "ln -s ../.. /w/d/up && ln -s sub /w/d/inner && ln -s .. /w/d/sub/top && "
                                               "ln -s sub/top/../.. /w/d/via && "
                                               "printf abc > /w/f.txt && chmod 755 /w/f.txt && sleep 120");
  }
  void TearDown() override {
    if (!container_.empty()) testing::remove_test_container(engine_, container_);
  }
  std::pair<bool, json> run(const std::string& name, json args) {
    args["containerId"] = container_;
    test_support::Call call(name, std::move(args));
    EXPECT_TRUE(invoke_handler(ctx_, std::move(call.invocation))) << name;
    io_.restart();
    io_.run();
    EXPECT_EQ(call.answer->count(), 1U) << name;
    if (!call.answer->resolved.empty()) return {true, json::parse(call.answer->resolved.front())};
    return {false, json::parse(call.answer->rejected.empty() ? "null" : call.answer->rejected.front())};
  }
  json ok(const std::string& name, json args) {
    auto [good, value] = run(name, std::move(args));
    EXPECT_TRUE(good) << name << ": " << value;
    return value;
  }
  // Waits for the container's set-up to have written /w/f.txt.
  json download(const std::string& path) {
    for (int i = 0; i < 200; ++i) {
      auto [good, value] = run("download_from_container", {{"path", path}});
      if (good && !value["data"].empty()) return value;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "nothing to download at " << path;
    return json();
  }
  testing::TestEngine engine_;
  std::string container_;
  asio::io_context io_;
  CommandContext ctx_{io_.get_executor(), state::new_app_state(),
                      std::make_shared<testing::RecordingAppHandle>(std::nullopt, std::nullopt)};
};

TEST_F(TransferCommandsOnEngine, FilesAndFoldersRoundTrip) {
  EXPECT_EQ(download("/w/f.txt"), json({{"data", {97, 98, 99}}, {"mode", 493}}));

  testing::TempDir local("tw-transfer");
  put_local_file(local / "up load.txt", std::string("hi\0there", 8));
  ok("upload_file_to_container", {{"containerPath", "/w"}, {"localPath", (local / "up load.txt").string()}});
  EXPECT_EQ(download("/w/up load.txt"), json({{"data", {104, 105, 0, 116, 104, 101, 114, 101}}, {"mode", 420}}));
  ok("download_file_to_local", {{"path", "/w/up load.txt"}, {"destPath", (local / "back.txt").string()}});
  EXPECT_EQ(testing::read_file(local / "back.txt"), std::string("hi\0there", 8));

  put_local_file(local / "tree/a.txt", "A");
  put_local_file(local / "tree/sub/b.txt", "B");
  ok("upload_folder_to_container", {{"containerPath", "/w"}, {"localPath", (local / "tree").string()}});
  ok("download_folder_from_container", {{"path", "/w/tree"}, {"destPath", (local / "got/here").string()}});
  EXPECT_EQ(testing::read_file(local / "got/here/tree/a.txt"), "A");
  EXPECT_EQ(testing::read_file(local / "got/here/tree/sub/b.txt"), "B");

  auto [found, missing] = run("download_from_container", {{"path", "/w/none"}});
  EXPECT_FALSE(found);
  EXPECT_EQ(missing["type"], "DockerApiError") << missing;
  auto [read, unreadable] = run("upload_file_to_container", {{"containerPath", "/w"}, {"localPath", (local / "none").string()}});
  EXPECT_FALSE(read);
  EXPECT_EQ(unreadable["type"], "IoError") << unreadable;
  fs::create_symlink(local / "tree", local / "tree/sub/loop");
  auto [looped, loop] = run("upload_folder_to_container", {{"containerPath", "/w"}, {"localPath", (local / "tree").string()}});
  EXPECT_FALSE(looped);
  EXPECT_EQ(loop["type"], "IoError") << loop;
}

TEST_F(TransferCommandsOnEngine, ADownloadedFolderKeepsOnlyTheLinksThatStayInside) {
  download("/w/f.txt");  // the links are made before it
  testing::TempDir local("tw-transfer-links");
  ok("download_folder_from_container", {{"path", "/w/d"}, {"destPath", local.path().string()}});
  const fs::path d = local / "d";
  EXPECT_EQ(testing::read_file(d / "sub/f"), "in\n");
  ASSERT_TRUE(fs::is_symlink(d / "inner"));
  EXPECT_EQ(fs::read_symlink(d / "inner"), "sub");
  EXPECT_EQ(testing::read_file(d / "inner/f"), "in\n");
  ASSERT_TRUE(fs::is_symlink(d / "sub/top"));
  // The absolute link, the one up and out, and the one that leaves through
  // sub/top are left out.
  for (const char* name : {"abs", "up", "via"}) EXPECT_FALSE(fs::exists(fs::symlink_status(d / name))) << name;
}

}  // namespace
}  // namespace tidewharf::gui::commands::files_transfer_test
