/*
 * Asks the engine for its containers and turns the JSON reply into typed summaries. The parameters
 * first become options with their defaults filled in, then a query string. The reply passes a
 * status check before its body is read, and the names are trimmed last.
 */
#include "core/container/container_list.hpp"

#include "core/engine/engine_call.hpp"

namespace tidewharf::core::container {

engine::ContainerListOptions list_containers_options(const ipc::ListContainersParams& params) {
  engine::ContainerListOptions options;
  options.all = params.all.value_or(false);
  options.limit = params.limit;
  options.size = params.size.value_or(false);
  // An absent filter becomes an empty map, because engine_list_containers dereferences filters
  // without testing it.
  options.filters = params.filters.value_or(engine::FilterMap{});
  return options;
}

void strip_container_name_slashes(std::vector<ContainerSummary>& summaries) {
  for (auto& summary : summaries) {
    if (!summary.names) continue;
    for (auto& name : *summary.names) {
      const auto first = name.find_first_not_of('/');
      // "//twice" has its first other character at 2, so two are erased; "///" has none and
      // becomes empty.
      name.erase(0, first == std::string::npos ? name.size() : first);
    }
  }
}

boost::asio::awaitable<std::vector<ContainerSummary>> engine_list_containers(engine::EngineClient& client,
                                                                            ipc::ListContainersParams params) {
  const auto options = list_containers_options(params);
  engine::Target target("/containers/json");
  target.flag("all", options.all);
  // Presence decides here, so a limit of 0 is still sent.
  if (options.limit) target.query("limit", std::to_string(*options.limit));
  target.flag("size", options.size).query("filters", engine::filters_text(*options.filters));
  engine::EngineRequest request{.method = "GET", .target = target.str()};
  engine::EngineResponse reply;
  try {
    reply = co_await client.exchange(std::move(request));
  } catch (const engine::EngineError& e) {
    throw error::CoreApiError(e);
  }
  if (reply.status >= 400) {
    throw error::CoreApiError(engine::EngineError::api(reply.status, engine::engine_error_message(reply.status, reply.body)));
  }
  std::vector<ContainerSummary> list;
  try {
    list = json::read_text<std::vector<ContainerSummary>>(reply.body);
  } catch (const json::Error& e) {
    throw engine::reply_mismatch(client, e);
  }
  strip_container_name_slashes(list);
  co_return list;
}

}  // namespace tidewharf::core::container
