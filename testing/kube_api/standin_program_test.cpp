#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "testing/kube_api/kubectl_fixture.hpp"

namespace tidewharf::testing::kube_api {
namespace {

namespace http = boost::beast::http;

// The program with its standard input and output on pipes.
class StandinProcess {
 public:
  explicit StandinProcess(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<char*> argv;
      std::string program = program_path("tidewharf-kube-standin").string();
      argv.push_back(program.data());
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = ::fdopen(out[0], "r");
  }
  ~StandinProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    close_stdin();
    if (stdout_) ::fclose(stdout_);
  }

  std::string first_line() {
    char line[256] = {};
    if (!::fgets(line, sizeof line, stdout_)) return "";
    return line;
  }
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
  FILE* stdout_ = nullptr;
};

http::response<http::string_body> control_post(std::uint16_t port, const std::string& target, const std::string& body) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::address_v4::loopback(), port});
  http::request<http::string_body> request{http::verb::post, target, 11};
  request.set(http::field::host, "127.0.0.1");
  request.body() = body;
  request.prepare_payload();
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return response;
}

TEST(StandinProgram, ServesItsSeedsTakesControlAndLeavesNothingBehind) {
  auto kubectl = fetched_kubectl();
  if (kubectl.empty()) {
    if (in_ci()) FAIL() << "Debian's kubectl was not fetched";
    GTEST_SKIP() << "Debian's kubectl was not fetched";
  }
  for (const bool by_signal : {false, true}) {
    TempDir dir("tw-kube-prog");
    TempDir home("tw-kube-home");
    TempDir seeds("tw-kube-seeds");
    auto seed = seeds / "seed.yaml";
    std::ofstream(seed) << "apiVersion: v1\nkind: Namespace\nmetadata:\n  name: shop\n---\n"
                           "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\n  namespace: shop\n"
                           "data:\n  port: \"8080\"\n  debug: 'true'\n";
    StandinProcess standin({"--dir", dir.path().string(), "--seed", seed.string()});
    std::string ready = standin.first_line();
    ASSERT_THAT(ready, ::testing::MatchesRegex("ready [0-9]+ [0-9]+\n"));
    std::uint16_t control = static_cast<std::uint16_t>(std::stoi(ready.substr(ready.rfind(' ') + 1)));

    auto get = [&](const std::string& name) {
      platform::ChildCommand command{kubectl.string(), {"get", "configmap", name, "-n", "shop", "-o", "json"}};
      command.env = {{"HOME", home.path().string()}, {"KUBECONFIG", (dir / "kubeconfig-token").string()}};
      return run_async(platform::run_captured(command));
    };
    auto seeded = get("settings");
    ASSERT_EQ(seeded.exit_code, 0) << seeded.err;
    EXPECT_EQ(nlohmann::json::parse(seeded.out)["data"],
              (nlohmann::json{{"port", "8080"}, {"debug", "true"}}));

    auto added = control_post(control, "/seed",
                              "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: later, namespace: shop}\n");
    EXPECT_EQ(added.result_int(), 200) << added.body();
    EXPECT_EQ(get("later").exit_code, 0);
    auto refused = control_post(control, "/seed", "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: Nope}\n");
    EXPECT_EQ(refused.result_int(), 422) << refused.body();
    EXPECT_EQ(control_post(control, "/reset", "").result_int(), 200);
    EXPECT_NE(get("later").exit_code, 0);
    EXPECT_EQ(get("settings").exit_code, 0);

    if (by_signal) {
      standin.signal(SIGTERM);
    } else {
      standin.close_stdin();
    }
    EXPECT_EQ(standin.wait(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "stopped by signal: " << by_signal;
  }
}

}  // namespace
}  // namespace tidewharf::testing::kube_api
