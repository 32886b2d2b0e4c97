#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/engine/client.hpp"
#include "core/engine_cache/engine_cache.hpp"
#include "core/host_resolver/resolver.hpp"

namespace tidewharf::core::host_resolver {

// What the host step needs of the running desktop program.
struct AppHandle {
  // The application data folder; throws (any std::exception) when it cannot
  // be had.
  std::function<std::filesystem::path()> app_data_dir;
  // The shared state's engine handles.
  engine_cache::EngineCache* engines = nullptr;
};

// The context of one call.
struct CallContext {
  std::optional<AppHandle> app;                 // none before start-up completes
  std::optional<DockerClient> local_client;     // the configured client of "LOCALHOST"
  engine_cache::EngineCache* engines = nullptr;  // the shared state's engine handles
  HostResolverEnv env;
};

// The engine of a call's host.
struct CallEngine {
  engine::EngineClient engine;
  std::string host_id;
  DockerClient client;
};

// Why the host step failed: no saved host answers to the id (no text), the
// engine handle could not be made (a command error's text), or any other
// failure with its text.
class CallEngineError : public std::exception {
 public:
  enum class Kind { UnknownHost, Command, Other };
  CallEngineError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Kind kind_;
  std::string text_;
};

// The host step of the RPC dispatch. "LOCALHOST" takes the configured local
// client (else the default one) without touching the database; any other id
// is looked up in the data folder's "tidewharf.db" and resolved.
// Throws CallEngineError.
boost::asio::awaitable<CallEngine> resolve_call_engine(const CallContext& context, const std::string& host_id);

// The engine of a host target with the target's id and connection;
// `make_env` builds the service's resolver environment from the database
// path. Throws CallEngineError Other with the failure's text.
boost::asio::awaitable<CallEngine> resolve_host_for_image_upgrade(
    const AppHandle& app, const HostTarget& target,
    const std::function<HostResolverEnv(const std::filesystem::path& db_path)>& make_env);

}  // namespace tidewharf::core::host_resolver
