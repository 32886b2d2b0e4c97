#pragma once

// The constant rows the catalogue is built from (catalogue.cpp turns them
// into the map). Only the catalogue and its tests read this header.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/rpc/descriptor.hpp"

namespace tidewharf::core::rpc::catalogue_rows {

// The methods with a path of their own or a /v1/call/ path: complete
// descriptors.
std::span<const RpcDescriptor> method_rows();

// The Kubernetes resource family: one row per kind; the paths and usage
// lines are made from the kind ("/v1/k8s/pod/list", "tidewharf k8s pod get <name>").
enum class K8sScope { namespaced, cluster };

struct K8sMethodRow {
  std::string_view rpc;
  std::string_view returns_doc;
  SchemaFunction params_schema = nullptr;
  RpcMethod method{};
};

struct K8sKindRow {
  std::string_view kind;
  K8sScope scope = K8sScope::namespaced;
  K8sMethodRow list;
  K8sMethodRow get;
  std::optional<K8sMethodRow> restart;
};

std::span<const K8sKindRow> k8s_kind_rows();

// Streamed methods whose parameter or frame record has not been declared
// yet. Each is a complete descriptor except for its schema functions, so it
// stays out of the catalogue until the record exists; the counts of the
// catalogue tests include these rows.
std::span<const RpcDescriptor> rows_waiting_for_records();

}  // namespace tidewharf::core::rpc::catalogue_rows
