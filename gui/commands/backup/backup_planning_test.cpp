// The backup planning commands through the command handler on the test
// engine: their desktop forms, their errors and the size estimate.

#include <fstream>

#include "gui/commands/backup/backup_test_support.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::commands::backup_test {
namespace {

namespace fs = std::filesystem;

// Keeps container names apart when several runs of these tests share one engine.
const std::string kPlanningPid = std::to_string(::getpid());

// The helpers that mount a path below `dir`; other tests' helpers do not count.
std::size_t planning_helpers_under(BackupCommandHarness& h, const fs::path& dir) {
  // The encoded filter reads {"label":["tidewharf.backup=true"]}; all=true makes stopped helpers
  // count too, not only running ones.
  auto reply = h.request("GET", "/containers/json?all=true&filters=%7B%22label%22%3A%5B%22tidewharf.backup%3Dtrue%22%5D%7D");
  std::size_t count = 0;
  for (const auto& c : json::parse(reply.body)) {
    for (const auto& m : c.value("Mounts", json::array())) {
      // rfind with position 0 matches only at the start of the source. Mounts are counted, so a
      // helper with two such mounts adds 2.
      if (m.value("Source", "").rfind(dir.string(), 0) == 0) ++count;
    }
  }
  return count;
}

TEST(BackupPlanningCommands, DesktopFormsAndErrors) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  BackupCommandHarness h(engine);
  testing::TempDir dir("tw-gbk-plan");
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "empty");
  const std::string name = "tw-gbk-plan-" + kPlanningPid;
  // The :ro suffix is what the expected read_only below comes from.
  h.make_container(name, {{"Binds", {(dir / "data").string() + ":/data:ro"}}});

  // The expected text is built with ordered_json because a plain json object would sort its keys
  // and the comparison is by text.
  EXPECT_EQ(h.call("inspect_backup_targets", {{"containerName", name}}),
            ("ok " + nlohmann::ordered_json{{"volumes", json::array()},
                         {"bind_mounts",
                          {{{"index", 0}, {"host_path", (dir / "data").string()}, {"container_path", "/data"},
                            {"read_only", true}, {"kind", "directory"}, {"included", true}, {"size_bytes", 0},
                            {"status", "ok"}}}}}
                             .dump()));
  // The container does not mount this folder: the probe looks at the given host path, not at the
  // container's binds.
  EXPECT_EQ(h.call("probe_bind_mount_target", {{"containerName", name}, {"hostPath", (dir / "empty").string()}}),
            R"(ok {"result":"empty"})");
  EXPECT_EQ(h.call("probe_bind_mount_target", {{"containerName", name}, {"hostPath", (dir / "missing").string()}}),
            R"(ok {"result":"missing"})");

  const std::string unknown = "tw-gbk-none-" + kPlanningPid;
  // The host folder exists, so the error can only come from the container name. The rest of the
  // message is the engine's, hence only its start and the name are checked.
  for (const char* command : {"inspect_backup_targets", "probe_bind_mount_target", "estimate_bind_mount_size"}) {
    const auto answer = h.call(command, {{"containerName", unknown}, {"hostPath", (dir / "data").string()}});
    EXPECT_TRUE(answer.starts_with(R"(error {"type":"DockerApiError","message":")")) << command << ": " << answer;
    EXPECT_NE(answer.find(unknown), std::string::npos) << answer;
  }
  // The test's own container mounts a path below dir as well; the label filter keeps it out of the
  // count.
  EXPECT_EQ(planning_helpers_under(h, dir.path()), 0u);
  // A relative path is refused, and the message speaks of archivePath although the argument is
  // savePath.
  EXPECT_EQ(h.call("preview_backup", {{"savePath", "web.tar.gz"}}),
            R"(error {"type":"Command","message":"archivePath must be an absolute path"})");
  // The container goes before its image, as an engine refuses to remove an image that a running
  // container uses.
  h.request("DELETE", "/containers/" + name + "?force=true");
  h.request("DELETE", "/images/" + h.image_repo() + ":1?force=true");
}

TEST(BackupPlanningCommands, SizeEstimateIsDuOrZero) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  BackupCommandHarness h(engine);
  testing::TempDir dir("tw-gbk-size");
  fs::create_directories(dir / "data" / "sub");
  // The files hold 12345 + 1 bytes, but du -sb also adds the folders' own sizes, which depend on
  // the file system, so the expected figure is measured rather than written here.
  std::ofstream(dir / "data" / "a") << std::string(12345, 'a');
  std::ofstream(dir / "data" / "sub" / "b") << "b";
  const std::string name = "tw-gbk-size-" + kPlanningPid;
  h.make_container(name);

  // What du -sb says of the same folder here.
  FILE* pipe = ::popen(("du -sb " + (dir / "data").string()).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  ASSERT_NE(::fgets(line, sizeof line, pipe), nullptr);
  ::pclose(pipe);
  // du prints the size, a tab and the path: with two folders of 4096 bytes the line starts with
  // 20538, and only that is kept.
  const std::string figure = std::string(line).substr(0, std::string(line).find('\t'));

  EXPECT_EQ(h.call("estimate_bind_mount_size", {{"containerName", name}, {"hostPath", (dir / "data").string()}}),
            "ok " + figure);
  // A missing path answers 0 rather than an error, unlike an unknown container.
  EXPECT_EQ(h.call("estimate_bind_mount_size", {{"containerName", name}, {"hostPath", (dir / "missing").string()}}),
            "ok 0");
  EXPECT_EQ(planning_helpers_under(h, dir.path()), 0u);
  h.request("DELETE", "/containers/" + name + "?force=true");
  h.request("DELETE", "/images/" + h.image_repo() + ":1?force=true");
}

}  // namespace
}  // namespace tidewharf::gui::commands::backup_test
