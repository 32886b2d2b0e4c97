#include "core/image/image_file_transfer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>

#include "core/image/image_ops.hpp"
#include "core/error/core_api_error.hpp"
#include "core/image/scripted_engine_test_support.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::image {
namespace {

namespace fs = std::filesystem;
using error::CoreApiError;
using testing::run_async;

nlohmann::json call(engine::EngineClient& client, ImageCall c) {
  return run_async(handle_image_ipc_call(std::move(c), client));
}

template <class F>
CoreApiError failure_of(F&& f) {
  try {
    f();
  } catch (const CoreApiError& e) {
    return e;
  }
  ADD_FAILURE() << "expected a core error";
  return CoreApiError::other("");
}

std::string unique(const char* what) { return std::string("tw-img-") + what + "-" + std::to_string(::getpid()); }

TEST(ImageFileTransfer, ExportThenImportRestoresTheImage) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  testing::TempDir dir;
  const std::string ref = unique("rt") + ":1";
  call(client, {ipc::TagImageParams{testing::kTestImage, unique("rt"), "1"}});

  const std::string path = (dir / "image archive.tar").string();
  { std::ofstream(path) << "old content that the export replaces"; }
  const auto result = call(client, {ipc::ExportImageParams{ref, path}});
  EXPECT_EQ(result, (nlohmann::json{{"success", true},
                                    {"message", "Image exported successfully to " + path},
                                    {"file_path", path}}));
  ASSERT_GT(fs::file_size(path), 1024u);
  EXPECT_NE(testing::read_file(path).substr(0, 10), "old conten");

  call(client, {ipc::RemoveImageParams{ref, std::nullopt}});
  EXPECT_EQ(failure_of([&] { call(client, {ipc::InspectImageParams{ref}}); }).kind(), CoreApiError::Kind::Docker);
  EXPECT_TRUE(call(client, {ipc::ImportImageParams{path, std::nullopt}}).is_null());
  const auto tags = call(client, {ipc::InspectImageParams{ref}})["RepoTags"];
  EXPECT_NE(std::find(tags.begin(), tags.end(), ref), tags.end()) << tags.dump();
  call(client, {ipc::RemoveImageParams{ref, std::nullopt}});
}

TEST(ImageFileTransfer, FailedExportsLeaveNoFileOrNoRequest) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  testing::TempDir dir;

  // An unknown image: the file was created (an existing one truncated), then deleted.
  const std::string path = (dir / "x.tar").string();
  { std::ofstream(path) << "existing"; }
  auto e = failure_of([&] { call(client, {ipc::ExportImageParams{unique("none") + ":x", path}}); });
  EXPECT_EQ(e.kind(), CoreApiError::Kind::Docker) << e.what();
  EXPECT_FALSE(fs::exists(path));

  // A folder that does not exist: the engine is never asked.
  test_support::ScriptedEngine scripted({});
  engine::EngineClient scripted_client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
  e = failure_of([&] { call(scripted_client, {ipc::ExportImageParams{"i", (dir / "no/such/x.tar").string()}}); });
  EXPECT_EQ(e.kind(), CoreApiError::Kind::Io);
  EXPECT_STREQ(e.what(), "No such file or directory");
  EXPECT_TRUE(scripted.requests().empty());
}

TEST(ImageFileTransfer, ImportFailures) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  testing::TempDir dir;

  auto e = failure_of([&] { call(client, {ipc::ImportImageParams{(dir / "missing.tar").string(), true}}); });
  EXPECT_EQ(e.kind(), CoreApiError::Kind::Io);

  const std::string junk = (dir / "junk.tar").string();
  { std::ofstream(junk) << std::string(3000, 'j'); }
  e = failure_of([&] { call(client, {ipc::ImportImageParams{junk, false}}); });
  EXPECT_EQ(e.kind(), CoreApiError::Kind::Docker) << e.what();
}

TEST(ImageFileTransfer, AReadErrorFailsAnImportTheEngineAccepted) {
  testing::TempDir dir;
  test_support::ScriptedEngine scripted({{"POST /images/load", {200, R"({"stream":"Loaded image"})"}}});
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
  const auto e = failure_of([&] { call(client, {ipc::ImportImageParams{dir.path().string(), std::nullopt}}); });
  EXPECT_EQ(e.kind(), CoreApiError::Kind::Io);
  EXPECT_STREQ(e.what(), "Is a directory");
  EXPECT_EQ(scripted.requests(), std::vector<std::string>{"POST /v1.41/images/load?quiet=false"});
}

TEST(ImageFileTransfer, ChunksAreBoundedAndAReadErrorLandsInTheSlot) {
  testing::TempDir dir;
  const std::string path = (dir / "f").string();
  { std::ofstream(path) << std::string(kImageFileChunk * 2 + 5, 'a'); }
  auto slot = std::make_shared<ImportErrorSlot>();
  ImageFileChunks chunks(std::fopen(path.c_str(), "rb"), slot);
  std::vector<std::size_t> sizes;
  while (auto chunk = chunks.next()) sizes.push_back(chunk->size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{kImageFileChunk, kImageFileChunk, 5}));
  EXPECT_EQ(slot->take(), std::nullopt);

  // Reading a folder fails on the first read.
  ImageFileChunks failing(std::fopen(dir.path().c_str(), "rb"), slot);
  EXPECT_EQ(failing.next(), std::nullopt);
  EXPECT_EQ(failing.next(), std::nullopt);
  EXPECT_EQ(slot->take(), "Is a directory");
  EXPECT_EQ(slot->take(), std::nullopt);
}

}  // namespace
}  // namespace tidewharf::core::image
