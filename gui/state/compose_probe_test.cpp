/*
 * Runs the compose probe against a shell script that poses as docker and logs every start. The log
 * shows both how often the program really ran, which tells cached answers from fresh ones, and
 * which DOCKER_HOST each run received. PATH and DOCKER_HOST are changed through scoped helpers
 * that live as long as the test needs them.
 */
#include "gui/state/compose_probe.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::state {
namespace {

using testing::run_async;

// A "docker" program first on PATH that logs each run's DOCKER_HOST and
// answers with the given output and exit code.
class ScriptedDocker {
 public:
  ScriptedDocker(const std::string& output, int code) : path_("PATH", dir_.path().string() + ":/usr/bin:/bin") {
    const auto script = dir_ / "docker";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is made executable. In the shell, ${DOCKER_HOST-unset} gives "unset" only for a
    // variable that does not exist, not for an empty one.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "echo \"$* DOCKER_HOST=${DOCKER_HOST-unset}\" >> '" << log().string() << "'\n"
                          << "printf '%s' '" << output << "'\nexit " << code << "\n";
    ::chmod(script.c_str(), 0755);
  }
  std::filesystem::path log() const { return dir_ / "runs.log"; }
  std::string runs() const { return std::filesystem::exists(log()) ? testing::read_file(log()) : ""; }

 private:
  // Declared before path_ because the PATH value is built from this folder; members are
  // initialised in this order and destroyed in reverse.
  testing::TempDir dir_;
  testing::ScopedEnv path_;
};

TEST(ComposeProbe, AnswersFromTheCacheUntilRefreshedAndAimsAtTheConnection) {
  ScriptedDocker docker("2.24.5\n", 0);
  // Held in an optional so that the variable can be changed halfway through the test with a second
  // emplace.
  std::optional<testing::ScopedEnv> docker_host;
  docker_host.emplace("DOCKER_HOST", std::nullopt);
  AppState state = new_app_state();
  const DockerClient tcp = DockerClient::tcp("LOCALHOST", "http://10.0.0.5:2375");
  const ComposeToolchainStatus available{ComposeAvailable{"2.24.5"}};
  EXPECT_EQ(run_async(probe_compose_toolchain(state, tcp, false)), available);
  EXPECT_EQ(run_async(probe_compose_toolchain(state, tcp, false)), available);
  EXPECT_EQ(docker.runs(), "compose version --short DOCKER_HOST=tcp://10.0.0.5:2375\n");
  run_async(probe_compose_toolchain(state, tcp, true));
  run_async(probe_compose_toolchain(state, DockerClient::local("LOCALHOST"), false));
  run_async(probe_compose_toolchain(state, DockerClient::wsl2("w", 2375), false));
  // The default local engine is the one the user's own DOCKER_HOST names; a
  // connection that names its engine wins over it.
  docker_host.emplace("DOCKER_HOST", "unix:///run/user/1000/docker.sock");
  run_async(probe_compose_toolchain(state, DockerClient::local("LOCALHOST"), true));
  run_async(probe_compose_toolchain(state, DockerClient::local("LOCALHOST", "/run/e.sock"), true));
  // One line per real run, in call order: the first miss, the tcp refresh, the misses for local
  // and WSL2, then the two local refreshes under the changed variable.
  EXPECT_EQ(docker.runs(),
            "compose version --short DOCKER_HOST=tcp://10.0.0.5:2375\n"
            "compose version --short DOCKER_HOST=tcp://10.0.0.5:2375\n"
            "compose version --short DOCKER_HOST=unset\n"
            "compose version --short DOCKER_HOST=tcp://127.0.0.1:2375\n"
            "compose version --short DOCKER_HOST=unix:///run/user/1000/docker.sock\n"
            "compose version --short DOCKER_HOST=unix:///run/e.sock\n");
}

// The output is a valid version, so the exit code 1 alone decides the result.
TEST(ComposeProbe, AFailedRunIsAMissingPlugin) {
  ScriptedDocker docker("2.24.5", 1);
  AppState state = new_app_state();
  EXPECT_EQ(run_async(probe_compose_toolchain(state, DockerClient::local("LOCALHOST"), false)),
            ComposeToolchainStatus{ComposePluginMissing{}});
}

}  // namespace
}  // namespace tidewharf::gui::state
