#include "core/notifier/channels.hpp"

#include <SQLiteCpp/Database.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "platform/secret_box.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::core::notifier {
namespace {

class NotificationChannels : public ::testing::Test {
 protected:
  NotificationChannels()
      : db_((db::run_db_migrations(dir_ / "tidewharf.db"), db::open_database(dir_ / "tidewharf.db"))),
        store_(dir_.path()) {}

  ipc::NotificationChannelRecord create(const std::string& name, const std::string& url) {
    return upsert_notification_channel(db_, store_, std::nullopt, name, url, true);
  }
  int rows() { return db_.execAndGet("SELECT count(*) FROM notification_channels").getInt(); }
  std::string failure(auto&& f) {
    try {
      f();
    } catch (const NotifierError& e) {
      return e.what();
    }
    return "no error";
  }

  testing::ScopedEnv enabled_{kSecretStoreDisableEnv, std::nullopt};
  testing::TempDir dir_;
  SQLite::Database db_;
  NotificationSecretStore store_;
};

TEST_F(NotificationChannels, SecretsLiveSealedInTheStoreAndFollowTheUrl) {
  EXPECT_EQ(select_notification_channels(db_), std::vector<ipc::NotificationChannelRecord>{builtin_system_channel()});
  const auto tg = create("  Phone  ", "telegram://111:secret-token@telegram?chats=5");
  EXPECT_EQ(tg.name, "Phone");
  EXPECT_EQ(tg.redacted_url, "telegram://{{secret_ref}}@telegram?chats=5");
  EXPECT_EQ(store_.get(tg.id), "111:secret-token");
  const std::string file = testing::read_file(store_.path());
  EXPECT_EQ(file.find("secret-token"), std::string::npos);
  EXPECT_NE(file.find(platform::kSealedSecretTag), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(store_.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(store_.path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const auto target = resolve_notification_target(db_, store_, tg.id);
  ASSERT_TRUE(std::holds_alternative<ChannelTarget>(target));
  EXPECT_EQ(std::get<ChannelTarget>(target).secret, "111:secret-token");
  EXPECT_TRUE(std::holds_alternative<SystemTarget>(resolve_notification_target(db_, store_, "system-default")));

  upsert_notification_channel(db_, store_, tg.id, "Phone", "telegram://222:new@telegram?chats=5", true);
  EXPECT_EQ(store_.get(tg.id), "222:new");
  const auto hook = upsert_notification_channel(db_, store_, tg.id, "Hook", "generic+https://h.example/", false);
  EXPECT_EQ(hook.kind, ipc::ChannelKind::Webhook);
  EXPECT_FALSE(hook.enabled);
  EXPECT_EQ(store_.get(tg.id), std::nullopt);

  const auto discord = create("D", "discord://tok@123");
  delete_notification_channel_row(db_, store_, discord.id);
  EXPECT_EQ(store_.get(discord.id), std::nullopt);
  EXPECT_EQ(rows(), 1);
}

TEST_F(NotificationChannels, RefusalsOfTheBuiltinAndUnknownChannels) {
  EXPECT_EQ(failure([&] { upsert_notification_channel(db_, store_, "system-default", "x", "ntfy://h/t", true); }),
            "Cannot modify the built-in system notification channel");
  EXPECT_EQ(failure([&] { delete_notification_channel_row(db_, store_, "system-default"); }),
            "Cannot delete the built-in system notification channel");
  EXPECT_EQ(failure([&] { upsert_notification_channel(db_, store_, "gone", "x", "ntfy://h/t", true); }),
            "Notification channel gone was not found");
  EXPECT_EQ(failure([&] { create(" ", "ntfy://h/t"); }), "Notification channel name is required");
  EXPECT_EQ(failure([&] { resolve_notification_target(db_, store_, "gone"); }), "Notification channel gone was not found");
  EXPECT_FALSE(get_notification_channel(db_, "system-default"));
  try {
    upsert_notification_channel(db_, store_, "system-default", "x", "ntfy://h/t", true);
  } catch (const NotifierError& e) {
    const auto api = notifier_error_to_api_error(e);
    EXPECT_EQ(api.status(), 409);
    EXPECT_EQ(api.code(), "notification_conflict");
  }
}

TEST_F(NotificationChannels, DisabledStoreRefusesOnlyChannelsWithSecrets) {
  testing::ScopedEnv off(kSecretStoreDisableEnv, "DISABLED");
  EXPECT_EQ(failure([&] { create("D", "discord://tok@123"); }),
            "notification secret store is disabled by TIDEWHARF_NOTIFICATION_SECRET_STORE=disabled");
  EXPECT_EQ(rows(), 0);
  EXPECT_NO_THROW(create("Hook", "generic+https://h.example/"));
  const auto ntfy = create("N", "ntfy://h/t");
  EXPECT_NO_THROW(delete_notification_channel_row(db_, store_, ntfy.id));
}

TEST_F(NotificationChannels, StoreFailuresLeaveTheTableUnchanged) {
  std::filesystem::create_directories(store_.path().parent_path());
  { std::ofstream(store_.path()) << "{"; }
  EXPECT_TRUE(failure([&] { create("D", "discord://tok@123"); })
                  .starts_with("failed to parse notification secret store at " + store_.path().string() + ": "));
  EXPECT_EQ(rows(), 0);

  // A store whose folder cannot be made: the row goes back out with the failed write.
  std::filesystem::remove_all(store_.path().parent_path());
  { std::ofstream(store_.path().parent_path()) << "not a folder"; }
  EXPECT_TRUE(failure([&] { create("D", "discord://tok@123"); }).starts_with("failed to "));
  EXPECT_EQ(rows(), 0);
}

}  // namespace
}  // namespace tidewharf::core::notifier
