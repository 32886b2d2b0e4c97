/*
 * Serves the compose requests of the RPC interface by handing each to the matching operation and
 * writing its result as JSON text. compose_rpc_call picks a run overload by the request's type.
 * Up, restart, stop and start share action, which first awaits the host's runtime context; listing
 * and removal go to the engine client without that context.
 */
#include "core/compose/rpc_call.hpp"

#include "core/async/co_visit.hpp"
#include "core/compose/operations.hpp"
#include "core/error/core_api_error.hpp"
#include "json/record.hpp"

namespace tidewharf::core::compose {
namespace {

using Request = rpc::ComposeRpcRequest;

const std::filesystem::path& stacks_of(const ComposeRpcHost& host) { return required_stacks_dir(host.stacks); }

boost::asio::awaitable<ComposeCli> cli_of(ComposeRpcHost& host) {
  host_resolver::RuntimeContext runtime = co_await host.runtime();
  ComposeCli cli{host.target.client, std::move(runtime), host.known_folders};
  co_return cli;
}

boost::asio::awaitable<json::ValueOrText> action(ComposeRpcHost& host, ComposeAction a) {
  auto cli = co_await cli_of(host);
  std::string output = co_await run_compose_project_action(cli, std::move(a));
  // The command's output is plain text, so it is encoded as a JSON string, with quotes and
  // escapes.
  co_return json::ValueOrText::written(json::to_text(output));
}

boost::asio::awaitable<json::ValueOrText> run(ComposeRpcHost& host, Request::List) {
  auto projects = co_await list_compose_projects(host.target.engine);
  co_return json::ValueOrText::written(json::to_text(projects));
}
// Not a coroutine itself: the parameters are moved into action's own argument, so nothing refers
// to r after the return.
boost::asio::awaitable<json::ValueOrText> run(ComposeRpcHost& host, Request::Up r) {
  return action(host, {ComposeAction::Up{std::move(r.params)}});
}
boost::asio::awaitable<json::ValueOrText> run(ComposeRpcHost& host, Request::Restart r) {
  return action(host, {ComposeAction::Restart{std::move(r.params)}});
}
boost::asio::awaitable<json::ValueOrText> run(ComposeRpcHost& host, Request::Stop r) {
  return action(host, {ComposeAction::Stop{std::move(r.params)}});
}
boost::asio::awaitable<json::ValueOrText> run(ComposeRpcHost& host, Request::Start r) {
  return action(host, {ComposeAction::Start{std::move(r.params)}});
}
boost::asio::awaitable<json::ValueOrText> run(ComposeRpcHost& host, Request::Remove r) {
  // Fetched before the removal starts, so a missing stacks folder throws while the containers are
  // still untouched.
  const auto stacks = stacks_of(host);
  std::string message = co_await compose_remove(host.target.engine, stacks, std::move(r.params));
  co_return json::ValueOrText::written(json::to_text(message));
}
boost::asio::awaitable<json::ValueOrText> run(ComposeRpcHost& host, Request::Deploy r) {
  auto cli = co_await cli_of(host);
  const auto stacks = stacks_of(host);
  auto result = co_await deploy_compose_stack(cli, stacks, std::move(r.params));
  co_return json::ValueOrText::written(json::to_text(result));
}

}  // namespace

std::filesystem::path compose_stacks_dir(const std::filesystem::path& data_dir) { return data_dir / "compose-stacks"; }

// Returns a reference into the argument, so the caller's optional must outlive its use; a
// temporary would leave it dangling.
const std::filesystem::path& required_stacks_dir(const std::optional<std::filesystem::path>& stacks) {
  if (!stacks) throw error::CoreApiError::other("resolve app data directory: OS user data_dir unavailable");
  return *stacks;
}

// host is taken by value and lives in this coroutine's frame. The run overloads hold references to
// it, so their work must be awaited here before the frame ends.
boost::asio::awaitable<json::ValueOrText> compose_rpc_call(rpc::ComposeRpcRequest request, ComposeRpcHost host) {
  // Overload resolution chooses the handler, so a request type without a fitting run overload does
  // not compile.
  auto each = [&host](auto r) { return run(host, std::move(r)); };
  auto answer = co_await async::co_visit<json::ValueOrText>(std::move(request.value), each);
  co_return answer;
}

}  // namespace tidewharf::core::compose
