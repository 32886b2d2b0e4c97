#include "core/notifier/relay.hpp"

#include <unistd.h>
#include <gtest/gtest.h>

#include <fstream>

#include "testing/async.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/notification_receiver.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::notifier {
namespace {

using Json = nlohmann::json;

const std::string kPing = R"({"version":1,"pid":7,"startedAt":"2026-01-01T00:00:00Z"})";

class Relay : public ::testing::Test {
 protected:
  void publish(std::uint16_t port, int version = 1) {
    std::ofstream(dir_ / "ipc.json") << Json{{"version", version}, {"pid", 7}, {"port", port}, {"token", "gui-token"},
                                             {"startedAt", "2026-01-01T00:00:00Z"}}
                                            .dump();
  }
  DeliveryOutcome send(const std::string& title = "Warning: X", const std::string& body = "B") {
    SystemNotificationRelay relay(dir_.path());
    return testing::run_async(relay.notify(title, body));
  }
  testing::TempDir dir_;
};

TEST_F(Relay, SkipsWithoutAUsableEndpoint) {
  testing::NotificationReceiver gui({{"GET /_ipc/ping", {200, kPing, {}}}});
  EXPECT_EQ(send(), DeliveryOutcome{Skipped{"GUI IPC discovery is missing"}});
  publish(gui.port(), 2);
  EXPECT_EQ(send(), DeliveryOutcome{Skipped{"GUI IPC discovery protocol 2 is not supported"}});
  EXPECT_TRUE(gui.requests().empty());

  publish(testing::unused_loopback_port());
  const auto stale = send();
  ASSERT_TRUE(std::holds_alternative<Skipped>(stale));
  EXPECT_TRUE(std::get<Skipped>(stale).reason.starts_with("GUI IPC ping failed: ")) << std::get<Skipped>(stale).reason;

  gui.set_route("GET /_ipc/ping", {200, R"({"version":3,"pid":7,"startedAt":"x"})", {}});
  publish(gui.port());
  EXPECT_EQ(send(), DeliveryOutcome{Skipped{"GUI IPC ping protocol 3 is not supported"}});
}

TEST_F(Relay, PostsTheNotificationWithTheBearerToken) {
  testing::NotificationReceiver gui(
      {{"GET /_ipc/ping", {200, kPing, {}}}, {"POST /v1/gui/system-notification", {200, "{}", {}}}});
  publish(gui.port());
  EXPECT_EQ(send("", ""), DeliveryOutcome{Delivered{}});
  const auto r = gui.requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].header("Authorization"), "Bearer gui-token");
  EXPECT_EQ(r[1].header("Authorization"), "Bearer gui-token");
  EXPECT_EQ(r[1].body, R"({"title":"","body":""})");

  gui.set_route("POST /v1/gui/system-notification", {401, "bad token", {}});
  EXPECT_EQ(send(), DeliveryOutcome{Failed{"GUI system notification relay returned 401 Unauthorized: bad token"}});
}

TEST_F(Relay, AListenerOfAnotherUserGetsNoToken) {
  if (::geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root";
  testing::ForeignListener foreign(65534);
  ASSERT_NE(foreign.port(), 0);
  publish(foreign.port());
  const auto outcome = send();
  ASSERT_TRUE(std::holds_alternative<Skipped>(outcome));
  EXPECT_EQ(std::get<Skipped>(outcome).reason, "GUI IPC port " + std::to_string(foreign.port()) + " is held by another user");
  EXPECT_EQ(foreign.requests_seen(), 0);
}

}  // namespace
}  // namespace tidewharf::core::notifier
