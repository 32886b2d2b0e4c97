/*
 * Drives the file-system commands by name against real files and checks both what they return and
 * what is left on disk. The first tests walk through ordinary work by path and by resource id,
 * where later steps rely on files made by earlier ones. The next ones aim paths out of the scope,
 * plainly, by ".." and through links, and expect a refusal with nothing outside changed. The last
 * follows a live watch, whose reports arrive from another thread and so have to be waited for.
 */
#include "gui/plugins/fs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "gui/commands/args.hpp"
#include "gui/plugins/plugin_test_support.hpp"

namespace tidewharf::gui::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

TEST(FsPlugin, RoundTripsUnderHome) {
  PluginHome home;
  const std::string dir = (home.home() / "notes/2026").string();
  home.call("fs", "mkdir", {{"path", dir}, {"options", {{"recursive", true}}}});
  const std::string text_file = dir + "/today.md";
  home.call("fs", "write_text_file", {{"path", text_file}, {"data", "line one\r\nline two\n"}});
  EXPECT_EQ(home.call("fs", "read_text_file", {{"path", text_file}}), "line one\r\nline two\n");
  EXPECT_EQ(home.call("fs", "exists", {{"path", text_file}}), true);
  // The size counts both line endings as written: 8 + 2 for the first line and its CR LF, 8 + 1
  // for the second and its LF, 19 in all.
  EXPECT_EQ(home.call("fs", "stat", {{"path", text_file}})["size"], 19);

  // The first call returns only an id; the reading position lives behind it, so the order of the
  // next calls matters. Each answer is the line without its ending and a done flag. The final LF
  // does not start an empty third line, so the third call gives null and true.
  const ordered_json lines = home.call("fs", "read_text_file_lines", {{"path", text_file}});
  EXPECT_EQ(home.call("fs", "read_text_file_lines_next", {{"rid", lines}}).dump(), R"(["line one",false])");
  EXPECT_EQ(home.call("fs", "read_text_file_lines_next", {{"rid", lines}}).dump(), R"(["line two",false])");
  EXPECT_EQ(home.call("fs", "read_text_file_lines_next", {{"rid", lines}}).dump(), "[null,true]");

  // Bytes, named relative to a base directory (21: the home folder).
  home.call("fs", "write_file", {{"path", "notes/blob.bin"}, {"data", {0, 255, 10, 13}}, {"options", {{"baseDir", 21}}}});
  EXPECT_EQ(home.call("fs", "read_file", {{"path", (home.home() / "notes/blob.bin").string()}}).dump(), "[0,255,10,13]");
  // With append the byte 7 lands after the four already there; a plain write would have replaced
  // them.
  home.call("fs", "write_file",
            {{"path", "notes/blob.bin"}, {"data", {7}}, {"options", {{"baseDir", 21}, {"append", true}}}});
  EXPECT_EQ(home.call("fs", "read_file", {{"path", "notes/blob.bin"}, {"options", {{"baseDir", 21}}}}).dump(),
            "[0,255,10,13,7]");

  // Only direct entries count: the folder 2026 and blob.bin, but not today.md inside 2026. The
  // names go into a set because a directory is listed in no fixed order.
  const ordered_json listing = home.call("fs", "read_dir", {{"path", (home.home() / "notes").string()}});
  ASSERT_EQ(listing.size(), 2u);
  std::set<std::string> names{listing[0]["name"], listing[1]["name"]};
  EXPECT_EQ(names, (std::set<std::string>{"2026", "blob.bin"}));

  const std::string copy = (home.home() / "copy.md").string();
  const std::string moved = (home.home() / "moved.md").string();
  home.call("fs", "copy_file", {{"fromPath", text_file}, {"toPath", copy}});
  home.call("fs", "rename", {{"oldPath", copy}, {"newPath", moved}});
  EXPECT_EQ(home.call("fs", "exists", {{"path", copy}}), false);
  EXPECT_EQ(home.call("fs", "read_text_file", {{"path", moved}}), "line one\r\nline two\n");
  // The folder still holds 2026 and blob.bin, so removing it needs the recursive option.
  home.call("fs", "remove", {{"path", (home.home() / "notes").string()}, {"options", {{"recursive", true}}}});
  EXPECT_FALSE(fs::exists(home.home() / "notes"));
}

TEST(FsPlugin, OpenFilesByResource) {
  PluginHome home;
  const std::string file = (home.home() / "handle.txt").string();
  // Nothing has made handle.txt yet, hence create; read is asked for as well because the same id
  // is read from below.
  const ordered_json rid = home.call("fs", "open", {{"path", file}, {"options", {{"write", true}, {"read", true}, {"create", true}}}});
  EXPECT_EQ(home.call("fs", "write", {{"rid", rid}, {"data", {104, 105, 33}}}), 3);
  // After the write the position is 3. An offset of 1 with whence 0 counts from the start and
  // gives 1, so the read yields the last two bytes, 105 and 33, and nread is 2 although 10 were
  // asked for.
  EXPECT_EQ(home.call("fs", "seek", {{"rid", rid}, {"offset", 1}, {"whence", 0}}), 1);
  EXPECT_EQ(home.call("fs", "read", {{"rid", rid}, {"len", 10}}).dump(), R"({"data":[105,33],"nread":2})");
  home.call("fs", "ftruncate", {{"rid", rid}, {"len", 1}});
  EXPECT_EQ(home.call("fs", "fstat", {{"rid", rid}})["size"], 1);
  // An open file is closed through the general resources plug-in, not through fs, and its id must
  // stop working at once.
  home.call("resources", "close", {{"rid", rid}});
  EXPECT_EQ(home.refusal("fs", "fstat", {{"rid", rid}}), "resource id " + rid.dump() + " is invalid");
}

TEST(FsPlugin, RefusesWhatLeavesTheScope) {
  PluginHome home;
  fs::create_directories(home.data_dir() / "secrets");
  {
    std::ofstream(home.data_dir() / "ipc.json") << R"({"token":"t"})";
    std::ofstream(home.data_dir() / "secrets/key") << "k";
  }
  // By its text, shortcut/key lies in the home folder; only following the link shows that it is
  // the key under secrets.
  fs::create_symlink(home.data_dir() / "secrets", home.home() / "shortcut");
  const std::string ipc = (home.data_dir() / "ipc.json").string();
  // The folder x is not made here, so the path must be resolved even though one of its parts does
  // not exist.
  const std::string dotted = (home.home() / "x/../.local/share/app.tidewharf/ipc.json").string();
  const std::string linked = (home.home() / "shortcut/key").string();
  for (const std::string& path : {ipc, dotted, linked, std::string("/etc/hostname")}) {
    // rfind with position 0 matches only at the very start, so this tests for a prefix; the rest
    // of the message is the path, which differs from case to case.
    EXPECT_EQ(home.refusal("fs", "read_text_file", {{"path", path}}).rfind("forbidden path: ", 0), 0u) << path;
    EXPECT_EQ(home.refusal("fs", "write_text_file", {{"path", path}, {"data", "x"}}).rfind("forbidden path: ", 0), 0u)
        << path;
  }
  // The old path is in the home folder and names no file, yet the expected refusal is the scope's:
  // the destination is checked too, and before the move is tried.
  EXPECT_EQ(home.refusal("fs", "rename", {{"oldPath", (home.home() / "a").string()}, {"newPath", ipc}})
                .rfind("forbidden path: ", 0),
            0u);
  // The refused writes and the refused rename must have left the file as it was, not merely
  // reported an error.
  EXPECT_EQ(testing::read_file(home.data_dir() / "ipc.json"), R"({"token":"t"})");
  EXPECT_EQ(home.refusal("fs", "read_text_file", {{"path", "relative.txt"}}), "path must be absolute: relative.txt");
}

// lstat, remove and rename act on a link itself: the scope decides on
// exactly the path they act on, with the link's folder walked as the kernel
// walks it. Three shapes of path for each command and each side of rename:
// ".." after a link that points deeper into the home folder (the kernel
// lands inside the home folder, a textual ".." would land outside it), a
// path through a link that points outside (refused), and such a link itself
// (the link is under the home folder, so it may be inspected, removed and
// moved; what it points at stays as it was).
TEST(FsPlugin, LinkCommandsActOnThePathTheScopeChecked) {
  enum class Shape { DotsAfterDeeperLink, ThroughOutsideLink, OutsideLinkItself };
  enum class Op { Lstat, Remove, RenameFrom, RenameTo };
  const std::pair<Shape, const char*> shapes[] = {{Shape::DotsAfterDeeperLink, "\"..\" after a link deeper in"},
                                                  {Shape::ThroughOutsideLink, "through a link outside"},
                                                  {Shape::OutsideLinkItself, "a link outside, itself"}};
  const std::pair<Op, const char*> ops[] = {
      {Op::Lstat, "lstat"}, {Op::Remove, "remove"}, {Op::RenameFrom, "rename from"}, {Op::RenameTo, "rename to"}};
  // Three shapes by four commands give twelve runs. Each builds its own home and outside folder,
  // since remove and rename use up what they act on.
  for (const auto& [shape, shape_name] : shapes) {
    for (const auto& [op, op_name] : ops) {
      const std::string label = std::string(op_name) + ", " + shape_name;
      PluginHome home;
      testing::TempDir outside("tw-plugins-outside");
      // Where "<home>/deep/../../<name>" lands when ".." is taken from the
      // text: beside the home folder.
      const std::string name = home.home().filename().string() + "-victim";
      const fs::path textual = home.home().parent_path() / name;
      // The file stands beside the home folder, not in it, so it needs its own clean-up, also when
      // a run is left early by continue. The error_code overload keeps the destructor from
      // throwing.
      struct Remover {
        fs::path path;
        ~Remover() {
          std::error_code ec;
          fs::remove_all(path, ec);
        }
      } remover{textual};
      // Two files share one name but differ in content and length: "outside!" has 8 bytes,
      // "inside" has 6. That tells which of them a command reached.
      std::ofstream(textual) << "outside!";
      fs::create_directories(home.home() / "a/b");
      // deep leads to a/b, so deep/../.. climbs from a/b to a and then to the home folder. Read as
      // text, the same parts climb from deep to the home folder and then to its parent.
      fs::create_symlink(home.home() / "a/b", home.home() / "deep");
      std::ofstream(home.home() / name) << "inside";
      std::ofstream(outside / "secret") << "secret";
      fs::create_symlink(outside.path(), home.home() / "out");
      std::ofstream(home.home() / "src") << "src";

      fs::path given;
      fs::path subject;  // what the path names, as the kernel walks it
      switch (shape) {
        case Shape::DotsAfterDeeperLink:
          given = home.home() / "deep/../.." / name;
          subject = home.home() / name;
          break;
        case Shape::ThroughOutsideLink:
          given = home.home() / "out/secret";
          subject = outside / "secret";
          break;
        case Shape::OutsideLinkItself:
          given = home.home() / "out";
          subject = home.home() / "out";
          break;
      }
      const fs::path moved = home.home() / "moved";
      json args;
      std::string command = "rename";
      switch (op) {
        case Op::Lstat:
          command = "lstat";
          args = {{"path", given.string()}};
          break;
        case Op::Remove:
          command = "remove";
          // For the link itself, recursive must not lead the removal into the folder it points at;
          // the check on the secret file below would show that.
          args = {{"path", given.string()}, {"options", {{"recursive", true}}}};
          break;
        case Op::RenameFrom: args = {{"oldPath", given.string()}, {"newPath", moved.string()}}; break;
        case Op::RenameTo: args = {{"oldPath", (home.home() / "src").string()}, {"newPath", given.string()}}; break;
      }
      // Taken before the command runs, because remove and rename take the subject away;
      // symlink_status describes a link and not its target.
      const fs::file_status before = fs::symlink_status(subject);
      ordered_json result;
      std::string refusal;
      // Whether a refusal is expected depends on the shape, so it is caught and kept here; an
      // empty text means that the call went through.
      try {
        result = home.call("fs", command, args);
      } catch (const core::error::CommandError& e) {
        refusal = e.message();
      }

      // Nothing outside the home folder changes, whatever the path.
      const auto content = [](const fs::path& file) {
        return fs::is_regular_file(file) ? testing::read_file(file) : std::string("(gone)");
      };
      EXPECT_EQ(content(textual), "outside!") << label;
      EXPECT_EQ(content(outside / "secret"), "secret") << label;
      if (shape == Shape::ThroughOutsideLink) {
        EXPECT_EQ(refusal.rfind("forbidden path: ", 0), 0u) << label << ": " << refusal;
        continue;
      }
      EXPECT_EQ(refusal, "") << label;
      // EXPECT_EQ does not end the test, so an unexpected refusal skips the remaining checks of
      // this run only.
      if (!refusal.empty()) continue;
      switch (op) {
        case Op::Lstat:
          EXPECT_EQ(result["isSymlink"], fs::is_symlink(before)) << label;
          // The 6 bytes are those of "inside"; the file beside the home folder would give 8.
          if (!fs::is_symlink(before)) EXPECT_EQ(result["size"], 6) << label;
          break;
        // exists on the path alone would follow a link and answer for its target; asking about the
        // symlink_status answers for the entry itself.
        case Op::Remove: EXPECT_FALSE(fs::exists(fs::symlink_status(subject))) << label; break;
        case Op::RenameFrom:
          EXPECT_FALSE(fs::exists(fs::symlink_status(subject))) << label;
          // A moved link must still be a link, and a moved file a file.
          EXPECT_EQ(fs::symlink_status(moved).type(), before.type()) << label;
          break;
        case Op::RenameTo:
          // When the destination is the link, the rename replaces it: src now stands there as a
          // regular file, and nothing was written through the link.
          EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(subject))) << label;
          EXPECT_EQ(testing::read_file(subject), "src") << label;
          break;
      }
    }
  }
}

TEST(FsPlugin, WatchReportsWhatTheScopeAdmits) {
  PluginHome home;
  fs::create_directories(home.home() / "projects");
  auto channel = std::make_shared<testing::RecordingChannel>();
  PluginCallContext ctx{home.app(), home.services(), home_scope_without_secrets(), channel};
  const ordered_json rid = testing::run_async(
      dispatch_plugin("fs", "watch", {{"paths", {home.home().string()}}, {"options", {{"recursive", true}}}}, ctx));
  // This change comes before made.txt, so once made.txt has been reported, a report of ipc.json
  // would already be among the messages.
  std::ofstream(home.data_dir() / "ipc.json") << "{}";
  fs::create_directories(home.home() / "projects/new");
  // The file may be made before the watch on the new folder stands. The report then comes from the
  // listing of that folder instead of from an event, and the expected message is the same.
  std::ofstream(home.home() / "projects/new/made.txt") << "x";
  const std::string made = (home.home() / "projects/new/made.txt").string();
  const auto mentions = [](const std::string& text) {
    return [text](const std::string& m) { return m.find(text) != std::string::npos; };
  };
  ASSERT_TRUE(channel->wait_for(mentions(R"({"type":"create","paths":[")" + made + R"("]})"), std::chrono::seconds(5)))
      << ::testing::PrintToString(channel->messages());
  for (const auto& m : channel->messages()) EXPECT_EQ(m.find("ipc.json"), std::string::npos) << m;
  home.call("fs", "unwatch", {{"rid", rid}});

  EXPECT_EQ(home.refusal("fs", "watch", {{"paths", {home.home().string()}}}),
            "watch needs a channel to report to (onEvent)");
  // With a channel present, the missing-channel refusal is ruled out, so the throw has to come
  // from the path.
  ctx.channel = channel;
  EXPECT_THROW(testing::run_async(dispatch_plugin("fs", "watch", {{"paths", {"/etc"}}}, ctx)), core::error::CommandError);
}

}  // namespace
}  // namespace tidewharf::gui::plugins
