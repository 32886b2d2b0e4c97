#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/async/blocking.hpp"
#include "core/image/export_journal.hpp"
#include "gui/commands/engine_command_test_support.hpp"
#include "gui/lifecycle/setup.hpp"
#include "testing/pipe_reading.hpp"
#include "testing/paths.hpp"
#include "testing/scripted_engine.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using test_support::EngineCommands;

struct ImageStep {
  std::string command;
  nlohmann::json args;
  bool resolved;
  std::string answer_part;
};

void run_image_steps(EngineCommands& calls, const std::vector<ImageStep>& steps) {
  for (const auto& step : steps) {
    const auto got = calls.answer(step.command, step.args);
    EXPECT_EQ(got.resolved, step.resolved) << step.command << " " << step.args << ": " << got.text;
    EXPECT_NE(got.text.find(step.answer_part), std::string::npos) << step.command << " " << step.args << ": " << got.text;
  }
}

TEST(ImageCommands, TagInspectHistoryListRemoveOnTheTestEngine) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  EngineCommands calls(engine.socket_path);
  const std::string repo = "tw-c42-tag-" + std::to_string(::getpid());
  run_image_steps(calls, {
      {"tag_image", {{"image", testing::kTestImage}, {"options", {{"repo", repo}}}}, true, "null"},
      {"tag_image", {{"image", testing::kTestImage}, {"options", {{"tag", "x"}}}}, false, "missing field `repo`"},
      {"inspect_image", {{"image", repo + ":latest"}}, true, "\"RepoTags\""},
      {"inspect_image", {{"image", 5}}, false, "invalid args `image` for command `inspect_image`"},
      {"image_history", {{"image", repo}}, true, "\"CreatedBy\""},
      {"image_history", {{"image", repo + "-none"}}, false, "Docker responded with status code 404"},
      {"list_image", nlohmann::json::object(), true, repo + ":latest"},
      {"get_image_stats", nlohmann::json::object(), true, "\"in_use\""},
      {"remove_image", {{"image", repo}, {"options", nullptr}}, true, "null"},
      {"inspect_image", {{"image", repo}}, false, "DockerApiError"},
      {"remove_image", {{"image", repo}, {"options", {{"force", false}, {"noprune", false}}}}, false, "Docker responded with status code 404"},
  });
  const auto stats = calls.answer("get_image_stats", nlohmann::json::object()).value();
  EXPECT_GE(stats["total"].get<int>(), 1);
  EXPECT_GT(stats["size"].get<std::int64_t>(), 0);
}

TEST(ImageCommands, ExportThenImportAndAFailedExportKeepsTheFile) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  EngineCommands calls(engine.socket_path);
  testing::TempDir dir("tw-c42-export");
  const std::string archive = (dir.path() / "image.tar").string();
  const auto exported = calls.answer("export_image", {{"image", testing::kTestImage}, {"options", {{"save_path", archive}, {"x", 1}}}});
  ASSERT_TRUE(exported.resolved) << exported.text;
  EXPECT_EQ(exported.value(), (nlohmann::json{{"success", true},
                                              {"message", "Image exported successfully to " + archive},
                                              {"file_path", archive}}));
  EXPECT_GT(std::filesystem::file_size(archive), 1000U);

  // An image the engine does not have: the file that was there stays whole.
  const std::string kept = (dir.path() / "kept.tar").string();
  std::ofstream(kept) << "earlier archive";
  const auto failed = calls.answer("export_image", {{"image", "tw-c42-no-such-image:1"}, {"options", {{"save_path", kept}}}});
  EXPECT_FALSE(failed.resolved);
  EXPECT_NE(failed.text.find("DockerApiError"), std::string::npos) << failed.text;
  EXPECT_EQ(testing::read_file(kept), "earlier archive");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

  const std::string junk = (dir.path() / "junk.tar").string();
  std::ofstream(junk) << "not an archive";
  run_image_steps(calls, {
      {"export_image", {{"image", testing::kTestImage}, {"options", nlohmann::json::object()}}, false, "save_path"},
      {"import_image", {{"source", archive}}, true, "null"},
      {"import_image", {{"source", archive}, {"options", {{"quiet", true}}}}, true, "null"},
      {"import_image", {{"source", junk}, {"options", nullptr}}, false, "DockerApiError"},
      {"import_image", {{"source", (dir.path() / "missing.tar").string()}}, false, "\"type\":\"IoError\""},
  });
}

// The desktop's export goes through the same core code: a pipe written in
// place without holding the blocking pool, its partial files written down in
// the desktop's own folder, which its next start clears.
TEST(ImageCommands, AnExportIntoAPipeWaitsForItsReaderAndTheStartRemovesAKilledExportsPartial) {
  const std::string archive(3 * 1024 * 1024, 'p');
  testing::ScriptedEngine scripted({{"GET /version", {200, R"({"ApiVersion":"1.43","Version":"24.0.0"})"}},
                                    {"GET /images/i/get", {200, archive}}});
  EngineCommands calls(scripted.socket_path());
  testing::TempDir dir("tw-c42-pipe");
  const std::filesystem::path pipe = dir.path() / "out.tar";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto answer = calls.start("export_image", {{"image", "i"}, {"options", {{"save_path", pipe.string()}}}});
  // Nobody reads yet: no answer, and the blocking pool takes other work.
  calls.run_until([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(answer->count(), 0u);
  EXPECT_EQ(testing::run_async(core::async::run_blocking([] { return 5; })), 5);
  testing::PipeReader reader(pipe);
  ASSERT_TRUE(calls.run_until([&] { return answer->count() == 1; })) << "the export never answered";
  EXPECT_EQ(reader.finish(), archive);
  ASSERT_EQ(answer->resolved.size(), 1u) << (answer->rejected.empty() ? "" : answer->rejected.front());
  EXPECT_EQ(nlohmann::json::parse(answer->resolved.front())["success"], true);
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));

  // A file export records its partial file in the desktop's folder until
  // it is done with it.
  const std::filesystem::path journal = core::image::desktop_export_journal_dir(calls.data_dir());
  const auto exported = calls.answer("export_image", {{"image", "i"}, {"options", {{"save_path", (dir.path() / "a.tar").string()}}}});
  ASSERT_TRUE(exported.resolved) << exported.text;
  EXPECT_EQ(testing::read_file(dir.path() / "a.tar"), archive);
  ASSERT_TRUE(std::filesystem::exists(journal));
  EXPECT_TRUE(std::filesystem::is_empty(journal));

  // What a killed export left: its record and its partial file.
  const std::filesystem::path partial = dir.path() / ".b.tar.0123456789abcdef.part";
  { std::ofstream(partial) << "half an archive"; }
  struct stat st {};
  ASSERT_EQ(::stat(partial.c_str(), &st), 0);
  core::image::ExportJournalRecord record{.partial_file = partial.string(),
                                          .device = static_cast<std::uint64_t>(st.st_dev),
                                          .inode = static_cast<std::uint64_t>(st.st_ino)};
  std::ofstream(journal / "killed.json") << json::to_text(record);
  lifecycle::default_setup_steps().remove_interrupted_exports(calls.data_dir());
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_TRUE(std::filesystem::is_empty(journal));
}

TEST(ImageCommands, SearchAndPruneAnswersFromAScriptedEngine) {
  testing::ScriptedEngine scripted({
      {"GET /version", {200, R"({"ApiVersion":"1.43","Version":"24.0.0"})"}},
      {"GET /images/search", {200, R"([{"name":"web","description":"d","star_count":3,"is_official":true}])"}},
      {"POST /images/prune",
       {200, R"({"ImagesDeleted":[{"Untagged":"a:1"},{"Deleted":"sha256:2"}],"SpaceReclaimed":12})"}},
  });
  EngineCommands calls(scripted.socket_path());
  const auto found = calls.answer("search_images", {{"term", "we b"}});
  ASSERT_TRUE(found.resolved) << found.text;
  EXPECT_EQ(found.value()[0]["name"], "web");
  EXPECT_EQ(calls.answer("prune_images", {{"options", {{"filters", {{"dangling", {"true"}}}}}}}).value(),
            (nlohmann::json{{"images_deleted", {"", "sha256:2"}}, {"space_reclaimed", 12}}));
  EXPECT_EQ(calls.answer("prune_images", nlohmann::json::object()).value()["space_reclaimed"], 12);
  std::vector<std::string> seen;
  for (const auto& r : scripted.requests()) {
    if (r.find("/version") == std::string::npos) seen.push_back(r.substr(r.find("/images/")));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"/images/search?term=we%20b&filters=%7B%7D",
                                            "/images/prune?filters=%7B%22dangling%22%3A%5B%22true%22%5D%7D",
                                            "/images/prune"}));
}

}  // namespace
}  // namespace tidewharf::gui::commands
