#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/apps/apps_http_client.hpp"
#include "gui/apps_sync_netns/sync_harness.hpp"

namespace tidewharf::testing {
namespace {

namespace apps = core::apps;

// These tests only run inside their own network namespace (scripts/in-netns):
// the public address must be on this machine, and the catalogue client must
// trust the stand-ins' authority before its first use.
class NetnsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, kPublicAddress, &address.sin_addr);
    // The port stays 0, so the kernel picks a free one and the bind tells whether the address
    // belongs to this machine.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    ASSERT_TRUE(bound) << "not inside the test namespace: run through scripts/in-netns";
    ::setenv("SSL_CERT_FILE", CatalogStandIn::ca_file().c_str(), 1);
  }
};
// Registered during static initialisation, so SetUp runs before the first test; GoogleTest takes
// ownership of the pointer.
const auto* const netns_environment = ::testing::AddGlobalTestEnvironment(new NetnsEnvironment);

struct ClientAnswer {
  std::optional<apps::CatalogResponse> response;
  std::string error;
};

ClientAnswer client_get(CommandRuntime& runtime, apps::CatalogGet get) {
  // The request is a parameter and not a capture, so the coroutine's own frame keeps it alive
  // across the co_await.
  auto task = [](apps::CatalogGet request) -> boost::asio::awaitable<ClientAnswer> {
    try {
      co_return ClientAnswer{co_await apps::apps_http_client().get(std::move(request)), ""};
    } catch (const std::exception& e) {
      co_return ClientAnswer{std::nullopt, e.what()};
    }
  };
  return runtime.run(task(std::move(get)));
}

TEST(CatalogClient, FollowsNineRedirectsAndRefusesTheTenth) {
  SyncHarness h;
  // Nine redirects, back and forth between plain HTTP and TLS.
  const auto server = [&](int i) -> CatalogStandIn& { return i % 2 == 0 ? h.plain : h.tls; };
  // /hop0 to /hop8 are the nine redirects: even hops answer on plain, odd ones on TLS, so /hop8 on
  // plain leads to the final /hop9 on TLS.
  for (int i = 0; i < 9; ++i) {
    const std::string next = "/hop" + std::to_string(i + 1);
    server(i).route("/hop" + std::to_string(i), FeedAnswer{.status = 302, .body = "", .location = server(i + 1).base() + next});
  }
  server(9).route("/hop9", FeedAnswer{.body = "done"});
  const auto nine = client_get(h.runtime, {.url = h.plain.base() + "/hop0", .limit = 100});
  ASSERT_TRUE(nine.response) << nine.error;
  EXPECT_EQ(nine.response->status, 200u);
  EXPECT_EQ(nine.response->body, "done");

  h.plain.route("/ten0", FeedAnswer{.status = 301, .body = "", .location = "/ten1"});
  // /ten0 plus /ten1 to /ten9 make ten redirects. The answer from /ten9 is the one refused, so
  // /ten10 must not show up in the log.
  for (int i = 1; i < 10; ++i) {
    h.plain.route("/ten" + std::to_string(i), FeedAnswer{.status = 307, .body = "", .location = "/ten" + std::to_string(i + 1)});
  }
  h.plain.route("/ten10", FeedAnswer{.body = "never"});
  const auto ten = client_get(h.runtime, {.url = h.plain.base() + "/ten0", .limit = 100});
  EXPECT_EQ(ten.error, "redirect stopped: too many redirects");
  for (const auto& r : h.plain.requests()) EXPECT_NE(r.target, "/ten10");
  EXPECT_EQ(h.plain.requests().front().header("user-agent"), "tidewharf/0.1.0");
}

TEST(CatalogClient, NeverSendsARequestToALoopbackPeer) {
  SyncHarness h;
  h.loopback.route("/secret", FeedAnswer{.body = "secret"});
  h.plain.route("/bounce", FeedAnswer{.status = 302, .body = "", .location = h.loopback.base() + "/secret"});
  // Upper case and a trailing dot must not hide the loopback name.
  h.plain.route("/bounce-name", FeedAnswer{.status = 302, .body = "", .location = "https://LOCALHOST.:1/secret"});
  const std::string direct = h.loopback.base() + "/secret";
  EXPECT_EQ(client_get(h.runtime, {.url = direct, .limit = 100}).error,
            "refusing to fetch from private/loopback host: " + direct);
  for (const char* path : {"/bounce", "/bounce-name"}) {
    EXPECT_EQ(client_get(h.runtime, {.url = h.plain.base() + path, .limit = 100}).error,
              "redirect stopped: refusing to follow redirect to private/loopback host");
  }
  // Other schemes are not spoken, redirected or not.
  h.plain.route("/to-file", FeedAnswer{.status = 302, .body = "", .location = "file:///etc/passwd"});
  EXPECT_FALSE(client_get(h.runtime, {.url = h.plain.base() + "/to-file", .limit = 100}).error.empty());
  EXPECT_TRUE(h.loopback.requests().empty());
}

TEST(CatalogClient, ValidatorsKeepOnlyVisibleAscii) {
  apps::CatalogResponse r;
  // A tab passes although the test's name speaks of visible characters, while a single byte above
  // ASCII drops the whole value. Header names match whatever their case.
  r.headers = {{"ETag", "\"a\tb\""}, {"last-modified", "Mon, 01 Jan 2024 00:00:00 GMT\x80"}};
  EXPECT_EQ(r.validator("etag"), "\"a\tb\"");
  EXPECT_EQ(r.validator("Last-Modified"), std::nullopt);
  EXPECT_EQ(r.validator("x-none"), std::nullopt);
}

}  // namespace
}  // namespace tidewharf::testing
