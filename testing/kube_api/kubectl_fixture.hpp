#pragma once

// A running stand-in and Debian's kubectl pointed at it, HOME in a folder of
// the test's own so no cache or config of the machine takes part.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "testing/async.hpp"
#include "testing/kube_api/standin.hpp"
#include "testing/paths.hpp"

namespace tidewharf::testing::kube_api {

// The kubectl the build fetched; empty when the fetch could not be made.
inline std::filesystem::path fetched_kubectl() {
  const char* path = std::getenv("TIDEWHARF_KUBECTL");
  if (!path || !std::filesystem::exists(path)) return {};
  return path;
}

// The same for a test program that does not run after the kubectl fixture:
// fetched into the build tree as the fixture does, once for the test
// programs running side by side (under a lock); empty when it cannot be had.
inline std::filesystem::path fetched_or_fetch_kubectl() {
  if (auto fetched = fetched_kubectl(); !fetched.empty()) return fetched;
  const auto dir = binary_dir() / "kubectl-debian";
  const auto kubectl = dir / "usr/bin/kubectl";
  if (!std::filesystem::exists(kubectl)) {
    const std::string fetch = (source_dir() / "scripts/fetch-kubectl").string();
    const std::string command = "flock " + dir.string() + ".lock " + fetch + " " + dir.string();
    if (std::system(command.c_str()) != 0) return {};
  }
  return std::filesystem::exists(kubectl) ? kubectl : std::filesystem::path();
}

// A program running beside the test with its standard input and output on
// pipes, killed at the end of the scope if it is still there.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~BackgroundRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    close_stdin();
    ::close(stdout_);
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Reads until what it printed so far holds `text` (true) or the time is
  // up or its output ends (false). Everything read stays in output().
  bool wait_for(const std::string& text,
                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (output_.find(text, searched_) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      auto n = ::read(stdout_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    searched_ = output_.find(text, searched_) + text.size();
    return true;
  }
  const std::string& output() const { return output_; }
  void close_stdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  void signal(int number) { ::kill(pid_, number); }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string output_;
  std::size_t searched_ = 0;
};

class KubectlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kubectl_ = fetched_kubectl();
    if (kubectl_.empty()) {
      if (running_under_ci()) FAIL() << "Debian's kubectl was not fetched (scripts/fetch-kubectl)";
      GTEST_SKIP() << "Debian's kubectl was not fetched (scripts/fetch-kubectl)";
    }
    standin_.start();
  }

  // kubectl with the given arguments through one of the stand-in's
  // kubeconfig files; `extra` variables go on top.
  platform::CapturedRun kubectl(std::vector<std::string> args, const std::string& way = "token",
                                std::map<std::string, std::string> extra = {}) {
    platform::ChildCommand command{kubectl_.string(), std::move(args), std::move(extra)};
    command.env["HOME"] = home_.path().string();
    if (!command.env.contains("KUBECONFIG"))
      command.env["KUBECONFIG"] = standin_.kubeconfig(way).string();
    auto run = run_async(platform::run_captured_for(command, std::chrono::seconds(60)));
    if (!run) throw std::runtime_error("kubectl did not finish within 60 s");
    return *run;
  }

  // kubectl left running beside the test (a follow, a watch).
  std::unique_ptr<BackgroundRun> kubectl_background(const std::vector<std::string>& args) {
    return std::make_unique<BackgroundRun>(
        kubectl_.string(), args,
        std::map<std::string, std::string>{{"HOME", home_.path().string()},
                                           {"KUBECONFIG", standin_.kubeconfig("token").string()}});
  }

  // The same, expected to succeed: its standard output.
  std::string kubectl_ok(std::vector<std::string> args, const std::string& way = "token") {
    auto run = kubectl(args, way);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
  }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    auto path = files_ / name;
    std::ofstream(path) << text;
    return path;
  }

  TempDir dir_{"tw-kube"};
  TempDir home_{"tw-kube-home"};
  TempDir files_{"tw-kube-files"};
  KubeApiStandin standin_{StandinOptions{dir_.path()}};
  std::filesystem::path kubectl_;
};

// A pod in `ns` with one container per name, labels and phase as given.
inline nlohmann::json pod(const std::string& ns, const std::string& name,
                          nlohmann::json labels = nlohmann::json::object(),
                          const std::string& phase = "Running",
                          std::vector<std::string> containers = {"main"}) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& c : containers) list.push_back({{"name", c}, {"image", "busybox"}});
  return {{"apiVersion", "v1"},
          {"kind", "Pod"},
          {"metadata", {{"name", name}, {"namespace", ns}, {"labels", labels}}},
          {"spec", {{"containers", list}, {"nodeName", "node-1"}}},
          {"status", {{"phase", phase}}}};
}

inline nlohmann::json namespace_object(const std::string& name) {
  return {{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", name}}}};
}

}  // namespace tidewharf::testing::kube_api
