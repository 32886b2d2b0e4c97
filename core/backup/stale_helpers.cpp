/*
 * Asks the engine for containers by label, then compares each creation time with a cut-off and
 * removes the older ones in turn.
 */
#include "core/backup/stale_helpers.hpp"

#include "core/backup/engine_steps.hpp"
#include "core/engine/container_calls.hpp"

namespace tidewharf::core::backup {

namespace asio = boost::asio;

// `client` is held by reference and must outlive the coroutine; `labels` is taken by value and
// moved into the filter.
asio::awaitable<void> remove_stale_helpers(engine::EngineClient& client, std::vector<std::string> labels,
                                           std::chrono::system_clock::time_point created_before) {
  engine::ContainerListOptions options{.all = true, .limit = std::nullopt, .size = false,
                                       .filters = engine::FilterMap{{"label", std::move(labels)}}};
  const auto listed = co_await engine::list_containers_raw(client, std::move(options));
  // The engine gives creation times in whole seconds: a helper made in the
  // same second as the cut counts as new.
  const auto cut = std::chrono::duration_cast<std::chrono::seconds>(created_before.time_since_epoch()).count();
  for (const auto& container : listed) {
    if (!container.is_object() || !container.contains("Id") || !container["Id"].is_string()) continue;
    const auto created = container.find("Created");
    // A container whose creation time is missing or not an integer is kept, since its age cannot
    // be told. With a cut of 100, one created at 99 is removed and one at 100 stays.
    if (created == container.end() || !created->is_number_integer() || created->get<std::int64_t>() >= cut) continue;
    co_await remove_container_quietly(client, container["Id"].get<std::string>());
  }
}

}  // namespace tidewharf::core::backup
