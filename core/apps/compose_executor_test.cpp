/*
 * Runs the generated compose commands through a real shell against a docker script that records
 * its calls, so quoting, file modes, exit statuses and working folders are tested without an
 * engine or an SSH host. The remote tests reach the script through a runner that executes command
 * strings on this machine, the local test through a changed PATH. The tests read the calls log
 * back, and a marker file named fail beside the script makes later runs fail.
 */
#include "core/apps/compose_executor.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/apps/app_files.hpp"
#include "core/apps/remote_compose.hpp"
#include "core/error/core_api_error.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::apps {
namespace {

namespace fs = std::filesystem;
using error::CoreApiError;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// A "docker" of our own that logs its arguments and working folder, and
// fails when asked to.
void write_docker_stand_in(const fs::path& bin) {
  fs::create_directories(bin);
  // The script logs before it looks for the marker, so a failing run still leaves a line in calls.
  // Both files are found through $0, since the working folder is itself under test.
  std::ofstream(bin / "docker") << "#!/bin/sh\n"
                                   "echo \"$PWD $*\" >> \"$(dirname \"$0\")/calls\"\n"
                                   "[ -f \"$(dirname \"$0\")/fail\" ] && { echo 'boom on stderr' >&2; exit 3; }\n"
                                   "echo ok\n";
  fs::permissions(bin / "docker", fs::perms::owner_all);
}

// The commands a remote host would get, run by this machine's shell with
// the input on standard input, the stand-in docker first on PATH.
class ShellRunner final : public RemoteCommandRunner {
 public:
  explicit ShellRunner(fs::path dir) : dir_(std::move(dir)) {}
  RemoteCommandOutput run(const std::string& command, const std::string& input) override {
    commands.push_back(command);
    std::ofstream(dir_ / "in", std::ios::binary) << input;
    // The command is quoted again as the one argument of sh -c, so the inner shell sees it exactly
    // as built, while :$PATH stays outside the quotes for the outer shell to expand.
    const std::string line = "PATH=" + shell_single_quote((dir_ / "bin").string()) + ":$PATH sh -c " +
                             shell_single_quote(command) + " < " + shell_single_quote((dir_ / "in").string()) + " > " +
                             shell_single_quote((dir_ / "out").string()) + " 2> " +
                             shell_single_quote((dir_ / "err").string());
    const int status = std::system(line.c_str());
    // std::system returns a wait status, not the exit code: exit 3 arrives as 768 on Linux, and
    // WEXITSTATUS gives the 3 back.
    return {read_file(dir_ / "out"), read_file(dir_ / "err"), static_cast<std::uint32_t>(WEXITSTATUS(status))};
  }
  std::vector<std::string> commands;

 private:
  fs::path dir_;
};

// GoogleTest builds a new fixture for each test, so the calls log and the fail marker do not carry
// over from one test to the next.
class ComposeExecutor : public ::testing::Test {
 protected:
  ComposeExecutor() { write_docker_stand_in(dir_ / "bin"); }

  AppComposeContext context_of(const std::string& root) const {
    return {.host_id = "host-1",
            .project_name = "web",
            .compose_yaml = "services:\n  app: {image: x}\n",
            .override_yaml = "services:\n  app: {labels: {a: b}}\n",
            .apps_data_root = root,
            .env = {{"SECRET", "s3cr3t value"}, {"A", "1"}}};
  }

  // Turns success or failure into one string for a plain comparison. Exceptions other than
  // CoreApiError pass through and fail the test.
  std::string message_of(const std::function<void()>& call) {
    try {
      call();
    } catch (const CoreApiError& e) {
      return e.what();
    }
    return "succeeded";
  }

  testing::TempDir dir_;
};

TEST_F(ComposeExecutor, RemoteRunWritesPrivateFilesAndRunsCompose) {
  ShellRunner runner(dir_.path());
  const std::string root = (dir_ / "it's root").string() + "///";
  const auto context = context_of(root);
  preflight_remote_app_compose(runner, context);
  ASSERT_EQ(runner.commands.size(), 6U);
  const fs::path apps = dir_ / "it's root" / ".tidewharf" / "apps";
  EXPECT_TRUE(fs::is_directory(apps));
  EXPECT_FALSE(fs::exists(apps / ".write_probe"));

  // A large compose file travels on standard input, not on the line.
  auto large = context;
  large.compose_yaml = "services:\n  app: {image: x}\n# " + std::string(300 * 1024, 'x') + "\n";
  const auto output = run_remote_app_compose(runner, large, AppComposeAction::Up);
  EXPECT_EQ(output.stdout_text, "ok\n");
  // The list holds the preflight's commands as well as the run's. The size limit shows that the
  // 300 KiB text is not in a command line, and the search shows the same for the secret.
  for (const auto& command : runner.commands) {
    EXPECT_LT(command.size(), 1024U);
    EXPECT_EQ(command.find("s3cr3t"), std::string::npos);
  }
  const fs::path project = apps / "web";
  EXPECT_EQ(read_file(project / "base.yml"), large.compose_yaml);
  EXPECT_EQ(read_file(project / "tidewharf.override.yml"), large.override_yaml);
  // env is a std::map, so the lines come out sorted by key: A precedes SECRET although the context
  // lists it second.
  EXPECT_EQ(read_file(project / ".env"), "A=1\nSECRET=s3cr3t value\n");
  for (const char* name : {"base.yml", "tidewharf.override.yml", ".env"}) {
    EXPECT_EQ(mode_of(project / name), fs::perms::owner_read | fs::perms::owner_write) << name;
  }
  // The log line starts with the working folder, so this match also proves that compose ran inside
  // the project folder, on which the relative file names depend.
  EXPECT_NE(read_file(dir_ / "bin" / "calls")
                .find(project.string() + " compose --env-file .env -f base.yml -f tidewharf.override.yml -p web up -d"),
            std::string::npos);

  // A down run rewrites the files first.
  fs::remove(project / ".env");
  run_remote_app_compose(runner, context, AppComposeAction::Down);
  EXPECT_TRUE(fs::exists(project / ".env"));
  EXPECT_NE(read_file(dir_ / "bin" / "calls").find("-p web down"), std::string::npos);
}

TEST_F(ComposeExecutor, RemoteFailures) {
  ShellRunner runner(dir_.path());
  auto context = context_of((dir_ / "root").string());
  context.apps_data_root.reset();
  EXPECT_EQ(message_of([&] { run_remote_app_compose(runner, context, AppComposeAction::Up); }),
            "invalid param: apps_data_root is required");
  EXPECT_EQ(message_of([&] { preflight_remote_app_compose(runner, context); }),
            "invalid param: apps_data_root is required");
  context.apps_data_root = "/srv/../x";
  EXPECT_EQ(message_of([&] { preflight_remote_app_compose(runner, context); }),
            "invalid param: apps_data_root cannot contain '..' path segments");
  // Bad roots are refused before the host is touched.
  EXPECT_TRUE(runner.commands.empty());

  std::ofstream(dir_ / "bin" / "fail") << "";
  context = context_of((dir_ / "root").string());
  EXPECT_EQ(message_of([&] { run_remote_app_compose(runner, context, AppComposeAction::Up); }),
            "remote docker compose failed with status 3: boom on stderr");

  // The folder vanishing before compose runs is told apart.
  const std::string dir = remote_app_dir(*context.apps_data_root, "web");
  fs::remove_all(dir);
  EXPECT_EQ(message_of([&] { run_remote_step(runner, "remote docker compose", remote_compose_command(false, dir, "web")); }),
            "not found: remote compose artifact directory is missing");
  // Status 91 alone does not count as a missing folder, nor does the marker text from a command
  // that exits 0. The last case shows standard output used as the message when standard error is
  // empty.
  EXPECT_EQ(message_of([&] { run_remote_step(runner, "step", "exit 91"); }), "step failed with status 91: no output");
  EXPECT_EQ(message_of([&] { run_remote_step(runner, "step", "echo __TIDEWHARF_REMOTE_PATH_MISSING__"); }), "succeeded");
  EXPECT_EQ(message_of([&] { run_remote_step(runner, "step", "echo out; exit 2"); }), "step failed with status 2: out");
}

TEST_F(ComposeExecutor, LocalRunKeepsAPrivateFolderPerHostAndProject) {
  const char* old_path = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer from getenv. PATH belongs to the whole test
  // process, so the copy is put back at the end.
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", ((dir_ / "bin").string() + ":" + saved).c_str(), 1);
  LocalComposeTarget target{host_resolver::DockerClient::local("local"), {}, dir_ / "data" / "apps"};
  target.engine.detected_kind = host_resolver::RuntimeKind::Docker;
  const auto context = context_of("");
  const auto output = testing::run_async(run_local_app_compose(target, context, AppComposeAction::Up));
  EXPECT_EQ(output.stdout_text, "ok\n");
  const fs::path project = local_app_dir(target.apps_files_root, "host-1", "web");
  EXPECT_NE(local_app_dir(target.apps_files_root, "host-2", "web"), project);
  EXPECT_EQ(mode_of(project), fs::perms::owner_all);
  EXPECT_EQ(mode_of(project / ".env"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(project / ".env"), "A=1\nSECRET=s3cr3t value\n");
  const std::string calls = read_file(dir_ / "bin" / "calls");
  EXPECT_NE(calls.find(project.string() + " compose --env-file " + (project / ".env").string()), std::string::npos);

  // Kept after the run, so relative binds keep their data.
  fs::create_directories(project / "data");
  std::ofstream(dir_ / "bin" / "fail") << "";
  EXPECT_EQ(message_of([&] { testing::run_async(run_local_app_compose(target, context, AppComposeAction::Up)); }),
            "docker compose failed: boom on stderr\n");
  EXPECT_TRUE(fs::is_directory(project / "data"));

  // The fail marker is still in place, so a docker call would report the boom text; the different
  // message shows that the engine kind is refused first.
  target.engine.detected_kind = host_resolver::RuntimeKind::Apple;
  EXPECT_EQ(message_of([&] { testing::run_async(run_local_app_compose(target, context, AppComposeAction::Up)); }),
            "Compose CLI is not supported for the Apple container engine");
  ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace tidewharf::core::apps
