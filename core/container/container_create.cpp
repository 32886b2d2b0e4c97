/*
 * Creates containers through the engine client and, for create-and-run, starts them, checks that
 * they run and removes them again if not. The create helper sends the request and reads the answer
 * for both public functions. create_and_run_container then hands the trimmed id to
 * start_and_verify, which returns a failure as an exception pointer. A null pointer means success;
 * otherwise the removal comes first and the failure is thrown after it.
 */
#include "core/container/container_create.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/container_calls.hpp"
#include "core/error/core_api_error.hpp"

namespace tidewharf::core::container {
namespace {

using error::CoreApiError;

struct CreateAnswer {
  std::string id;
  std::vector<std::string> warnings;
};

// The engine's answer read leniently: a missing or null Warnings is none.
CreateAnswer read_answer(const nlohmann::json& reply) {
  CreateAnswer a;
  if (reply.is_object()) {
    if (auto it = reply.find("Id"); it != reply.end() && it->is_string()) a.id = it->get<std::string>();
    if (auto it = reply.find("Warnings"); it != reply.end() && it->is_array()) {
      for (const auto& w : *it) {
        if (w.is_string()) a.warnings.push_back(w.get<std::string>());
      }
    }
  }
  return a;
}

nlohmann::json answer_json(const CreateAnswer& a) { return {{"Id", a.id}, {"Warnings", a.warnings}}; }

std::string trim(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  // For " abc " the first kept character is at 1 and the last at 3, so 3 characters are taken.
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

boost::asio::awaitable<CreateAnswer> create(engine::EngineClient& client, ipc::CreateContainerParams p) {
  auto reply = co_await engine::create_container_raw(client, std::move(p.params.name), std::move(p.params.platform),
                                                     std::move(p.config));
  co_return read_answer(reply);
}

// Starts and checks the container; the failure, if any, as an exception.
boost::asio::awaitable<std::exception_ptr> start_and_verify(engine::EngineClient& client, const std::string& id) {
  try {
    co_await engine::start_container_raw(client, id);
  } catch (const CoreApiError&) {
    co_return std::current_exception();
  }
  nlohmann::json inspect;
  // An accepted start is not enough, since the command may exit at once. An inspection that fails
  // counts as a failure too, with its cause in the text.
  try {
    inspect = co_await engine::inspect_container_raw(client, id);
  } catch (const CoreApiError& e) {
    co_return std::make_exception_ptr(
        CoreApiError::other("could not verify container " + id + " is running after start (" + e.what() + ")"));
  }
  // Without a /State/Running member the container counts as not running.
  const auto running = inspect.is_object() ? inspect.value(nlohmann::json::json_pointer("/State/Running"), false) : false;
  if (running) co_return nullptr;
  co_return std::make_exception_ptr(CoreApiError::other("container " + id + " is " +
                                                        std::string(not_running_state_word(inspect)) +
                                                        " after start; expected running"));
}

}  // namespace

// The returned views point at literals, not into `inspect`, so they stay valid after the document
// is gone.
std::string_view not_running_state_word(const nlohmann::json& inspect) {
  const nlohmann::json::json_pointer status("/State/Status");
  if (!inspect.is_object() || !inspect.contains(status) || !inspect.at(status).is_string()) return "not running";
  const auto& word = inspect.at(status).get_ref<const std::string&>();
  if (word == "created") return "created";
  if (word == "exited" || word == "dead") return "stopped";
  return "not running";
}

boost::asio::awaitable<nlohmann::json> create_container(engine::EngineClient& client, ipc::CreateContainerParams params) {
  auto answer = co_await create(client, std::move(params));
  co_return answer_json(answer);
}

boost::asio::awaitable<nlohmann::json> create_and_run_container(engine::EngineClient& client,
                                                                ipc::CreateContainerParams params) {
  auto answer = co_await create(client, std::move(params));
  // The trimmed id goes into the requests and messages, while the answer keeps the engine's own
  // text.
  const std::string id = trim(answer.id);
  if (id.empty()) throw CoreApiError::other("container was created without an id");
  // Held as a pointer because C++ does not allow co_await in a catch handler, and the removal
  // below has to be awaited.
  std::exception_ptr failure = co_await start_and_verify(client, id);
  if (!failure) co_return answer_json(answer);
  std::optional<std::string> removal_error;
  try {
    // force also removes a container that is still running, as it may be when only the inspection
    // failed.
    std::optional<engine::RemoveContainerOptions> forced = engine::RemoveContainerOptions{.v = false, .force = true, .link = false};
    co_await engine::remove_container_raw(client, id, std::move(forced));
  } catch (const CoreApiError& e) {
    removal_error = e.what();
  }
  // After a successful removal the first failure is thrown unchanged, so it keeps its own kind.
  if (!removal_error) std::rethrow_exception(failure);
  std::string first;
  // The text behind an exception_ptr can only be read by rethrowing it; start_and_verify puts
  // nothing but CoreApiError in it.
  try {
    std::rethrow_exception(failure);
  } catch (const CoreApiError& e) {
    first = e.what();
  }
  throw CoreApiError::other(first + "; also failed to remove created container " + id + ": " + *removal_error);
}

}  // namespace tidewharf::core::container
