#include "core/notifier/channel_url.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::notifier {
namespace {

using ipc::ChannelKind;

const std::string kRef(kSecretPlaceholder);

std::string url_failure(const std::string& url) {
  try {
    parse_channel_url(url);
  } catch (const NotifierError& e) {
    return e.what();
  }
  return "parsed";
}

TEST(ChannelUrls, SplitIntoKindRedactedFormAndSecret) {
  struct Case {
    std::string url;
    ChannelKind kind;
    std::string redacted;
    std::optional<std::string> secret;
  } cases[] = {
      {"telegram://123:abc@telegram?chats=11,-22&other=1", ChannelKind::Telegram,
       "telegram://" + kRef + "@telegram?chats=11,-22", "123:abc"},
      {"ntfy://10.0.0.5/alerts", ChannelKind::Ntfy, "ntfy://10.0.0.5/alerts", std::nullopt},
      {"ntfy://me:pw@ntfy.example:8080/alerts?x=1", ChannelKind::Ntfy, "ntfy://me:" + kRef + "@ntfy.example:8080/alerts?x=1",
       "pw"},
      {"gotify://push.example/sub/TOKEN/", ChannelKind::Gotify, "gotify://push.example/sub/" + kRef, "TOKEN"},
      {"discord://tok@123", ChannelKind::Discord, "discord://" + kRef + "@123", "tok"},
      {"DISCORD://tok:ignored@123?x=y", ChannelKind::Discord, "discord://" + kRef + "@123?x=y", "tok"},
      {"generic+https://u:p@hooks.example/in?k=v#frag", ChannelKind::Webhook,
       "generic+https://hooks.example/" + kRef, "in?k=v"},
      {"generic+http://[::1]:9000", ChannelKind::Webhook, "generic+http://[::1]:9000/", std::nullopt},
      {"ntfy://h/t%20x", ChannelKind::Ntfy, "ntfy://h/t%20x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_channel_url(c.url);
    EXPECT_EQ(parsed.kind, c.kind) << c.url;
    EXPECT_EQ(parsed.redacted_url, c.redacted) << c.url;
    EXPECT_EQ(parsed.secret, c.secret) << c.url;
  }
}

TEST(ChannelUrls, RefusalsNameWhatIsMissing) {
  struct Case {
    std::string url, message;
  } cases[] = {
      {"telegram://tok@elsewhere?chats=1", "Telegram notification URL must use telegram as the host"},
      {"telegram://tok@telegram?chats=", "Missing chats parameter in telegram notification URL"},
      {"telegram://@telegram?chats=1", "Missing telegram secret in notification URL"},
      {"ntfy://:pw@host/topic", "Missing username in ntfy notification URL"},
      {"ntfy://host/", "Missing ntfy topic in notification URL"},
      {"ntfy:/topic", "Missing ntfy host in notification URL"},
      {"gotify://host", "Missing gotify token path in notification URL"},
      {"discord://123", "Missing discord secret in notification URL"},
      {"generic+ftp://host/x", "Unsupported generic notification transport: generic+ftp"},
      {"webhook://host/x", "Unsupported notification URL scheme: webhook"},
      {"not a url", "invalid notification notification URL: relative URL without a base"},
      {"ntfy://host:99999/t", "invalid notification notification URL: invalid port number"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_failure(c.url), c.message) << c.url;
}

TEST(ChannelUrls, QueryValuesAndFormEncoding) {
  const auto url = parse_url("ntfy://h/t?DisableTLS=Yes&x=a+b&y=%41", "ntfy");
  EXPECT_EQ(channel_query_value(url, "disabletls"), "Yes");
  EXPECT_EQ(channel_query_value(url, "x"), "a b");
  EXPECT_EQ(channel_query_value(url, "y"), "A");
  EXPECT_EQ(channel_query_value(url, "z"), std::nullopt);
  EXPECT_EQ(form_encode({{"x", "a b"}, {"k", "&="}}), "x=a+b&k=%26%3D");
}

}  // namespace
}  // namespace tidewharf::core::notifier
