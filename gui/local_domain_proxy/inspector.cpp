#include <exception>
#include <utility>

#include "core/engine/client.hpp"
#include "core/engine/container_calls.hpp"
#include "gui/local_domain_proxy/context.hpp"

namespace tidewharf::gui::local_domain_proxy {

EngineContainerInspector::EngineContainerInspector(std::shared_ptr<core::engine::EngineClient> client)
    : client_(std::move(client)) {}

boost::asio::awaitable<InspectResult> EngineContainerInspector::inspect_container(std::string container_name,
                                                                                  std::uint16_t) {
  auto inspected = inspect_target_container(*client_, std::move(container_name));
  co_return co_await std::move(inspected);
}

boost::asio::awaitable<InspectResult> inspect_target_container(core::engine::EngineClient& client,
                                                               std::string container_name) {
  std::string failure;
  try {
    auto inspected = core::engine::inspect_container_raw(client, container_name);
    co_return InspectResult(co_await std::move(inspected));
  } catch (const std::exception& e) {
    failure = "inspect " + container_name + ": " + e.what();
  }
  co_return InspectResult(std::move(failure));
}

}  // namespace tidewharf::gui::local_domain_proxy
