#pragma once

// How the periodic run reaches the hosts of its watches: a host's record
// from the database, then an engine connection for it, each taken while the
// host is held against other observers of it. Failures are ImageUpgradeError
// (the text of the host's resolution error).

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/engine/client.hpp"
#include "core/host_resolver/host_store.hpp"

namespace tidewharf::core::image_upgrade {

// Held while a host is observed; releasing it lets the next observer in.
using HostObservation = std::shared_ptr<void>;

struct UpgradeEngine {
  engine::EngineClient engine;
  HostObservation observation;
};

class ImageUpgradeHostEnv {
 public:
  virtual ~ImageUpgradeHostEnv() = default;
  // Throws ImageUpgradeError.
  virtual boost::asio::awaitable<host_resolver::HostTarget> load_host_record_for_upgrade(std::string host_id) const = 0;
  // The connection, held for its host. Throws ImageUpgradeError.
  virtual boost::asio::awaitable<UpgradeEngine> engine_client_for_upgrade(host_resolver::HostTarget record) const = 0;
  // Holds the host again for another check over a connection made earlier
  // in the run.
  virtual boost::asio::awaitable<HostObservation> observe_host_for_upgrade(std::string host_id) const = 0;
};

// The label a notice names the host by.
const std::string& host_target_label(const host_resolver::HostTarget& target);

}  // namespace tidewharf::core::image_upgrade
