#include "core/image/image_file_transfer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <set>

#include "core/image/image_ops.hpp"
#include "core/error/core_api_error.hpp"
#include "core/error/core_error_test_support.hpp"
#include "testing/scripted_engine.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::image {
namespace {

namespace fs = std::filesystem;
using error::CoreApiError;
using error::core_error_of;
using testing::run_async;

nlohmann::json call(engine::EngineClient& client, ImageCall c) {
  return run_async(handle_image_ipc_call(std::move(c), client));
}

std::string unique(const char* what) { return std::string("tw-img-") + what + "-" + std::to_string(::getpid()); }

// The names in a folder, so a test sees any file an export left behind.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(ImageFileTransfer, ExportReplacesTheFileThenImportRestoresTheImage) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  testing::TempDir dir;
  const std::string ref = unique("rt") + ":1";
  call(client, {ipc::TagImageParams{testing::kTestImage, unique("rt"), "1"}});

  // The export goes through a link to an existing file: the file is
  // replaced and keeps its permissions, the link stays a link.
  const fs::path file = dir / "image archive.tar";
  { std::ofstream(file) << "old content that the export replaces"; }
  fs::permissions(file, fs::perms(0640));
  const std::string path = (dir / "link.tar").string();
  fs::create_symlink(file, path);
  const auto result = call(client, {ipc::ExportImageParams{ref, path}});
  EXPECT_EQ(result, (nlohmann::json{{"success", true},
                                    {"message", "Image exported successfully to " + path},
                                    {"file_path", path}}));
  ASSERT_GT(fs::file_size(file), 1024u);
  EXPECT_NE(testing::read_file(file).substr(0, 10), "old conten");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"image archive.tar", "link.tar"}));

  call(client, {ipc::RemoveImageParams{ref, std::nullopt}});
  EXPECT_EQ(core_error_of([&] { call(client, {ipc::InspectImageParams{ref}}); }).kind(), CoreApiError::Kind::Docker);
  EXPECT_TRUE(call(client, {ipc::ImportImageParams{path, std::nullopt}}).is_null());
  const auto tags = call(client, {ipc::InspectImageParams{ref}})["RepoTags"];
  EXPECT_NE(std::find(tags.begin(), tags.end(), ref), tags.end()) << tags.dump();
  call(client, {ipc::RemoveImageParams{ref, std::nullopt}});
}

TEST(ImageFileTransfer, AFailedExportLeavesAnExistingFileWholeAndNothingElse) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  ::tidewharf::testing::ScriptedEngine cut({{"GET /images/i/get", {200, std::string(100000, 't'), 200000}}});
  engine::EngineClient cut_client(engine::EngineEndpoint::unix_socket(cut.socket_path()));
  testing::TempDir dir;
  const fs::path path = dir / "x.tar";
  const std::string existing = "existing archive\n";
  { std::ofstream(path) << existing; }

  struct Case {
    const char* what;
    engine::EngineClient* client;
    std::string image;
  };
  const Case cases[] = {
      {"the engine refuses an unknown image", &client, unique("none") + ":x"},
      {"the transfer breaks after some chunks were written", &cut_client, "i"},
  };
  for (const auto& c : cases) {
    const auto e = core_error_of([&] { call(*c.client, {ipc::ExportImageParams{c.image, path.string()}}); });
    EXPECT_EQ(e.kind(), CoreApiError::Kind::Docker) << c.what << ": " << e.what();
    EXPECT_EQ(testing::read_file(path), existing) << c.what;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"x.tar"}) << c.what;
  }

  // Without an existing file, none is left either.
  fs::remove(path);
  core_error_of([&] { call(client, {ipc::ExportImageParams{unique("none") + ":x", path.string()}}); });
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ImageFileTransfer, AnExportThatCannotWriteAsksNoEngine) {
  testing::TempDir dir;
  ::tidewharf::testing::ScriptedEngine scripted({});
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
  fs::create_directories(dir / "folder");
  // A link into a missing folder fails as writing through it would, and stays.
  fs::create_symlink("missing/x.tar", dir / "link.tar");
  fs::create_symlink("folder", dir / "to-folder");
  const std::pair<std::string, const char*> cases[] = {
      {(dir / "no/such/x.tar").string(), "No such file or directory"},
      {(dir / "folder").string(), "Is a directory"},
      {(dir / "link.tar").string(), "No such file or directory"},
      {(dir / "to-folder").string(), "Is a directory"},
  };
  for (const auto& [path_text, text] : cases) {
    const std::string& path = path_text;
    const auto e = core_error_of([&] { call(client, {ipc::ExportImageParams{"i", path}}); });
    EXPECT_EQ(e.kind(), CoreApiError::Kind::Io) << path;
    EXPECT_STREQ(e.what(), text);
  }
  EXPECT_TRUE(scripted.requests().empty());
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder", "link.tar", "to-folder"}));
  EXPECT_TRUE(fs::is_symlink(dir / "link.tar"));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(ImageFileTransfer, ImportFailures) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  testing::TempDir dir;

  const std::string junk = (dir / "junk.tar").string();
  { std::ofstream(junk) << std::string(3000, 'j'); }
  auto e = core_error_of([&] { call(client, {ipc::ImportImageParams{junk, false}}); });
  EXPECT_EQ(e.kind(), CoreApiError::Kind::Docker) << e.what();

  // A file that cannot be read is refused before the engine hears of it.
  ::tidewharf::testing::ScriptedEngine scripted({{"POST /images/load", {200, R"({"stream":"Loaded image"})"}}});
  engine::EngineClient scripted_client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
  const std::pair<std::string, const char*> unreadable[] = {
      {(dir / "missing.tar").string(), "No such file or directory"},
      {dir.path().string(), "Is a directory"},
  };
  for (const auto& [source_text, text] : unreadable) {
    const std::string& source = source_text;
    e = core_error_of([&] { call(scripted_client, {ipc::ImportImageParams{source, true}}); });
    EXPECT_EQ(e.kind(), CoreApiError::Kind::Io) << source;
    EXPECT_STREQ(e.what(), text);
  }
  EXPECT_TRUE(scripted.requests().empty());

  // An error the engine reports inside its answer, after a success status.
  ::tidewharf::testing::ScriptedEngine refusing({{"POST /images/load", {200, R"({"error":"archive/tar: invalid tar header"})"}}});
  engine::EngineClient refusing_client(engine::EngineEndpoint::unix_socket(refusing.socket_path()));
  e = core_error_of([&] { call(refusing_client, {ipc::ImportImageParams{junk, true}}); });
  EXPECT_EQ(e.kind(), CoreApiError::Kind::Docker);
  EXPECT_STREQ(e.what(), "Docker stream error");
}

}  // namespace
}  // namespace tidewharf::core::image
