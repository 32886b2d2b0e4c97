/*
 * Checks the container file commands in two layers. The pure helpers (ls lines, path splits,
 * relative paths, the one-file tar) run on tables of fixed cases, and whole commands run against a
 * real container. The engine tests go through invoke_handler as a front-end call does, then run
 * the io_context until the answer is recorded. Their fixture points the app state at the test
 * engine and starts a container whose script touches /ready last, and it waits for that marker
 * before a test body starts. Without a test engine these tests are skipped.
 */
#include "gui/commands/files/files.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "core/error/command_error.hpp"
#include "gui/commands/invocation_test_support.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "testing/async.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands::files_test {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

// An entry is read by position: eight columns come first (permissions, links, owner, group, size,
// month, day, time) and the rest is the name. The pieces of a name are joined again by one space,
// so "my  file.txt" with a carriage return at its end comes back as "my file.txt".
TEST(ContainerFiles, LsLinesParseByColumns) {
  struct Case {
    const char* line;
    // No value means that the line yields no entry at all, as for the total line, "." and "..", an
    // error text or a line with no ninth column.
    std::optional<json> entry;
  };
  // The arrow splits a name only where the permissions begin with "l": the plain file "a -> b"
  // keeps its whole name, and a link with nothing after the arrow keeps "dangling ->" and has no
  // target. A size that does not read as a number that fits, such as 1K or the twenty-digit one,
  // becomes 0 and the entry is kept, while +42 reads as 42.
  const Case cases[] = {
      {"-rw-r--r--    1 root root  1234 Jan  1 00:00 my file.txt",
       json{{"name", "my file.txt"}, {"is_dir", false}, {"size", 1234}, {"permissions", "-rw-r--r--"}, {"symlink", nullptr}}},
      {"-rw-r--r--    1 root root  1234 Jan  1 00:00 my  file.txt\r",
       json{{"name", "my file.txt"}, {"is_dir", false}, {"size", 1234}, {"permissions", "-rw-r--r--"}, {"symlink", nullptr}}},
      {"lrwxrwxrwx 1 root root 7 Jan 1 00:00 lib -> usr/lib",
       json{{"name", "lib"}, {"is_dir", false}, {"size", 7}, {"permissions", "lrwxrwxrwx"}, {"symlink", "usr/lib"}}},
      {"lrwxrwxrwx 1 root root 7 Jan 1 00:00 dangling -> ",
       json{{"name", "dangling ->"}, {"is_dir", false}, {"size", 7}, {"permissions", "lrwxrwxrwx"}, {"symlink", nullptr}}},
      {"-rw-r--r-- 1 root root 5 Jan 1 00:00 a -> b",
       json{{"name", "a -> b"}, {"is_dir", false}, {"size", 5}, {"permissions", "-rw-r--r--"}, {"symlink", nullptr}}},
      {"drwxr-xr-x+ 2 root root 4096 Jan 1 00:00 sub",
       json{{"name", "sub"}, {"is_dir", true}, {"size", 4096}, {"permissions", "drwxr-xr-x+"}, {"symlink", nullptr}}},
      {"-rw-r--r-- 1 root root +42 Jan 1 00:00 plus", json{{"name", "plus"}, {"is_dir", false}, {"size", 42}, {"permissions", "-rw-r--r--"}, {"symlink", nullptr}}},
      // A device's "1, 3" takes two columns: the name then holds the time too.
      {"crw-rw-rw- 1 root root 1, 3 Jan 1 00:00 null", json{{"name", "00:00 null"}, {"is_dir", false}, {"size", 0}, {"permissions", "crw-rw-rw-"}, {"symlink", nullptr}}},
      {"-rw-r--r-- 1 root root 1K Jan 1 00:00 k", json{{"name", "k"}, {"is_dir", false}, {"size", 0}, {"permissions", "-rw-r--r--"}, {"symlink", nullptr}}},
      {"-rw-r--r-- 1 root root 99999999999999999999 Jan 1 00:00 big", json{{"name", "big"}, {"is_dir", false}, {"size", 0}, {"permissions", "-rw-r--r--"}, {"symlink", nullptr}}},
      {"-rw-r--r-- 1 root root 5 Jan 1 00:00", std::nullopt},
      {"total 12", std::nullopt},
      {"drwxr-xr-x 2 root root 4096 Jan 1 00:00 .", std::nullopt},
      {"drwxr-xr-x 2 root root 4096 Jan 1 00:00 ..", std::nullopt},
      {"ls: /nope: No such file or directory", std::nullopt},
  };
  for (const Case& c : cases) {
    auto entry = parse_ls_line(c.line);
    // Presence is compared first and ends the test on a mismatch, because the next line
    // dereferences the expected entry whenever one was parsed.
    ASSERT_EQ(entry.has_value(), c.entry.has_value()) << c.line;
    // The comparison goes through the serialized text, so the key names and the null symlink that
    // the front-end receives are checked as well as the values.
    if (entry) EXPECT_EQ(json::parse(::tidewharf::json::to_value(*entry).dump()), *c.entry) << c.line;
  }
}

// Both helpers work on the spelling alone. A path is the root when its steps cancel out, so
// "/a/.." and even "a/.." and the empty path count, while ".." and "../x" climb out of an unknown
// folder and do not.
TEST(ContainerFiles, RootPathsAndSavePathSplits) {
  for (const char* root : {"/", "//", "/.", "/a/..", "", ".", "./", "/a/../", "a/.."}) EXPECT_TRUE(is_root_path(root)) << root;
  for (const char* other : {"/tmp", "-rf", "a", "/a/../b", "..", "../x"}) EXPECT_FALSE(is_root_path(other)) << other;

  struct Split {
    const char* path;
    const char* folder;
    const char* name;
  };
  // Trailing slashes and "/." steps are dropped before the name is taken, but the folder part
  // keeps its own spelling: "/srv/./a.txt/." gives "/srv/." and "a.txt". A bare name is placed in
  // "/".
  for (const Split& s : {Split{"/srv/app/config.yml", "/srv/app", "config.yml"}, Split{"notes.txt", "/", "notes.txt"},
                         Split{"/srv/app/", "/srv", "app"}, Split{"/srv/./a.txt/.", "/srv/.", "a.txt"},
                         Split{"/top", "/", "top"}, Split{"rel/dir/f", "rel/dir", "f"}}) {
    auto split = split_container_path(s.path);
    // Fatal on purpose, since the lines below dereference the split.
    ASSERT_TRUE(split) << s.path;
    EXPECT_EQ(split->folder, s.folder) << s.path;
    EXPECT_EQ(split->file_name, s.name) << s.path;
  }
  // These are root spellings, which leave no last step to serve as a file name.
  for (const char* none : {"", "/", "/a/..", ".", "//"}) EXPECT_FALSE(split_container_path(none)) << none;
}

// Shared leading steps are dropped, then each step left in the base becomes a "..": from /a/d to
// /a/b/c.txt only "a" is shared, "d" gives one "..", and the result is ../b/c.txt. An absolute
// path with a relative base is returned as it is, and the reverse has no answer. A ".." left in
// the base, as in a/../c after the shared "a", cannot be undone and gives none either.
TEST(ContainerFiles, RelativePaths) {
  struct Case {
    const char* path;
    const char* base;
    std::optional<std::string> relative;
  };
  const Case cases[] = {
      {"/a/b/c.txt", "/a", "b/c.txt"},       {"/a/b/c.txt", "/a/d", "../b/c.txt"}, {"/a/b", "/a/b/", ""},
      {"/a//b/./c", "/a/b", "c"},            {"/a", "/a/b/c", "../.."},            {"/x", "rel", "/x"},
      {"rel", "/x", std::nullopt},           {"a/b", "a/../c", std::nullopt},      {"a/b", "c", "../a/b"},
      {"./a", "./b", "../a"},
  };
  for (const Case& c : cases) EXPECT_EQ(compute_relative_path(c.path, c.base), c.relative) << c.path << " from " << c.base;
}

// The one entry of an archive: name, mode, owner, mtime, contents.
struct ReadBackEntry {
  // The reader below fills these fields by position, so their order must match its initializer.
  std::string name;
  unsigned mode = 0;
  long long uid = -1, mtime = -1;
  std::string data;
};
// All entries are collected, not just the first, so that a test can also assert that there is
// exactly one. The loop ends at the first header that is not ARCHIVE_OK, so a damaged archive
// shows up as too few entries.
std::vector<ReadBackEntry> read_back_archive(const std::string& bytes) {
  std::vector<ReadBackEntry> out;
  struct archive* a = archive_read_new();
  // Only the tar format is enabled and no decompression filter, so the bytes must be plain tar.
  archive_read_support_format_tar(a);
  EXPECT_EQ(archive_read_open_memory(a, bytes.data(), bytes.size()), ARCHIVE_OK);
  struct archive_entry* entry = nullptr;
  // The entry belongs to the reader and is reused for the next header, so its values are copied
  // out before the loop goes on.
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    ReadBackEntry e{archive_entry_pathname(entry), static_cast<unsigned>(archive_entry_perm(entry)),
                    archive_entry_uid(entry), archive_entry_mtime(entry), {}};
    char buf[4096];
    // A positive count is data, 0 is the end of this entry and a negative value is an error; both
    // of the latter end the inner loop.
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) e.data.append(buf, static_cast<std::size_t>(n));
    out.push_back(std::move(e));
  }
  archive_read_free(a);
  return out;
}

TEST(ContainerFiles, SaveArchiveCarriesPermissionBitsOwnerZeroAndLongNames) {
  // 33188 is octal 100644, a regular file's type bit (32768) plus 420, which is 0644. Both inputs
  // must therefore read back as 0644, with the type bit dropped.
  for (std::uint32_t mode : {420U, 33188U}) {
    const std::string bytes = single_file_archive("config.yml", {'a', 'b', 'c'}, mode);
    // Three bytes of content take one padded block, so the total is 2048 bytes. The exact size
    // also shows that the archive is not padded out to a larger record.
    EXPECT_EQ(bytes.size(), 4U * 512U) << "header, one data block, two end blocks";
    auto entries = read_back_archive(bytes);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].name, "config.yml");
    EXPECT_EQ(entries[0].mode, 0644U) << mode;
    EXPECT_EQ(entries[0].uid, 0);
    EXPECT_EQ(entries[0].mtime, 0);
    EXPECT_EQ(entries[0].data, "abc");
  }
  // 150 characters do not fit the 100-byte name field of a tar header, so the name needs an
  // extension entry. The reader merges it into the file's own entry, which is why one entry is
  // still expected. The mode 04755 shows that the set-user-ID bit is kept too.
  const std::string long_name(150, 'n');
  auto entries = read_back_archive(single_file_archive(long_name, {}, 04755));
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].name, long_name);
  EXPECT_EQ(entries[0].mode, 04755U);
}

// Front-end calls through the command handler on the test engine.
class FileCommandsOnEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    auto engine = testing::test_engine(&why);
    if (!engine) GTEST_SKIP() << "test engine unavailable: " << why;
    engine_ = *engine;
    // Commands look up the current connection in the state, so it has to be set before the first
    // call below.
    testing::run_async(state::set_current_connection(
        ctx_.state, state::DockerClient::local("LOCALHOST", engine_.socket_path), "LOCALHOST"));
    // 120 files exceed the default page of 50. The steps are chained with "&&" and /ready comes
    // last, so its presence proves that the others succeeded. The final sleep keeps the container
    // running for the tests and ends it after two minutes if nothing removes it.
    const std::string setup =
        "mkdir -p /w/many /w/mixed/sub /-dash /w/victim && for i in $(seq 1 120); do touch /w/many/f$i; done && "
        "head -c 1234 /dev/zero > '/w/mixed/my file.txt' && ln -s usr/lib /w/mixed/lib && touch /-dash/inside "
        "/-rmme /w/victim/keep && touch /ready && sleep 120";
    container_ = testing::start_test_container(engine_, "tw-gui-files-" + std::to_string(::getpid()), setup);
    // Up to 200 tries with 25 ms between them, so about five seconds plus the time of the calls.
    // It uses answer() and not list(), because list() would record a test failure for a call
    // rejected while the container is still coming up.
    for (int i = 0; i < 200; ++i) {
      if (answer("list_container_files", {{"containerId", container_}, {"path", "/ready"}}).second.find("\"total\":1") !=
          std::string::npos) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    FAIL() << "the container's files were not made";
  }
  void TearDown() override {
    // The name is empty when set-up skipped before starting a container, and there is then nothing
    // to remove.
    if (!container_.empty()) testing::remove_test_container(engine_, container_);
  }
  // Returns whether the call resolved, and the answer's JSON text. A call must be answered exactly
  // once, by either resolving or rejecting; with no answer at all the text is "null", so callers
  // can still parse it.
  std::pair<bool, std::string> answer(const std::string& name, json args) {
    test_support::Call call(name, std::move(args));
    EXPECT_TRUE(invoke_handler(ctx_, std::move(call.invocation))) << name;
    // A context that ran out of work stays stopped, and without the restart the second call of a
    // test would return from run() at once, unanswered.
    io_.restart();
    io_.run();
    EXPECT_EQ(call.answer->count(), 1U) << name;
    if (!call.answer->resolved.empty()) return {true, call.answer->resolved.front()};
    return {false, call.answer->rejected.empty() ? "null" : call.answer->rejected.front()};
  }
  json list(const std::string& path, json extra = json::object()) {
    extra["containerId"] = container_;
    extra["path"] = path;
    auto [ok, text] = answer("list_container_files", extra);
    EXPECT_TRUE(ok) << text;
    return json::parse(text);
  }
  json failure(const std::string& name, json args) {
    args["containerId"] = container_;
    auto [ok, text] = answer(name, std::move(args));
    EXPECT_FALSE(ok) << text;
    return json::parse(text);
  }
  json success(const std::string& name, json args) {
    args["containerId"] = container_;
    auto [ok, text] = answer(name, std::move(args));
    EXPECT_TRUE(ok) << text;
    return json::parse(text);
  }
  testing::TestEngine engine_;
  std::string container_;
  asio::io_context io_;
  // Takes its executor from io_, so it must stay declared after it: members are built in this
  // order and destroyed in reverse.
  CommandContext ctx_{io_.get_executor(), state::new_app_state(),
                      std::make_shared<testing::RecordingAppHandle>(std::nullopt, std::nullopt)};
};

// Paging over 120 files: offset 100 leaves 20 and nothing more, offset 200 gives an empty page
// that still reports the total, and a limit of 0 is an empty page, not the default of 50. A null
// limit is accepted like a missing one.
TEST_F(FileCommandsOnEngine, ListingPagesNamesLinksAndMissingFolders) {
  json first = list("/w/many");
  EXPECT_EQ(first["total"], 120);
  EXPECT_EQ(first["files"].size(), 50U);
  EXPECT_EQ(first["has_more"], true);
  json tail = list("/w/many", {{"offset", 100}, {"limit", nullptr}});
  EXPECT_EQ(tail["files"].size(), 20U);
  EXPECT_EQ(tail["has_more"], false);
  json beyond = list("/w/many", {{"offset", 200}});
  EXPECT_EQ(beyond, json({{"files", json::array()}, {"total", 120}, {"has_more", false}}));
  EXPECT_EQ(list("/w/many", {{"limit", 0}})["files"].size(), 0U);

  json mixed = list("/w/mixed");
  ASSERT_EQ(mixed["total"], 3) << mixed;
  // Looked up by name so that the checks do not depend on the order of the listing.
  std::map<std::string, json> by_name;
  for (const auto& f : mixed["files"]) by_name[f["name"].get<std::string>()] = f;
  EXPECT_EQ(by_name["my file.txt"]["size"], 1234);
  EXPECT_EQ(by_name["lib"]["symlink"], "usr/lib");
  EXPECT_EQ(by_name["sub"]["is_dir"], true);

  // A folder whose name begins with "-" is a name, not options of ls.
  json dash = list("-dash");
  ASSERT_EQ(dash["total"], 1) << dash;
  EXPECT_EQ(dash["files"][0]["name"], "inside");

  // A missing folder lists as empty, but a missing container is an error. The second call uses
  // answer() directly because list() would overwrite the container name.
  EXPECT_EQ(list("/w/no-such-folder"), json({{"files", json::array()}, {"total", 0}, {"has_more", false}}));
  auto [listed, refusal] = answer("list_container_files", {{"path", "/"}, {"containerId", "tw-no-such-container"}});
  EXPECT_FALSE(listed);
  EXPECT_EQ(json::parse(refusal)["type"], "DockerApiError") << refusal;
}

TEST_F(FileCommandsOnEngine, DeleteRefusesTheRootAndTakesDashNames) {
  // The root comes second in the list, after a file that exists. The file still being there
  // afterwards shows that the paths are all checked before the first one is deleted.
  for (const char* root : {"/", "//", "/.", "/w/.."}) {
    EXPECT_EQ(failure("delete_container_files", {{"paths", {"/w/victim/keep", root}}}),
              json({{"type", "Command"}, {"message", "Cannot delete root directory"}}))
        << root;
  }
  EXPECT_EQ(list("/w/victim")["total"], 1) << "nothing was deleted";

  EXPECT_EQ(success("delete_container_files", {{"paths", json::array()}}), nullptr);
  // A path that does not exist is no error, and a name that begins with "-" must reach rm as a
  // name and not as options.
  EXPECT_EQ(success("delete_container_files", {{"paths", {"-rmme", "/w/never-there"}}}), nullptr);
  EXPECT_EQ(list("/-rmme")["total"], 0);
  EXPECT_EQ(success("delete_container_files", {{"paths", {"/w/victim"}}}), nullptr);
  EXPECT_EQ(list("/w/victim")["total"], 0);
  EXPECT_EQ(list("/w/many")["total"], 120);
}

TEST_F(FileCommandsOnEngine, SaveWritesOneFileWithItsPermissionBits) {
  // The data travels as an array of byte values: 104, 105, 10 is "hi" and a newline, hence the
  // size of 3.
  EXPECT_EQ(success("save_file_content", {{"path", "/w/saved.txt"}, {"data", {104, 105, 10}}, {"mode", 33188}}), nullptr);
  json saved = list("/w/saved.txt");
  ASSERT_EQ(saved["total"], 1) << saved;
  EXPECT_EQ(saved["files"][0]["permissions"], "-rw-r--r--");
  EXPECT_EQ(saved["files"][0]["size"], 3);
  // A second save replaces the file.
  success("save_file_content", {{"path", "/w/saved.txt"}, {"data", {120}}, {"mode", 0700}});
  EXPECT_EQ(list("/w/saved.txt")["files"][0]["permissions"], "-rwx------");
  EXPECT_EQ(list("/w/saved.txt")["files"][0]["size"], 1);

  for (const char* nameless : {"/", "", "/w/.."}) {
    EXPECT_EQ(failure("save_file_content", {{"path", nameless}, {"data", json::array()}, {"mode", 420}}),
              json({{"type", "Other"}, {"message", "Path must include a filename"}}));
  }
  EXPECT_EQ(failure("save_file_content", {{"path", "/no/such/dir/f"}, {"data", json::array()}, {"mode", 420}})["type"],
            "DockerApiError");
  // 256 does not fit a byte, so the arguments are refused before the command runs. This refusal is
  // a plain string, not an object with a type, and position 0 means that it begins with the text.
  EXPECT_EQ(failure("save_file_content", {{"path", "/w/f"}, {"data", {256}}, {"mode", 420}})
                .get<std::string>()
                .find("invalid args `data`"),
            0U);
}

// The io_context is never run here, so the answer must already be recorded when invoke_handler
// returns. It also needs no engine connection.
TEST(ContainerFiles, RelativePathThroughTheHandlerAnswersAtOnce) {
  asio::io_context io;
  CommandContext ctx{io.get_executor(), state::new_app_state(),
                     std::make_shared<testing::RecordingAppHandle>(std::nullopt, std::nullopt)};
  test_support::Call good("calculate_relative_path", {{"path", "/a/b/c.txt"}, {"base", "/a/d"}});
  ASSERT_TRUE(invoke_handler(ctx, std::move(good.invocation)));
  ASSERT_EQ(good.answer->resolved, std::vector<std::string>{R"("../b/c.txt")"});
  test_support::Call bad("calculate_relative_path", {{"path", "rel"}, {"base", "/abs"}});
  ASSERT_TRUE(invoke_handler(ctx, std::move(bad.invocation)));
  ASSERT_EQ(bad.answer->rejected, std::vector<std::string>{R"("Cannot compute relative path from '/abs' to 'rel'")"});
}

}  // namespace
}  // namespace tidewharf::gui::commands::files_test
