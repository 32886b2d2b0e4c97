#include "core/container/container_commit.hpp"

#include "core/engine/engine_call.hpp"

namespace tidewharf::core::container {

engine::Target commit_target(const ipc::CommitContainerParams& p) {
  engine::Target target("/commit");
  const auto& o = p.options;
  target.query("container", p.name)
      .query("repo", o.repo.value_or(""))
      .query("tag", o.tag.value_or(""))
      .query("comment", o.comment.value_or(""))
      .query("author", o.author.value_or(""))
      .flag("pause", o.pause.value_or(true));
  return target;
}

boost::asio::awaitable<nlohmann::json> commit_container(engine::EngineClient& client, ipc::CommitContainerParams params) {
  engine::EngineRequest request{.method = "POST", .target = commit_target(params).str(), .body = "{}"};
  auto reply = co_await engine::docker_json(client, std::move(request));
  nlohmann::json id = reply.is_object() && reply.contains("Id") ? reply["Id"] : nlohmann::json("");
  co_return nlohmann::json{{"Id", id}};
}

}  // namespace tidewharf::core::container
