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
  // The engine names the new image "Id"; callers read it as "ID", beside
  // "Expected" when the engine sends that. Members that are not texts are
  // left out.
  nlohmann::json answer = nlohmann::json::object();
  if (reply.is_object()) {
    for (const char* key : {"ID", "Id"}) {
      if (reply.contains(key) && reply[key].is_string()) {
        answer["ID"] = reply[key];
        break;
      }
    }
    if (reply.contains("Expected") && reply["Expected"].is_string()) answer["Expected"] = reply["Expected"];
  }
  co_return answer;
}

}  // namespace tidewharf::core::container
