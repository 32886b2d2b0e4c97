/*
 * Tests the archive code first on crafted tars and local folders, then the transfer commands end
 * to end on a container. The crafted tars hold names and links that try to leave the destination,
 * and the tests check both what is written and that the user's files beside the download stay as
 * they were. The engine tests share a fixture whose container holds a folder with links of each
 * such kind. A command is started through invoke_handler and the io_context is run until it has
 * answered. The last test repeats one download over a local socket, TCP and SSH, because the same
 * rules must hold on each connection.
 */
#include "gui/commands/files/files_transfer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "core/error/command_error.hpp"
#include "gui/commands/files/files_archive.hpp"
#include "gui/commands/invocation_test_support.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "gui/saved_ssh_host_test_support.hpp"
#include "gui/state/remote_client.hpp"
#include "testing/async.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/paths.hpp"
#include "testing/sshd_user_socket.hpp"
#include "testing/test_engine.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::gui::commands::files_transfer_test {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;

// Makes missing parent folders and replaces an existing file. The stream is a temporary that
// closes at the end of its statement, so the content is on disk when this returns.
void put_local_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A hand-made archive: (name, kind, content or link target).
struct CraftedEntry {
  std::string name;
  char kind;  // 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link
  // Content for 'f', the target for 'l' and 'h', and unused for 'd'.
  std::string text;
};
// Writes names and targets just as given, "../" and absolute ones included, which is what the
// extraction tests need. The bytes are gathered in `out` by the write callback.
std::string crafted_archive(const std::vector<CraftedEntry>& entries) {
  std::string out;
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](struct archive*, void* o, const void* b, std::size_t n) -> la_ssize_t {
        // `o` is the address of `out`, handed over as client data. Returning the full count tells
        // libarchive that the whole block was taken.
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
      // The size belongs in the tar header, which is written before the data, so it must be set
      // first.
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.text.size()));
    } else if (e.kind == 'd') {
      archive_entry_set_filetype(entry, AE_IFDIR);
    } else if (e.kind == 'l') {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.text.c_str());
    } else {
      // A hard link entry is a regular file that names another entry and carries no content, so no
      // size is set and no data written.
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, e.text.c_str());
    }
    archive_write_header(a, entry);
    if (e.kind == 'f') archive_write_data(a, e.text.data(), e.text.size());
    archive_entry_free(entry);
  }
  // Closing writes the last blocks and the end marker through the callback, so `out` is complete
  // only after this.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

TEST(ContainerFileTransfer, ExtractionKeepsEveryEntryInsideTheDestination) {
  testing::TempDir dir("tw-extract");
  const fs::path dest = dir / "dest";
  const fs::path outside = dir / "outside";
  // The folders are made beforehand so that "d/deep/../../../escape2.txt" would really resolve to
  // a place outside if its steps were followed.
  fs::create_directories(dest / "d/deep");
  fs::create_directories(outside);
  put_local_file(outside / "victim", "untouched");

  // The first two entries have ".." steps and are skipped, and they do not decide which item is
  // the download: "/d/abs.txt" without its root does, which makes it "d". The hard link would give
  // the outside file a second name, through which it could later be changed.
  extract_tar_under(crafted_archive({{"../escape.txt", 'f', "x"},
                                     {"d/deep/../../../escape2.txt", 'f', "x"},
                                     {"/d/abs.txt", 'f', "root dropped"},
                                     {"d/hl", 'h', "../outside/victim"},
                                     {"d/ok/inner.txt", 'f', "inner"}}),
                    dest);
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
  EXPECT_FALSE(fs::exists(dir / "escape2.txt"));
  EXPECT_FALSE(fs::exists(dest / "d/hl"));
  EXPECT_EQ(testing::read_file(dest / "d/abs.txt"), "root dropped");
  EXPECT_EQ(testing::read_file(dest / "d/ok/inner.txt"), "inner");

  // A link of the archive to a folder outside is left out, so an entry
  // below it lands inside; one the user keeps in the destination is never
  // written through.
  extract_tar_under(crafted_archive({{"out", 'l', outside.string()}, {"out/victim", 'f', "inside"}}), dest);
  EXPECT_FALSE(fs::is_symlink(dest / "out"));
  EXPECT_EQ(testing::read_file(dest / "out/victim"), "inside");
  // This link is on disk before the extraction and not part of the archive, so it cannot be left
  // out; the write through it has to fail instead.
  fs::create_symlink(outside, dest / "mine");
  try {
    extract_tar_under(crafted_archive({{"mine/victim", 'f', "overwritten"}}), dest);
    ADD_FAILURE() << "a write through a link was let through";
  } catch (const core::error::CommandError& e) {
    EXPECT_EQ(e.kind(), core::error::CommandError::Kind::IoError);
  }
  // Checked after all three extractions, so it covers the hard link, the archive's own link and
  // the user's link together.
  EXPECT_EQ(testing::read_file(outside / "victim"), "untouched");
  EXPECT_EQ(fs::directory_iterator(outside)->path().filename(), "victim");
}

// The destination holds the user's own files beside the download, as a
// home folder does: `.ssh/id` and `sibling/f`.
TEST(ContainerFileTransfer, LinksThatLeadOutOfTheDestinationAreLeftOut) {
  // `kept` pairs a link with the exact target text it must still have, since targets are not
  // rewritten; `left_out` names must not exist in any form.
  struct Case {
    const char* what;
    std::vector<CraftedEntry> entries;
    std::vector<std::pair<std::string, std::string>> kept;  // link and its target
    std::vector<std::string> left_out;
  };
  // A target is followed from the link's own folder, so "../x" is inside for d/sub/rel but, hard
  // linked as d/rel, would lead to a sibling of d. The via cases need the links on disk: d/sub/top
  // leads to d, so sub/top/sub/top/.. ends in the destination, although its spelling alone stays
  // within d/sub. They are tried in both orders because the link that makes via lead out may be
  // written after it.
  const Case cases[] = {
      {"absolute", {{"d/abs", 'l', "/root/.ssh"}, {"d/abs-in", 'l', "/d/sub"}}, {}, {"d/abs", "d/abs-in"}},
      {"up and out", {{"d/up", 'l', "../.."}, {"d/dotted", 'l', "sub/../../../x"}}, {}, {"d/up", "d/dotted"}},
      {"inside", {{"d/sub/f", 'f', "x"}, {"d/in", 'l', "sub"}, {"d/here", 'l', "."}, {"d/sub/up", 'l', ".."}},
       {{"d/in", "sub"}, {"d/here", "."}, {"d/sub/up", ".."}}, {}},
      // The destination's other files are not the download's.
      {"the destination itself", {{"d/sub/f", 'f', "x"}, {"d/top", 'l', ".."}, {"d/sub/top", 'l', "../.."}},
       {}, {"d/top", "d/sub/top"}},
      {"a sibling", {{"d/sib", 'l', "../sibling"}, {"d/sib-file", 'l', "../sibling/f"}}, {}, {"d/sib", "d/sib-file"}},
      {"the user's keys", {{"d/cfg", 'l', "../.ssh"}, {"d/key", 'l', "sub/../../.ssh/id"}}, {}, {"d/cfg", "d/key"}},
      // Decided on where it leads, not on how it is spelled.
      {"out and back in", {{"d/sub/f", 'f', "x"}, {"d/back", 'l', "../../dest/d/sub"}}, {{"d/back", "../../dest/d/sub"}}, {}},
      {"through a link written before", {{"d/sub/top", 'l', ".."}, {"d/via", 'l', "sub/top/sub/top/.."}},
       {{"d/sub/top", ".."}}, {"d/via"}},
      {"through a link written after", {{"d/via", 'l', "sub/top/sub/top/.."}, {"d/sub/top", 'l', ".."}},
       {{"d/sub/top", ".."}}, {"d/via"}},
      {"a hard link moving a link to another folder", {{"d/sub/rel", 'l', "../x"}, {"d/rel", 'h', "d/sub/rel"}},
       {{"d/sub/rel", "../x"}}, {"d/rel"}},
      // A link itself as the download leads to its target beside it.
      {"a link downloaded", {{"ld", 'l', "sibling"}}, {}, {"ld"}},
  };
  for (const Case& c : cases) {
    // A new destination for each case, so that links kept by one cannot change where the next
    // one's lead.
    testing::TempDir dir("tw-links");
    const fs::path dest = dir / "dest";
    put_local_file(dest / ".ssh/id", "key");
    put_local_file(dest / "sibling/f", "mine");
    extract_tar_under(crafted_archive(c.entries), dest);
    for (const auto& [link, target] : c.kept) {
      // Fatal, because read_symlink throws on something that is not a link.
      ASSERT_TRUE(fs::is_symlink(dest / link)) << c.what << ": " << link;
      EXPECT_EQ(fs::read_symlink(dest / link), target) << c.what;
    }
    // The status is taken without following, so a link left behind with a missing target still
    // counts as present. Plain exists() would call it absent and hide the failure.
    for (const auto& name : c.left_out) EXPECT_FALSE(fs::exists(fs::symlink_status(dest / name))) << c.what << ": " << name;
  }
}

// The archive's first entry names the download; an engine sends nothing
// beside it, and what a crafted archive puts there, or links to there, is
// not written.
TEST(ContainerFileTransfer, OnlyTheDownloadedItemIsWritten) {
  testing::TempDir dir("tw-item");
  const fs::path dest = dir / "dest";
  put_local_file(dest / ".ssh/id", "key");
  put_local_file(dest / ".profile", "mine");
  // The first entry makes "d" the download, so .ssh, .profile and e lie beside it. d/key2 spells
  // its target from within d, but the path leads to the user's key all the same.
  extract_tar_under(crafted_archive({{"d/f", 'f', "x"},
                                     {".ssh/authorized_keys", 'f', "theirs"},
                                     {"./.profile", 'f', "theirs"},
                                     {"d/hl", 'h', "d/f"},
                                     {"d/key", 'h', ".ssh/id"},
                                     {"d/key2", 'h', "d/../.ssh/id"},
                                     {"e/f", 'f', "x"}}),
                    dest);
  EXPECT_EQ(testing::read_file(dest / "d/f"), "x");
  // A hard link within the download stays one.
  EXPECT_EQ(testing::read_file(dest / "d/hl"), "x");
  // Two names for one file: a copy would have the same content but a count of 1.
  EXPECT_EQ(fs::hard_link_count(dest / "d/f"), 2U);
  for (const char* name : {".ssh/authorized_keys", "d/key", "d/key2", "e"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest / name))) << name;
  }
  EXPECT_EQ(testing::read_file(dest / ".profile"), "mine");
  // A count of 1 shows that no second name for the key was made anywhere, not just that the
  // expected names are absent.
  EXPECT_EQ(fs::hard_link_count(dest / ".ssh/id"), 1U);

  // A hard link through a link of the download that, once a later entry
  // is on disk, leads out: judged where it leads when it is made.
  extract_tar_under(crafted_archive({{"g/via", 'l', "sub/top/sub/top/.."},
                                     {"g/sub/f", 'f', "x"},
                                     {"g/sub/top", 'l', ".."},
                                     {"g/key", 'h', "g/via/.ssh/id"}}),
                    dest);
  // With g/sub/top on disk, g/via leads to the destination itself, so g/via/.ssh/id would be the
  // user's key. The ordinary file must still arrive although both links around it are dropped.
  EXPECT_EQ(testing::read_file(dest / "g/sub/f"), "x");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "g/key")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "g/via")));
  EXPECT_EQ(fs::hard_link_count(dest / ".ssh/id"), 1U);

  // A single file, as a file downloaded through the folder command, and a
  // folder's contents (names that begin with "."), which land in the
  // destination itself: their links are judged against it.
  extract_tar_under(crafted_archive({{"f.txt", 'f', "file"}, {"f.txt.bak", 'f', "beside"}}), dest);
  EXPECT_EQ(testing::read_file(dest / "f.txt"), "file");
  EXPECT_FALSE(fs::exists(dest / "f.txt.bak"));
  const fs::path contents = dir / "contents";
  fs::create_directories(contents);
  // The first name is "./", so the destination itself is the download. "sub" stays within it and
  // is kept, while ".." already leaves it.
  extract_tar_under(crafted_archive({{"./", 'd', ""}, {"./sub/f", 'f', "x"}, {"./in", 'l', "sub"}, {"./up", 'l', ".."},
                                     {"./hl", 'h', "./sub/f"}}),
                    contents);
  EXPECT_EQ(testing::read_file(contents / "sub/f"), "x");
  EXPECT_TRUE(fs::is_symlink(contents / "in"));
  EXPECT_EQ(testing::read_file(contents / "hl"), "x");
  EXPECT_FALSE(fs::exists(fs::symlink_status(contents / "up")));
}

// Links are followed while archiving, so the linked folder arrives as a real folder with its file.
// Unpacking the result into a second temporary folder checks the writer and the reader against
// each other.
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

  // This link leads back to the folder being walked, so following it would never end. The earlier
  // link to `elsewhere` is allowed because that folder is not on the way down to it.
  fs::create_symlink(dir / "tree", dir / "tree/sub/up");
  try {
    folder_tar_archive(dir / "tree", "tree");
    ADD_FAILURE() << "the loop was archived";
  } catch (const core::error::CommandError& e) {
    EXPECT_EQ(e.kind(), core::error::CommandError::Kind::IoError);
    // The message must name the link where the loop closes, so that the user can find it.
    EXPECT_NE(std::string(e.what()).find("tree/sub/up"), std::string::npos) << e.what();
  }
}

// Runs the commands on a container with one tree, /w/d, whose links lead inside, outside and
// beside it. State, connection and container are made anew for each test.
class TransferCommandsOnEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    auto engine = testing::test_engine(&why);
    if (!engine) GTEST_SKIP() << "test engine unavailable: " << why;
    engine_ = *engine;
    testing::run_async(state::set_current_connection(
        ctx_.state, state::DockerClient::local("LOCALHOST", engine_.socket_path), "LOCALHOST"));
    // Relative to /w/d, inner and sub/top stay inside; abs, up, top, cfg and sib lead out
    // directly, and via does so through sub/top. hl is a second name for sub/f, and ld is a link
    // to the folder itself. f.txt is written after all of them, so reading its content shows that
    // the links exist.
    container_ = testing::start_test_container(engine_, "tw-gui-transfer-" + std::to_string(::getpid()),
                                               "mkdir -p /w/d/sub && echo in > /w/d/sub/f && ln -s /root /w/d/abs && "
                                               "ln -s ../.. /w/d/up && ln -s sub /w/d/inner && ln -s .. /w/d/sub/top && "
                                               "ln -s sub/top/sub/top/.. /w/d/via && ln -s .. /w/d/top && "
                                               "ln -s ../.ssh /w/d/cfg && ln -s ../sibling /w/d/sib && "
                                               "ln /w/d/sub/f /w/d/hl && ln -s d /w/ld && "
                                               "printf abc > /w/f.txt && chmod 755 /w/f.txt && sleep 120");
  }
  void TearDown() override {
    // A forward a case made must not outlive the runtime it reports to.
    asio::co_spawn(io_, state::stop_all_forward_clients(ctx_.state), [](const std::exception_ptr& e) {
      // Thrown out of io_.run() below, so a failure to stop shows up in the test and is not lost.
      if (e) std::rethrow_exception(e);
    });
    io_.restart();
    io_.run();
    if (!container_.empty()) testing::remove_test_container(engine_, container_);
  }
  // Returns whether the call resolved, with the parsed answer or refusal. Unlike ok() it records
  // no failure for a rejected call, so it serves the error cases and the polling too.
  std::pair<bool, json> run(const std::string& name, json args) {
    args["containerId"] = container_;
    test_support::Call call(name, std::move(args));
    EXPECT_TRUE(invoke_handler(ctx_, std::move(call.invocation))) << name;
    // The context is stopped after an earlier run and would do nothing without this.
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
      // Empty data counts as not ready yet, since the shell creates the file before printf fills
      // it.
      if (good && !value["data"].empty()) return value;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "nothing to download at " << path;
    return json();
  }
  testing::TestEngine engine_;
  std::string container_;
  asio::io_context io_;
  // Declared after io_, whose executor it holds, so that it is also destroyed before it.
  CommandContext ctx_{io_.get_executor(), state::new_app_state(),
                      std::make_shared<testing::RecordingAppHandle>(std::nullopt, std::nullopt)};
};

TEST_F(TransferCommandsOnEngine, FilesAndFoldersRoundTrip) {
  // 97, 98, 99 is "abc", and 493 is octal 755, the mode set with chmod in the container.
  EXPECT_EQ(download("/w/f.txt"), json({{"data", {97, 98, 99}}, {"mode", 493}}));

  testing::TempDir local("tw-transfer");
  // The explicit length keeps the zero byte; built from the literal alone the string would end
  // after "hi". The space in the name checks that the path survives as a query value.
  put_local_file(local / "up load.txt", std::string("hi\0there", 8));
  ok("upload_file_to_container", {{"containerPath", "/w"}, {"localPath", (local / "up load.txt").string()}});
  EXPECT_EQ(download("/w/up load.txt"), json({{"data", {104, 105, 0, 116, 104, 101, 114, 101}}, {"mode", 420}}));
  ok("download_file_to_local", {{"path", "/w/up load.txt"}, {"destPath", (local / "back.txt").string()}});
  EXPECT_EQ(testing::read_file(local / "back.txt"), std::string("hi\0there", 8));
  // A pipe at the destination is written in place, for its reader.
  ASSERT_EQ(::mkfifo((local / "pipe").c_str(), 0600), 0);
  // Opening a pipe for reading blocks until a writer opens it, so the reader needs a thread of its
  // own. get() below returns once the writer has closed its end.
  auto piped = std::async(std::launch::async, [&] { return testing::read_file(local / "pipe"); });
  ok("download_file_to_local", {{"path", "/w/up load.txt"}, {"destPath", (local / "pipe").string()}});
  EXPECT_EQ(piped.get(), std::string("hi\0there", 8));
  // Still a pipe, so the file was not replaced by a new one as an ordinary destination may be.
  EXPECT_TRUE(std::filesystem::is_fifo(local / "pipe"));

  put_local_file(local / "tree/a.txt", "A");
  put_local_file(local / "tree/sub/b.txt", "B");
  ok("upload_folder_to_container", {{"containerPath", "/w"}, {"localPath", (local / "tree").string()}});
  // Neither "got" nor "here" exists yet; the command makes both, and the item lands under its own
  // name below them.
  ok("download_folder_from_container", {{"path", "/w/tree"}, {"destPath", (local / "got/here").string()}});
  EXPECT_EQ(testing::read_file(local / "got/here/tree/a.txt"), "A");
  EXPECT_EQ(testing::read_file(local / "got/here/tree/sub/b.txt"), "B");

  // The three failures come from different places: the engine for a missing container path, the
  // local read for a missing file, and the archiving for a link loop. Their types tell them apart.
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

// The destination is a home folder with the user's keys and another
// folder beside the download; the download is asked for over the local
// socket, over TCP and over SSH.
TEST_F(TransferCommandsOnEngine, ADownloadedFolderKeepsOnlyTheLinksThatStayInside) {
  download("/w/f.txt");  // the links are made before it
  // The checks for one connection, run on whichever is current, with a new home folder each time.
  // `kind` goes into the failure texts, since the same lines run three times.
  const auto keeps_only_the_inside_links = [&](const char* kind) {
    testing::TempDir home("tw-transfer-links");
    put_local_file(home / ".ssh/id", "key");
    put_local_file(home / "sibling/f", "mine");
    ok("download_folder_from_container", {{"path", "/w/d"}, {"destPath", home.path().string()}});
    const fs::path d = home / "d";
    EXPECT_EQ(testing::read_file(d / "sub/f"), "in\n") << kind;
    ASSERT_TRUE(fs::is_symlink(d / "inner")) << kind;
    EXPECT_EQ(fs::read_symlink(d / "inner"), "sub") << kind;
    EXPECT_EQ(testing::read_file(d / "inner/f"), "in\n") << kind;
    ASSERT_TRUE(fs::is_symlink(d / "sub/top")) << kind;
    // sub/f and hl arrive as one file with two names, so the hard link inside the download is kept
    // as such.
    EXPECT_EQ(fs::hard_link_count(d / "sub/f"), 2U) << kind;
    // The absolute link, those up and out, those to the home folder, to
    // the user's keys and to the folder beside, and the one that leaves
    // through sub/top are left out.
    for (const char* name : {"abs", "up", "top", "cfg", "sib", "via"}) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(d / name))) << kind << ": " << name;
    }

    // A link downloaded is one that leads beside itself; a folder's
    // contents land in the destination, and their links are judged there.
    ok("download_folder_from_container", {{"path", "/w/ld"}, {"destPath", home.path().string()}});
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "ld"))) << kind;
    // A path that ends in "/." makes the engine name the entries from ".", so they land in
    // `contents` itself, without a "d" folder. There top leads to the home folder, and cfg and sib
    // to folders in it, all outside `contents`.
    ok("download_folder_from_container", {{"path", "/w/d/."}, {"destPath", (home / "contents").string()}});
    EXPECT_TRUE(fs::is_symlink(home / "contents/inner")) << kind;
    EXPECT_EQ(testing::read_file(home / "contents/sub/f"), "in\n") << kind;
    for (const char* name : {"top", "cfg", "sib"}) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(home / "contents" / name))) << kind << ": " << name;
    }
  };
  // Gives the engine's local socket a TCP port. It is declared outside the loop so that it lasts
  // as long as the connection that uses it.
  testing::LoopbackRelay relay(engine_.socket_path);
  const std::pair<const char*, state::DockerClient> connections[] = {
      {"local", state::DockerClient::local("LOCALHOST", engine_.socket_path)},
      {"tcp", state::DockerClient::tcp("LOCALHOST", "tcp://127.0.0.1:" + std::to_string(relay.port()))},
  };
  for (const auto& [kind, client] : connections) {
    // Replaces the current connection; the commands look it up at each call, so the next download
    // already uses it.
    testing::run_async(state::set_current_connection(ctx_.state, client, "LOCALHOST"));
    keeps_only_the_inside_links(kind);
  }

  // Over SSH, as the front-end connects to a saved host: the sshd's user
  // reaches the test engine through a socket of its own.
  TIDEWHARF_REQUIRE_SSHD(sshd);
  testing::SshdUserSocket far(sshd, engine_.socket_path);
  testing::TempDir data("tw-transfer-data");
  // The handle gets the same data folder that is passed to the saved-host helper below, and it is
  // set before socket_forward runs.
  ctx_.app = std::make_shared<testing::RecordingAppHandle>(data.path(), std::nullopt);
  const json client = gui::test_support::saved_test_sshd_client(sshd, data.path(), far.path());
  auto [forwarded, answer] = run("socket_forward", {{"client", client}, {"onEvent", "channel:forward"}});
  ASSERT_TRUE(forwarded) << answer;
  const state::DockerClient current = testing::run_async(state::current_docker_client(ctx_.state));
  // Checks that the SSH client has become the current connection; otherwise the last round would
  // repeat the TCP one and pass without testing SSH.
  ASSERT_EQ(state::docker_client_key(current), sshd.user + "@127.0.0.1:" + std::to_string(sshd.port));
  keeps_only_the_inside_links("ssh");
  // Connections counted at the far socket show that the calls really went through the SSH server's
  // side.
  EXPECT_GT(far.connections(), 0);
}

}  // namespace
}  // namespace tidewharf::gui::commands::files_transfer_test
