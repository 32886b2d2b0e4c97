#pragma once

// A scripted engine that has a container with a named volume but neither
// the backup helper image nor a registry to pull it from: the engine's
// refusal of the pull, in its own words, is `kOfflinePullRefusal`.

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/scripted_engine.hpp"

namespace tidewharf::testing {

inline constexpr const char* kOfflinePullRefusal =
    "Get \"https://registry.invalid/v2/\": dial tcp: lookup registry.invalid: no such host";

// The container is "web"; everything not listed answers 404 (the helper
// image's inspection among them).
inline std::map<std::string, ScriptedEngine::Reply> offline_backup_routes() {
  const nlohmann::json web{{"Id", "0123456789ab"},
                           {"Name", "/web"},
                           {"Config", {{"Image", "web:1"}}},
                           {"State", {{"Status", "exited"}, {"Running", false}}},
                           {"HostConfig", nlohmann::json::object()},
                           {"NetworkSettings", {{"Networks", nlohmann::json::object()}}},
                           {"Mounts", {{{"Type", "volume"}, {"Name", "data"}, {"Destination", "/data"}}}}};
  return {{"GET /version", {200, R"({"ApiVersion":"1.41","Version":"20.10.24"})"}},
          {"GET /containers/web/json", {200, web.dump()}},
          {"POST /images/create", {500, nlohmann::json{{"message", kOfflinePullRefusal}}.dump()}}};
}

inline std::string offline_pull_error() {
  return std::string("backups need the helper image alpine:latest on the engine, and it could not be pulled: ") +
         kOfflinePullRefusal;
}

}  // namespace tidewharf::testing
