/*
 * Manages the image-upgrade watches and their recorded checks for the front-end. Apart from the
 * immediate check, each command reads its arguments, runs one store operation through
 * on_watch_database and turns the resulting records into view types for the JSON answer. Arguments
 * are read before the database is opened, so a malformed call never touches it. No connection or
 * other state is kept between calls.
 */
#include "gui/commands/image/image_upgrade_watch.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "core/error/command_error.hpp"
#include "core/image_upgrade/repository.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/services/image_upgrade/check.hpp"
#include "gui/services/image_upgrade/records.hpp"

namespace tidewharf::gui::commands::image_upgrade_commands {

namespace iu = core::image_upgrade;
namespace views = services::image_upgrade;
using core::error::CommandError;

namespace {

constexpr std::uint64_t kDefaultCheckLimit = 20;

// One store operation on a connection of this call alone; its failure
// becomes "<context>: <store error>".
template <class F>
auto on_watch_database(const CommandContext& ctx, const char* context, F&& operation) {
  // Opened outside the try, so a failure to open passes on unchanged, without the context. Only an
  // ImageUpgradeError from the operation is reworded.
  SQLite::Database db = state::open_gui_database(*ctx.app);
  try {
    // The plain auto return type hands the result back by value, so it does not depend on the
    // connection that closes here. It also allows an operation that returns nothing, as the
    // deletion does.
    return operation(db);
  } catch (const iu::ImageUpgradeError& e) {
    throw CommandError::other(std::string(context) + ": " + e.what());
  }
}

std::string watch_text_arg(const Invocation& inv, const char* key) {
  return required_arg<std::string>(inv.args(), inv.name(), key);
}

}  // namespace

Answer list_image_upgrade_watches(const CommandContext& ctx, Invocation& inv) {
  const auto host_id = optional_arg<std::string>(inv.args(), inv.name(), "hostId");
  auto watches = on_watch_database(ctx, "list image upgrade watches", [&](SQLite::Database& db) {
    // The view points into host_id, which stays alive in the coroutine's frame for the whole
    // query. No hostId means no filter, so watches of all hosts are listed.
    const auto filter = host_id ? std::optional<std::string_view>(*host_id) : std::nullopt;
    return iu::list_subscriptions(db, filter);
  });
  std::vector<views::WatchView> out;
  out.reserve(watches.size());
  for (const auto& w : watches) out.push_back(views::watch_view(w));
  co_return json::to_text(out);
}

Answer add_image_upgrade_watch(const CommandContext& ctx, Invocation& inv) {
  const auto host_id = watch_text_arg(inv, "hostId");
  const auto image_ref = watch_text_arg(inv, "imageRef");
  // The stored record is returned, so the front-end gets the id that deletion and the check
  // commands ask for.
  const auto watch = on_watch_database(ctx, "add image upgrade watch",
                                 [&](SQLite::Database& db) { return iu::add_subscription(db, host_id, image_ref); });
  co_return json::to_text(views::watch_view(watch));
}

Answer delete_image_upgrade_watch(const CommandContext& ctx, Invocation& inv) {
  const auto id = watch_text_arg(inv, "id");
  on_watch_database(ctx, "delete image upgrade watch", [&](SQLite::Database& db) { iu::delete_subscription(db, id); });
  co_return "null";
}

Answer bulk_add_image_upgrade_watches(const CommandContext& ctx, Invocation& inv) {
  const auto host_id = watch_text_arg(inv, "hostId");
  const auto refs = required_arg<std::vector<std::string>>(inv.args(), inv.name(), "imageRefs");
  // The answer carries only the two counts from the store, created and existing, not the watches
  // themselves.
  const auto counts = on_watch_database(ctx, "bulk add image upgrade watches", [&](SQLite::Database& db) {
    return iu::bulk_add_subscriptions(db, host_id, refs);
  });
  co_return json::to_text(views::BulkAddResult{counts.created, counts.existing});
}

Answer is_image_upgrade_watched(const CommandContext& ctx, Invocation& inv) {
  const auto host_id = watch_text_arg(inv, "hostId");
  const auto image_ref = watch_text_arg(inv, "imageRef");
  const auto found = on_watch_database(ctx, "check image upgrade watch", [&](SQLite::Database& db) {
    return iu::get_subscription(db, host_id, image_ref);
  });
  // Not being watched is a normal answer, not an error: the default result stands unless a watch
  // is found, and then its id goes along.
  views::WatchedResult result;
  if (found) result = {true, found->id};
  co_return json::to_text(result);
}

Answer list_image_upgrade_checks(const CommandContext& ctx, Invocation& inv) {
  const auto watch_id = watch_text_arg(inv, "watchId");
  // An absent limit becomes 20; a given one, 0 included, is passed on as it is.
  const std::uint64_t limit =
      optional_arg<std::uint64_t>(inv.args(), inv.name(), "limit").value_or(kDefaultCheckLimit);
  const auto checks = on_watch_database(ctx, "list image upgrade checks", [&](SQLite::Database& db) {
    return iu::list_recent_checks(db, watch_id, limit);
  });
  std::vector<views::CheckView> out;
  out.reserve(checks.size());
  for (const auto& c : checks) out.push_back(views::check_view(c));
  co_return json::to_text(out);
}

Answer check_image_upgrade_now(const CommandContext& ctx, Invocation& inv) {
  auto id = watch_text_arg(inv, "id");
  // The only command here that waits on other work. It bypasses on_watch_database, so failures of
  // the check keep their own text without an added context.
  const auto result = co_await services::image_upgrade::check_image_upgrade_watch(ctx.app, ctx.state, std::move(id));
  co_return json::to_text(result);
}

}  // namespace tidewharf::gui::commands::image_upgrade_commands
