#pragma once

// Container creation, and create-and-run: create, start, check that the
// container runs, and on any failure after the creation remove what was
// created, so a failed call leaves nothing behind.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/engine/client.hpp"
#include "ipc_types/container.hpp"

namespace tidewharf::core::container {

// {Id, Warnings} of the engine's answer. A configuration that is not the
// engine's create body throws CoreApiError InvalidParam before any request.
boost::asio::awaitable<nlohmann::json> create_container(engine::EngineClient& client, ipc::CreateContainerParams params);

// The same answer once the container runs (its id as the engine gave it).
// Throws CoreApiError: the start's own error, or Other for an id-less
// answer, a failed check or a container that is not running; when the
// clean-up removal fails too, Other naming both failures.
boost::asio::awaitable<nlohmann::json> create_and_run_container(engine::EngineClient& client,
                                                                ipc::CreateContainerParams params);

// The state word of an inspect document for the not-running message:
// "created", "stopped" (exited or dead) or "not running".
std::string_view not_running_state_word(const nlohmann::json& inspect);

}  // namespace tidewharf::core::container
