/*
 * Runs the build-cache prune against a shell script placed first on PATH, so no real docker
 * command is needed. Each test writes the script's outputs and exit code, drives the prune to
 * completion, then checks the returned totals, the recorded call or the thrown error. PATH and
 * DOCKER_HOST belong to the whole process, so both are changed only for the life of a scoped
 * object.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/system/prune.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::core::system {
namespace {

using testing::run_async;

// Puts a stand-in "docker" first on PATH for the life of the object. The
// stand-in records its arguments and DOCKER_HOST, then prints the given
// outputs and exits with the given code.
class StandInDocker {
 public:
  // getenv gives null for an unset variable, which std::string can't take, hence the empty
  // fallback. The old value is saved before setenv replaces it, and dir_ is already built because
  // it is declared first.
  StandInDocker() : old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
  }
  // This body runs before the members are destroyed, so PATH stops naming the directory while dir_
  // still exists.
  ~StandInDocker() { ::setenv("PATH", old_path_.c_str(), 1); }

  // Call this before each prune. It overwrites the previous files, so one object can serve several
  // cases. The outputs pass through files and cat, so quotes or dollar signs in them need no shell
  // escaping.
  void script(const std::string& out, const std::string& err, int code) {
    std::ofstream(dir_ / "out.txt") << out;
    std::ofstream(dir_ / "err.txt") << err;
    auto path = dir_ / "docker";
    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is made executable. The form without a colon, ${DOCKER_HOST-unset}, prints "unset" only when
    // the variable is absent; a set but empty one would print nothing.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "d=\"$(dirname \"$0\")\"\n"
                        << "echo \"$* DOCKER_HOST=${DOCKER_HOST-unset}\" > \"$d/call.txt\"\n"
                        << "cat \"$d/out.txt\"; cat \"$d/err.txt\" >&2\n"
                        << "exit " << code << "\n";
    ::chmod(path.c_str(), 0755);
  }
  // The script truncates call.txt on each run, so this is the latest call only, with the newline
  // echo adds.
  std::string call() const { return testing::read_file(dir_ / "call.txt"); }

 private:
  testing::TempDir dir_{"tw-docker"};
  std::string old_path_;
};

TEST(BuildCachePrune, ReadsTheCommandLinesReport) {
  StandInDocker docker;
  struct Case {
    const char* out;
    std::uint64_t count;
    std::int64_t bytes;
  } cases[] = {
      {"Deleted build cache objects:\nabc123\ndef456\nTotal reclaimed space: 1.5GB\n", 2, 1500000000},
      {"ID  RECLAIMABLE\r\nx1 true\r\nx2 true\r\nx3 true\r\nTotal: 12.3MB\r\n", 3, 12300000},
      {"Total reclaimed space: 0B\n", 0, 0},
      {"", 0, 0},
      {"WARNING: something\nok\n", 1, 0},
  };
  // Sizes use decimal units: 12.3MB is 12,300,000 bytes. Headings and the total line don't count
  // as objects, CRLF endings are accepted, and empty output gives zero for both.
  for (const auto& c : cases) {
    docker.script(c.out, "", 0);
    auto [count, bytes] = run_async(prune_build_cache(host_resolver::DockerClient::local("LOCALHOST")));
    EXPECT_EQ(count, c.count) << c.out;
    EXPECT_EQ(bytes, c.bytes) << c.out;
  }
}

TEST(BuildCachePrune, TellsTheCommandWhichEngine) {
  StandInDocker docker;
  const std::string users = "unix:///run/user/1000/docker.sock";
  struct Case {
    host_resolver::DockerClient client;
    std::optional<std::string> inherited;  // the DOCKER_HOST of this process
    std::string host;
  } cases[] = {
      {host_resolver::DockerClient::local("LOCALHOST"), std::nullopt, "unset"},
      // The default local engine is the one the user's own DOCKER_HOST names.
      {host_resolver::DockerClient::local("LOCALHOST"), users, users},
      // A connection that names its engine wins over it.
      {host_resolver::DockerClient::local("LOCALHOST", "/run/e.sock"), users, "unix:///run/e.sock"},
      {host_resolver::DockerClient::remote("h1", "https://10.0.0.2:2376"), users, "tcp://10.0.0.2:2376"},
      {host_resolver::DockerClient::wsl2("w", 23750), std::nullopt, "tcp://127.0.0.1:23750"},
  };
  for (const auto& c : cases) {
    // Lives for one iteration, so a case never sees the DOCKER_HOST of the case before it.
    testing::ScopedEnv docker_host("DOCKER_HOST", c.inherited);
    docker.script("", "", 0);
    run_async(prune_build_cache(c.client));
    EXPECT_EQ(docker.call(), "builder prune --force DOCKER_HOST=" + c.host + "\n") << c.inherited.value_or("unset");
  }
}

// The message is the trimmed stderr; if that is blank, the trimmed stdout; if both are empty, a
// fixed text.
TEST(BuildCachePrune, AFailedRunReportsItsOwnText) {
  StandInDocker docker;
  struct Case {
    const char* out;
    const char* err;
    const char* message;
  } cases[] = {
      {"ignored\n", "  buildx missing \n", "buildx missing"},
      {"  from stdout \n", " \n", "from stdout"},
      {"", "", "Docker build cache prune failed"},
  };
  for (const auto& c : cases) {
    docker.script(c.out, c.err, 1);
    try {
      run_async(prune_build_cache(host_resolver::DockerClient::local("LOCALHOST")));
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "expected a failure for " << c.message;
    } catch (const error::CoreApiError& e) {
      EXPECT_EQ(e.kind(), error::CoreApiError::Kind::Other);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(BuildCachePrune, AFailingStepFailsTheWholePrune) {
  // Only the build cache is switched on, so the engine (absent here) is never
  // asked; engine prunes in parallel tests would collide with ours anyway.
  StandInDocker docker;
  docker.script("", "cache is busy", 1);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket("/tmp/tw-no-such-dir/docker.sock"));
  try {
    run_async(prune_system(client, host_resolver::DockerClient::local("LOCALHOST", "/tmp/tw-e.sock"), {.build_cache = true}));
    ADD_FAILURE() << "expected the build-cache step to fail the prune";
  } catch (const error::CoreApiError& e) {
    EXPECT_EQ(e.kind(), error::CoreApiError::Kind::Other);
    EXPECT_STREQ(e.what(), "cache is busy");
  }
  // Shows that the error came from a command that really ran, and that it was given the
  // connection's own socket.
  EXPECT_EQ(docker.call(), "builder prune --force DOCKER_HOST=unix:///tmp/tw-e.sock\n");
}

}  // namespace
}  // namespace tidewharf::core::system
