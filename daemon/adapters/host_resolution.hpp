#pragma once

// How the daemon turns a host id into an engine connection: the host's
// record from "tidewharf.db" (a connection of the call's own, opened on the
// blocking pool), then the shared resolver with the daemon's providers, then
// a checked handle from the daemon's engine client cache.

#include <stdexcept>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/host_resolver/call_engine.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "core/host_resolver/host_store.hpp"
#include "core/image_upgrade/error.hpp"
#include "core/rpc/dispatch_error.hpp"
#include "daemon/context.hpp"

namespace tidewharf::daemon::adapters {

// The host's connection record, read through a connection of this call
// alone (foreign keys on), for every id, "LOCALHOST" too. A file that cannot
// be opened or set up is Db "open app db: " + the database's text; else
// whatever the record lookup reports. Throws HostResolveError.
boost::asio::awaitable<core::host_resolver::HostTarget> open_db_and_load_host(const DaemonContext& daemon,
                                                                               std::string host_id);

// Whether the host id names a saved host ("LOCALHOST" always does), read
// as open_db_and_load_host reads. Throws HostResolveError Db when the file
// cannot be opened or read: a host is never taken for deleted then.
boost::asio::awaitable<bool> host_is_saved(const DaemonContext& daemon, std::string host_id);

// The host step of every host-bound call, starting the program's own WSL2
// engine when the host needs it. A host without a record is UnknownHost
// (404); a database that cannot be opened is Other with the Db text (500),
// so a broken file is never passed off as an unknown host; every other
// failure is Other with the error's text. Throws RpcDispatchError.
boost::asio::awaitable<core::host_resolver::CallEngine> resolve_host_client_for_rpc(const DaemonContext& daemon,
                                                                                     std::string host_id);

// The RPC error of a failed resolution: Db is the unknown host, every other
// kind Other with its text.
core::rpc::RpcDispatchError daemon_rpc_error_from_host_error(const core::host_resolver::HostResolveError& e);

// The engine connection of a loaded record for background work: the WSL2
// engine is only looked up, never started. Throws HostResolveError.
boost::asio::awaitable<core::host_resolver::CallEngine> resolve_host_via_db(const DaemonContext& daemon,
                                                                             core::host_resolver::HostTarget record);

// The host's record, read by the daemon's database worker. A resolution
// error keeps its text; a worker that refuses the job or never answers gives
// "host target db worker: " + the worker's text. Throws the image-upgrade
// run's ImageUpgradeError (Other, the text alone).
// A resolution error in the image-upgrade run's form: its display text.
core::image_upgrade::ImageUpgradeError upgrade_host_error(const core::host_resolver::HostResolveError& e);

boost::asio::awaitable<core::host_resolver::HostTarget> load_host_record_for_upgrade(const DaemonContext& daemon,
                                                                                      std::string host_id);

}  // namespace tidewharf::daemon::adapters
