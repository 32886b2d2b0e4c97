/*
 * Carries out container calls by handing each variant alternative to the run() overload for its
 * parameter type. handle_container_ipc_call picks the overload with std::visit and awaits it.
 * Rename, stop, restart, pause and unpause build a target here and POST it through post_null,
 * while the rest delegate to the engine, backup, log, listing and creation helpers. No state is
 * kept between calls, and exceptions pass through uncaught.
 */
#include "core/container/container_ops.hpp"

#include "core/backup/backup_preview.hpp"
#include "core/backup/backup_targets.hpp"
#include "core/container/container_commit.hpp"
#include "core/container/container_create.hpp"
#include "core/container/container_list.hpp"
#include "core/container/logs.hpp"
#include "core/engine/container_calls.hpp"
#include "core/engine/engine_call.hpp"
#include "json/value_text.hpp"

namespace tidewharf::core::container {
namespace {

using engine::EngineRequest;
using engine::Target;

// Drops the content of the reply: the caller gets null once docker_json returns without throwing.
// The target comes by value, so it lives in the coroutine frame rather than with the caller.
boost::asio::awaitable<nlohmann::json> post_null(engine::EngineClient& client, Target target) {
  EngineRequest request{.method = "POST", .target = target.str()};
  co_await engine::docker_json(client, std::move(request));
  co_return nullptr;
}

Target action(const std::string& name, const char* verb) {
  return engine::named_target("/containers", name).literal(verb);
}

Target with_timeout(Target target, const std::optional<std::int64_t>& timeout) {
  // An absent timeout adds no t at all and leaves the wait to the engine, whereas 0 is present and
  // goes out as t=0.
  if (timeout) target.query("t", std::to_string(*timeout));
  return target;
}

// Written straight to text: the summaries carry the engine's nested
// documents as text, and trees of a hundred of them cost more than the
// engine's own listing.
boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, ipc::ListContainersParams p) {
  auto list = co_await engine_list_containers(client, std::move(p));
  co_return json::ValueOrText::written(json::to_value_text(list));
}

boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, ipc::RenameContainerParams p) {
  auto target = action(p.name, "/rename");
  // The current name goes in the path and the new one in the query.
  target.query("name", p.new_name);
  co_return co_await post_null(client, std::move(target));
}

boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, ipc::StartContainerParams p) {
  co_await engine::start_container_raw(client, p.name);
  co_return nullptr;
}

boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, ipc::StopContainerParams p) {
  co_return co_await post_null(client, with_timeout(action(p.name, "/stop"), p.timeout));
}

boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, ipc::RestartContainerParams p) {
  co_return co_await post_null(client, with_timeout(action(p.name, "/restart"), p.timeout));
}

boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, ipc::RemoveContainerParams p) {
  std::optional<engine::RemoveContainerOptions> options;
  // Without options the optional stays empty; with them, only link needs a default, false when
  // absent.
  if (p.options) options = engine::RemoveContainerOptions{p.options->v, p.options->force, p.options->link.value_or(false)};
  co_await engine::remove_container_raw(client, p.name, options);
  co_return nullptr;
}

boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, ipc::PauseContainerParams p) {
  co_return co_await post_null(client, action(p.name, "/pause"));
}

boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, ipc::UnpauseContainerParams p) {
  co_return co_await post_null(client, action(p.name, "/unpause"));
}

boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, ipc::InspectContainerConfigParams p) {
  auto document = co_await engine::inspect_container_raw(client, p.name);
  co_return document;
}

// The wrapper type selects this overload, since both creation calls carry the same
// ipc::CreateContainerParams.
boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, CreateContainerCall c) {
  co_return co_await create_container(client, std::move(c.params));
}

boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, CreateAndRunContainerCall c) {
  co_return co_await create_and_run_container(client, std::move(c.params));
}

boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, ipc::CommitContainerParams p) {
  co_return co_await commit_container(client, std::move(p));
}

boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, ipc::InspectBackupTargetsParams p) {
  auto targets = co_await backup::inspect_backup_targets(client, std::move(p.container_id));
  co_return json::to_value(targets);
}

boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, ipc::PreviewBackupParams p) {
  auto preview = co_await backup::preview_backup(client, std::move(p.archive_path));
  co_return json::to_value(preview);
}

boost::asio::awaitable<json::ValueOrText> run(engine::EngineClient& client, ipc::FetchLogsParams p) {
  auto lines = co_await fetch_logs(client, std::move(p));
  // Starts as an array because a default nlohmann::json is null, so a log without lines gives []
  // and not null.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& line : lines) out.push_back(ipc::log_line_to_json_value(line));
  co_return out;
}

}  // namespace

boost::asio::awaitable<json::ValueOrText> handle_container_ipc_call(ContainerCall call, engine::EngineClient& client) {
  // The lambda is no coroutine: it only returns the awaitable of run(), which owns its parameters
  // by value, so nothing refers to the lambda once visit has returned. An alternative without a
  // matching run() fails to compile. The client is held by reference and must outlive the call.
  auto result = co_await std::visit([&](auto params) { return run(client, std::move(params)); }, std::move(call.value));
  co_return result;
}

}  // namespace tidewharf::core::container
