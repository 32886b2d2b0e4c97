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
  EXPECT_EQ(home.call("fs", "stat", {{"path", text_file}})["size"], 19);

  const ordered_json lines = home.call("fs", "read_text_file_lines", {{"path", text_file}});
  EXPECT_EQ(home.call("fs", "read_text_file_lines_next", {{"rid", lines}}).dump(), R"(["line one",false])");
  EXPECT_EQ(home.call("fs", "read_text_file_lines_next", {{"rid", lines}}).dump(), R"(["line two",false])");
  EXPECT_EQ(home.call("fs", "read_text_file_lines_next", {{"rid", lines}}).dump(), "[null,true]");

  // Bytes, named relative to a base directory (21: the home folder).
  home.call("fs", "write_file", {{"path", "notes/blob.bin"}, {"data", {0, 255, 10, 13}}, {"options", {{"baseDir", 21}}}});
  EXPECT_EQ(home.call("fs", "read_file", {{"path", (home.home() / "notes/blob.bin").string()}}).dump(), "[0,255,10,13]");
  home.call("fs", "write_file",
            {{"path", "notes/blob.bin"}, {"data", {7}}, {"options", {{"baseDir", 21}, {"append", true}}}});
  EXPECT_EQ(home.call("fs", "read_file", {{"path", "notes/blob.bin"}, {"options", {{"baseDir", 21}}}}).dump(),
            "[0,255,10,13,7]");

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
  home.call("fs", "remove", {{"path", (home.home() / "notes").string()}, {"options", {{"recursive", true}}}});
  EXPECT_FALSE(fs::exists(home.home() / "notes"));
}

TEST(FsPlugin, OpenFilesByResource) {
  PluginHome home;
  const std::string file = (home.home() / "handle.txt").string();
  const ordered_json rid = home.call("fs", "open", {{"path", file}, {"options", {{"write", true}, {"read", true}, {"create", true}}}});
  EXPECT_EQ(home.call("fs", "write", {{"rid", rid}, {"data", {104, 105, 33}}}), 3);
  EXPECT_EQ(home.call("fs", "seek", {{"rid", rid}, {"offset", 1}, {"whence", 0}}), 1);
  EXPECT_EQ(home.call("fs", "read", {{"rid", rid}, {"len", 10}}).dump(), R"({"data":[105,33],"nread":2})");
  home.call("fs", "ftruncate", {{"rid", rid}, {"len", 1}});
  EXPECT_EQ(home.call("fs", "fstat", {{"rid", rid}})["size"], 1);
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
  fs::create_symlink(home.data_dir() / "secrets", home.home() / "shortcut");
  const std::string ipc = (home.data_dir() / "ipc.json").string();
  const std::string dotted = (home.home() / "x/../.local/share/app.tidewharf/ipc.json").string();
  const std::string linked = (home.home() / "shortcut/key").string();
  for (const std::string& path : {ipc, dotted, linked, std::string("/etc/hostname")}) {
    EXPECT_EQ(home.refusal("fs", "read_text_file", {{"path", path}}).rfind("forbidden path: ", 0), 0u) << path;
    EXPECT_EQ(home.refusal("fs", "write_text_file", {{"path", path}, {"data", "x"}}).rfind("forbidden path: ", 0), 0u)
        << path;
  }
  EXPECT_EQ(home.refusal("fs", "rename", {{"oldPath", (home.home() / "a").string()}, {"newPath", ipc}})
                .rfind("forbidden path: ", 0),
            0u);
  EXPECT_EQ(testing::read_file(home.data_dir() / "ipc.json"), R"({"token":"t"})");
  EXPECT_EQ(home.refusal("fs", "read_text_file", {{"path", "relative.txt"}}), "path must be absolute: relative.txt");
}

TEST(FsPlugin, WatchReportsWhatTheScopeAdmits) {
  PluginHome home;
  fs::create_directories(home.home() / "projects");
  auto channel = std::make_shared<testing::RecordingChannel>();
  PluginCallContext ctx{home.app(), home.services(), home_scope_without_secrets(), channel};
  const ordered_json rid = testing::run_async(
      dispatch_plugin("fs", "watch", {{"paths", {home.home().string()}}, {"options", {{"recursive", true}}}}, ctx));
  std::ofstream(home.data_dir() / "ipc.json") << "{}";
  fs::create_directories(home.home() / "projects/new");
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
  ctx.channel = channel;
  EXPECT_THROW(testing::run_async(dispatch_plugin("fs", "watch", {{"paths", {"/etc"}}}, ctx)), core::error::CommandError);
}

}  // namespace
}  // namespace tidewharf::gui::plugins
