#include <gmock/gmock.h>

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
class StandinProcess : public BackgroundRun {
 public:
  explicit StandinProcess(const std::vector<std::string>& args)
      : BackgroundRun(program_path("tidewharf-kube-standin").string(), args) {}

  // Waits for a newline and keeps it in the answer, so a caller can tell a whole line from none:
  // "" means the wait failed. Output after the first line is cut off.
  std::string first_line() {
    if (!wait_for("\n")) return "";
    return output().substr(0, output().find('\n') + 1);
  }
};

http::response<http::string_body> control_post(std::uint16_t port, const std::string& target,
                                               const std::string& body) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::address_v4::loopback(), port});
  http::request<http::string_body> request{http::verb::post, target, 11};
  request.set(http::field::host, "127.0.0.1");
  request.body() = body;
  // Has to follow the body, because it sets Content-Length from it.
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
    if (running_under_ci()) FAIL() << "Debian's kubectl was not fetched";
    GTEST_SKIP() << "Debian's kubectl was not fetched";
  }
  for (const bool by_signal : {false, true}) {
    TempDir dir("tw-kube-prog");
    TempDir home("tw-kube-home");
    // The seed file gets a directory of its own, because the last check wants the program's
    // directory empty.
    TempDir seeds("tw-kube-seeds");
    auto seed = seeds / "seed.yaml";
    std::ofstream(seed)
        << "apiVersion: v1\nkind: Namespace\nmetadata:\n  name: shop\n---\n"
           "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\n  namespace: shop\n"
           "data:\n  port: \"8080\"\n  debug: 'true'\n";
    StandinProcess standin({"--dir", dir.path().string(), "--seed", seed.string()});
    std::string ready = standin.first_line();
    ASSERT_THAT(ready, ::testing::MatchesRegex("ready [0-9]+ [0-9]+\n"));
    // For "ready 40001 40002\n" the text after the last space is "40002\n", and stoi stops at the
    // newline.
    std::uint16_t control =
        static_cast<std::uint16_t>(std::stoi(ready.substr(ready.rfind(' ') + 1)));

    auto get = [&](const std::string& name) {
      platform::ChildCommand command{kubectl.string(),
                                     {"get", "configmap", name, "-n", "shop", "-o", "json"}};
      // HOME is a temporary directory, so kubectl's cache lands neither in the user's home nor in
      // the directory that must end up empty.
      command.env = {{"HOME", home.path().string()},
                     {"KUBECONFIG", (dir / "kubeconfig-token").string()}};
      return run_async(platform::run_captured(command));
    };
    auto seeded = get("settings");
    ASSERT_EQ(seeded.exit_code, 0) << seeded.err;
    EXPECT_EQ(nlohmann::json::parse(seeded.out)["data"],
              (nlohmann::json{{"port", "8080"}, {"debug", "true"}}));

    auto added =
        control_post(control, "/seed",
                     "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: later, namespace: shop}\n");
    EXPECT_EQ(added.result_int(), 200) << added.body();
    EXPECT_EQ(get("later").exit_code, 0);
    // The capital letter makes the name invalid, which is a 422 and not a 400.
    auto refused =
        control_post(control, "/seed", "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: Nope}\n");
    EXPECT_EQ(refused.result_int(), 422) << refused.body();
    // A reset goes back to the seeds given at the start: the posted "later" is gone, while
    // "settings" from the seed file can still be read.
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
