/*
 * Holds the fields that the `k8s` leaves fill from the command line, each struct paired with a
 * describe overload that maps those fields to positionals and options. Larger records nest a
 * target record and embed it, so its options appear directly on the leaf. The order of the calls
 * in a describe overload sets the order of positionals and of the help. Required values are plain
 * strings, while optional ones keep "not given" apart from a given value.
 */
#pragma once

// The argument records of the `k8s` leaves: which cluster, namespace and
// object a command is about, and the few leaves that take more. An absent
// cluster is resolved later, never here.

#include <cstdint>
#include <optional>
#include <string>

#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar {

// Both fields stay empty when not given, so later code can tell a missing choice from an explicit
// one.
struct K8sTargetArgs {
  std::optional<std::string> cluster;
  // The trailing underscore avoids the C++ keyword; the option itself is named by the string in
  // describe.
  std::optional<std::string> namespace_;
  bool operator==(const K8sTargetArgs&) const = default;
};
template <class V>
void describe(V& v, const K8sTargetArgs*) {
  v.option("cluster", &K8sTargetArgs::cluster);
  v.option("namespace", &K8sTargetArgs::namespace_);
}

struct K8sClusterTargetArgs {
  std::optional<std::string> cluster;
  bool operator==(const K8sClusterTargetArgs&) const = default;
};
template <class V>
void describe(V& v, const K8sClusterTargetArgs*) {
  v.option("cluster", &K8sClusterTargetArgs::cluster);
}

// The target is a member and not a base, so literals nest: `get web --cluster c1 --namespace prod`
// gives {"web", {"c1", "prod"}}.
struct K8sNamedTargetArgs {
  std::string name;
  K8sTargetArgs target;
  bool operator==(const K8sNamedTargetArgs&) const = default;
};
template <class V>
void describe(V& v, const K8sNamedTargetArgs*) {
  v.positional("name", &K8sNamedTargetArgs::name);
  v.embed(&K8sNamedTargetArgs::target);
}

// The cluster is a direct member here, so literals are flat, as in {"worker-a", "c"}.
struct K8sClusterNamedTargetArgs {
  std::string name;
  std::optional<std::string> cluster;
  bool operator==(const K8sClusterNamedTargetArgs&) const = default;
};
template <class V>
void describe(V& v, const K8sClusterNamedTargetArgs*) {
  v.positional("name", &K8sClusterNamedTargetArgs::name);
  v.option("cluster", &K8sClusterNamedTargetArgs::cluster);
}

// Unlike in K8sTargetArgs, the namespace is required here, since it is what the command selects;
// only the cluster may be left out.
struct K8sNamespaceUseArgs {
  std::string namespace_;
  K8sClusterTargetArgs target;
  bool operator==(const K8sNamespaceUseArgs&) const = default;
};
template <class V>
void describe(V& v, const K8sNamespaceUseArgs*) {
  v.positional("namespace", &K8sNamespaceUseArgs::namespace_);
  v.embed(&K8sNamespaceUseArgs::target);
}

struct K8sPodLogsArgs {
  std::string name;
  K8sTargetArgs target;
  std::optional<std::string> container;
  bool previous = false;
  // Accepts 0 to 4294967295. An explicit 0 is a present value and differs from leaving the option
  // out.
  std::optional<std::uint32_t> tail_lines;
  // Kept as typed and not checked as a time, so even `yesterday` parses.
  std::optional<std::string> since_time;
  bool timestamps = false;
  bool operator==(const K8sPodLogsArgs&) const = default;
};
template <class V>
void describe(V& v, const K8sPodLogsArgs*) {
  v.positional("name", &K8sPodLogsArgs::name);
  v.embed(&K8sPodLogsArgs::target);
  v.option("container", &K8sPodLogsArgs::container);
  v.option("previous", &K8sPodLogsArgs::previous);
  // The underscore becomes a hyphen on the command line: tail_lines is typed as `--tail-lines`.
  v.option("tail_lines", &K8sPodLogsArgs::tail_lines);
  v.option("since_time", &K8sPodLogsArgs::since_time);
  v.option("timestamps", &K8sPodLogsArgs::timestamps);
}

struct K8sEventListArgs {
  K8sTargetArgs target;
  std::optional<std::string> event_type;
  std::optional<std::string> involved_kind;
  bool operator==(const K8sEventListArgs&) const = default;
};
template <class V>
void describe(V& v, const K8sEventListArgs*) {
  v.embed(&K8sEventListArgs::target);
  // The override makes the option `--type`, and `--event-type` is then unknown. The help still
  // shows the value as <EVENT_TYPE>, after the field name.
  v.option("event_type", &K8sEventListArgs::event_type, {.long_name = "type"});
  v.option("involved_kind", &K8sEventListArgs::involved_kind);
}

struct K8sGenericResourceListArgs {
  std::string api_resource;
  K8sTargetArgs target;
  bool operator==(const K8sGenericResourceListArgs&) const = default;
};
template <class V>
void describe(V& v, const K8sGenericResourceListArgs*) {
  v.positional("api_resource", &K8sGenericResourceListArgs::api_resource);
  v.embed(&K8sGenericResourceListArgs::target);
}

// Both strings are required, and json belongs to this leaf's own record.
struct K8sGenericResourceYamlArgs {
  std::string api_resource;
  std::string name;
  K8sTargetArgs target;
  bool json = false;
  bool operator==(const K8sGenericResourceYamlArgs&) const = default;
};
template <class V>
void describe(V& v, const K8sGenericResourceYamlArgs*) {
  // Positionals are filled in call order: `yaml deployments web` sets api_resource to
  // "deployments" and name to "web". Swapping these two calls would swap the values without a
  // compile error.
  v.positional("api_resource", &K8sGenericResourceYamlArgs::api_resource);
  v.positional("name", &K8sGenericResourceYamlArgs::name);
  v.embed(&K8sGenericResourceYamlArgs::target);
  v.option("json", &K8sGenericResourceYamlArgs::json);
}

}  // namespace tidewharf::cli::grammar
