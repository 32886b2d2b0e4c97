#include "core/host_resolver/remote_config.hpp"

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "platform/base64.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::host_resolver {

ipc::RemoteClientConfig build_remote_client_config(const RemoteTarget& target) {
  const RemoteHostRow& row = target.row;
  std::string error;
  auto secret = platform::decode_base64(row.credential, &error);
  if (!secret) throw HostResolveError::other("decode host credential: " + error);
  if (auto at = platform::invalid_utf8_at(*secret)) {
    throw HostResolveError::other("decode host credential utf8: invalid utf-8 sequence from index " +
                                  std::to_string(*at));
  }
  nlohmann::json auth;
  if (row.auth_type == "password") {
    auth = {{"password", std::move(*secret)}};
  } else if (row.auth_type == "key") {
    auth = {{"publicKey", std::move(*secret)}};
  } else {
    throw HostResolveError::other("invalid ssh auth_type '" + row.auth_type + "'");
  }
  nlohmann::json value = {
      {"username", row.username},
      {"address", row.address},
      {"port", row.port},
      {"auth", std::move(auth)},
      {"socketPath", row.socket_path ? nlohmann::json(*row.socket_path) : nlohmann::json(nullptr)},
      // A path saved with the host is the user's choice: the forward uses it
      // as it is and never looks for another engine (a blank one is dropped
      // by the record's normalisation, which also clears the flag).
      {"socketPathExplicit", row.socket_path.has_value()},
      {"runtimePreference", json::wire_name(row.runtime_preference)},
      {"connectionId", target.id},
  };
  try {
    return json::read_value<ipc::RemoteClientConfig>(value);
  } catch (const json::Error& e) {
    throw HostResolveError::other(std::string("build remote client: ") + e.what());
  }
}

}  // namespace tidewharf::core::host_resolver
