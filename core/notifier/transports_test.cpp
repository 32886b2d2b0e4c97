#include "core/notifier/transports.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "platform/base64.hpp"
#include "testing/async.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/notification_receiver.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::core::notifier {
namespace {

using Json = nlohmann::json;

class Transports : public ::testing::Test {
 protected:
  Transports()
      : db_((db::run_db_migrations(dir_ / "tidewharf.db"), db::open_database(dir_ / "tidewharf.db"))),
        dispatcher_(dir_.path(), nullptr, settings()) {}

  TransportSettings settings() {
    TransportSettings s;
    s.telegram_base = receiver_.base_url() + "/tg";
    s.discord_base = receiver_.base_url();
    s.connect_timeout = std::chrono::seconds(2);
    s.request_timeout = std::chrono::seconds(5);
    return s;
  }
  std::string local(const std::string& rest) { return "127.0.0.1:" + std::to_string(receiver_.port()) + rest; }
  // Saves the channel, then delivers through it as alert delivery does.
  DeliveryOutcome deliver(const std::string& url, const std::string& title = "Warning: Disk",
                          const std::string& body = "Container event matched rule Disk") {
    const auto channel = upsert_notification_channel(db_, dispatcher_.secret_store(), std::nullopt, "c", url, true);
    return testing::run_async(dispatcher_.dispatch(dispatcher_.prepare(db_, channel.id), title, body));
  }
  std::string delivery_failure(const std::string& url) {
    try {
      deliver(url);
    } catch (const NotifierError& e) {
      EXPECT_EQ(e.kind(), NotifierError::Kind::Http);
      return e.what();
    }
    return "delivered";
  }

  testing::ScopedEnv enabled_{kSecretStoreDisableEnv, std::nullopt};
  testing::NotificationReceiver receiver_{{
      {"POST /hook", {200, "{}", {}}},
      {"POST /alerts", {200, "{}", {}}},
      {"POST /sub/message", {200, "{}", {}}},
      {"POST /tg/bot123:abc/sendMessage", {200, "{}", {}}},
      {"POST /api/webhooks/123/tok", {204, "", {}}},
      {"POST /moved", {307, "", "Location: /hook\r\n"}},
  }};
  testing::TempDir dir_;
  SQLite::Database db_;
  NotificationDispatcher dispatcher_;
};

TEST_F(Transports, EachServiceGetsItsRequest) {
  EXPECT_EQ(deliver("generic+http://" + local("/hook?k=v")), DeliveryOutcome{Delivered{}});
  EXPECT_EQ(deliver("ntfy://me:pw@" + local("/alerts?disabletls=Yes&x=a b")), DeliveryOutcome{Delivered{}});
  EXPECT_EQ(deliver("gotify://" + local("/sub/GTOKEN?disabletls=1")), DeliveryOutcome{Delivered{}});
  EXPECT_EQ(deliver("telegram://123:abc@telegram?chats=11, ,-22"), DeliveryOutcome{Delivered{}});
  EXPECT_EQ(deliver("discord://tok@123", "  Disk ", ""), DeliveryOutcome{Delivered{}});

  const auto r = receiver_.requests();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].target, "/hook?k=v");
  EXPECT_EQ(r[0].header("Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(r[0].body), (Json{{"title", "Warning: Disk"}, {"body", "Container event matched rule Disk"}}));

  EXPECT_EQ(r[1].target, "/alerts?x=a+b");
  EXPECT_EQ(r[1].header("Authorization"), "Basic " + platform::encode_base64("me:pw"));
  EXPECT_EQ(r[1].header("Title"), "Warning: Disk");
  EXPECT_EQ(r[1].header("Content-Type"), std::nullopt);
  EXPECT_EQ(r[1].body, "Container event matched rule Disk");

  EXPECT_EQ(r[2].target, "/sub/message?token=GTOKEN");
  EXPECT_EQ(r[2].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r[2].body, "title=Warning%3A+Disk&message=Container+event+matched+rule+Disk");

  const std::string text = "Warning: Disk\nContainer event matched rule Disk";
  EXPECT_EQ(Json::parse(r[3].body), (Json{{"chat_id", "11"}, {"text", text}}));
  EXPECT_EQ(Json::parse(r[4].body), (Json{{"chat_id", "-22"}, {"text", text}}));
  EXPECT_EQ(r[5].path(), "/api/webhooks/123/tok");
  EXPECT_EQ(Json::parse(r[5].body), (Json{{"content", "Disk"}}));
}

TEST_F(Transports, FailuresNameNeitherUrlNorToken) {
  const std::string text = delivery_failure("gotify://" + local("/nowhere/SECRETTOKEN?disabletls=1"));
  EXPECT_EQ(text, "HTTP status client error (404 Not Found)");
  const std::string refused =
      delivery_failure("generic+http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/SECRETPATH");
  EXPECT_TRUE(refused.starts_with("error sending request: ")) << refused;
  EXPECT_EQ(refused.find("SECRETPATH"), std::string::npos);
  // A redirect followed to a success counts as sent.
  EXPECT_EQ(deliver("generic+http://" + local("/moved")), DeliveryOutcome{Delivered{}});
}

// Whether any of the secret is left outside the placeholders.
bool secret_left(std::string_view text, std::string_view secret) {
  for (auto at = text.find(kSecretPlaceholder);; at = text.find(kSecretPlaceholder)) {
    if (text.substr(0, at).find(secret) != std::string_view::npos) return true;
    if (at == std::string_view::npos) return false;
    text.remove_prefix(at + kSecretPlaceholder.size());
  }
}

// A short secret may occur inside the placeholder that replaces it ("ec" in
// "{{secret_ref}}"): each occurrence is replaced once, and the answer comes.
TEST(TransportSecrets, ShortSecretsAreTakenOutOfErrorTextsOnce) {
  struct Case {
    std::string text, secret;
  };
  const Case cases[] = {
      {"POST http://h/e failed: error", "e"},
      {"POST http://h/ec failed: connect", "ec"},
      {"POST http://h/ref: refused", "ref"},
      {"POST http://h/secret: secret", "secret"},
      {"POST http://u:secret_ref@h/: x", "secret_ref"},
      {"POST http://h/{{secret_ref}}: x", "{{secret_ref}}"},
      {"}} and {{", "}"},
  };
  for (const auto& c : cases) {
    const std::string out = without_secret(c.text, c.secret);
    EXPECT_NE(out.find(kSecretPlaceholder), std::string::npos) << c.text << " -> " << out;
    EXPECT_FALSE(secret_left(out, c.secret)) << c.text << " -> " << out;
  }
  EXPECT_EQ(without_secret("a/ec", std::nullopt), "a/ec");
  EXPECT_EQ(without_secret("a/ec", ""), "a/ec");
}

// Through a real failed delivery, whose error text holds these secrets
// ("error", "connect", "request").
TEST_F(Transports, ShortSecretsInDeliveryFailuresAnswerAtOnce) {
  const std::string port = std::to_string(testing::unused_loopback_port());
  const std::pair<std::string, std::string> cases[] = {
      {"generic+http://127.0.0.1:" + port + "/e", "e"},
      {"generic+http://127.0.0.1:" + port + "/ec", "ec"},
      {"ntfy://me:t@127.0.0.1:" + port + "/topic?disabletls=1", "t"},
  };
  for (const auto& [url, secret] : cases) {
    const std::string text = delivery_failure(url);
    EXPECT_NE(text.find(kSecretPlaceholder), std::string::npos) << url << ": " << text;
    EXPECT_FALSE(secret_left(text, secret)) << url << ": " << text;
  }
}

TEST(TransportRequests, BuildingRefusals) {
  ipc::NotificationChannelRecord ntfy{"n", "n", ipc::ChannelKind::Ntfy, "ntfy://h/t?scheme=ftp", true, false};
  ipc::NotificationChannelRecord tg{"t", "t", ipc::ChannelKind::Telegram, "telegram://{{secret_ref}}@telegram?chats=,,",
                                    true, false};
  ipc::NotificationChannelRecord gotify{"g", "g", ipc::ChannelKind::Gotify, std::nullopt, true, false};
  auto refusal = [](const ipc::NotificationChannelRecord& r, std::optional<std::string> secret) {
    try {
      build_delivery_requests(r, secret, "t", "b");
    } catch (const NotifierError& e) {
      return std::string(e.what());
    }
    return std::string("built");
  };
  EXPECT_EQ(refusal(ntfy, std::nullopt), "Unsupported notification delivery scheme: ftp");
  EXPECT_EQ(refusal(tg, "1:a"), "Telegram notification URL must include at least one chat id");
  EXPECT_EQ(refusal(gotify, std::nullopt), "Missing Gotify token");
  EXPECT_EQ(refusal(gotify, "x"), "Notification channel g is missing a redacted URL");
  const auto empty_title = build_delivery_requests(
      {"n", "n", ipc::ChannelKind::Ntfy, "ntfy://h/t", true, false}, std::nullopt, "", "b");
  ASSERT_EQ(empty_title.size(), 1u);
  EXPECT_EQ(empty_title[0].url, "https://h/t");
  EXPECT_EQ(empty_title[0].headers, (std::vector<std::pair<std::string, std::string>>{{"Title", ""}}));
  EXPECT_EQ(compose_message_text(" ", " "), "");
}

}  // namespace
}  // namespace tidewharf::core::notifier
