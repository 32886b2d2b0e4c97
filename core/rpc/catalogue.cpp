/*
 * Builds the RPC catalogue on first use and answers lookups in it. Rows written in full are added
 * as they stand, then each Kubernetes kind is expanded into its list, get and optional restart
 * methods. A lookup by name returns a copy, while the map and the texts its entries view stay in
 * one static object.
 */
#include "core/rpc/catalogue.hpp"

#include <deque>
#include <stdexcept>
#include <string>

#include "core/rpc/catalogue_rows.hpp"

namespace tidewharf::core::rpc {

namespace {

using catalogue_rows::K8sKindRow;
using catalogue_rows::K8sMethodRow;

// The map and the texts made for the Kubernetes rows, which its entries
// point into; both live as long as the program.
struct Catalogue {
  // A deque, because adding at its end leaves the earlier strings where they are; a vector would
  // move them as it grew and leave views of short texts dangling.
  std::deque<std::string> texts;
  RpcCatalog map;

  std::string_view keep(std::string text) { return texts.emplace_back(std::move(text)); }

  void add(const RpcDescriptor& d) {
    if (!map.emplace(d.rpc, d).second)
      throw std::logic_error("duplicate catalogue method " + std::string(d.rpc));
  }

  void add_k8s(const K8sMethodRow& m, const std::string& path, const std::string& cli,
               bool destructive) {
    RpcDescriptor d;
    d.rpc = m.rpc;
    d.path = keep(path);
    d.cli = keep(cli);
    d.returns_doc = m.returns_doc;
    d.params_schema = m.params_schema;
    d.host_binding = RpcHostBinding::none;
    d.destructive = destructive;
    d.callable = true;
    d.method = m.method;
    add(d);
  }

  // /v1/k8s/K/list and "tidewharf k8s K list"; get and restart take a name.
  void add_k8s_kind(const K8sKindRow& row) {
    const std::string path = "/v1/k8s/" + std::string(row.kind) + "/";
    const std::string cli = "tidewharf k8s " + std::string(row.kind) + " ";
    add_k8s(row.list, path + "list", cli + "list", false);
    add_k8s(row.get, path + "get", cli + "get <name>", false);
    // Restart is the one method made here that is marked destructive.
    if (row.restart) add_k8s(*row.restart, path + "restart", cli + "restart <name>", true);
  }
};

Catalogue make_catalogue() {
  Catalogue c;
  for (const auto& d : catalogue_rows::method_rows()) c.add(d);
  for (const auto& row : catalogue_rows::k8s_kind_rows()) c.add_k8s_kind(row);
  return c;
}

}  // namespace

const RpcCatalog& build_rpc_catalog() {
  // Built by the first caller while other threads wait; if a duplicate name throws, the next call
  // tries again.
  static const Catalogue catalogue = make_catalogue();
  return catalogue.map;
}

std::optional<RpcDescriptor> take_rpc_descriptor(std::string_view name) {
  const auto& map = build_rpc_catalog();
  const auto found = map.find(name);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

std::vector<RpcRouteEntry> list_rpc_descriptors() {
  std::vector<RpcRouteEntry> out;
  const auto& map = build_rpc_catalog();
  out.reserve(map.size());
  for (const auto& [name, d] : map) out.push_back(route_entry(d));
  return out;
}

}  // namespace tidewharf::core::rpc
