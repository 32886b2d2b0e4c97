/*
 * Defines which words may follow `k8s` and which argument record each path ends in. A group is a
 * struct whose variant `value` holds the chosen subcommand, and its describe_choice overload tells
 * a visitor V the word for each alternative. Leaves inherit their fields from an argument record,
 * and kinds that behave alike inherit one shared group. The pointer parameter of the describe
 * functions carries no data: it selects the overload, and because a derived pointer converts to
 * its base, a derived leaf or kind can use the overload of what it inherits.
 */
#pragma once

// `k8s`: the command tree, up to three levels deep, over the records of
// k8s_targets.hpp.

#include <string>
#include <variant>

#include "cli/grammar/families/k8s_targets.hpp"
#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar {

// These leaves do not use the shared target records, so `--cluster` is refused here: `k8s cluster
// use` takes the cluster as a positional instead.
struct K8sClusterCommands {
  struct List {
    bool operator==(const List&) const = default;
  };
  struct Current {
    bool operator==(const Current&) const = default;
  };
  // The id is a plain string and not an optional, since the command means nothing without it;
  // leaving it out is a usage error.
  struct Use {
    std::string cluster_id;
    bool operator==(const Use&) const = default;
  };
  // A default-constructed variant holds its first alternative, so an untouched value reads as
  // List.
  std::variant<List, Current, Use> value;
};
template <class V>
void describe(V& v, const K8sClusterCommands::Use*) {
  v.positional("cluster_id", &K8sClusterCommands::Use::cluster_id);
}
template <class V>
void describe_choice(V& v, const K8sClusterCommands*) {
  v.template sub<K8sClusterCommands::List>("list");
  v.template sub<K8sClusterCommands::Current>("current");
  v.template sub<K8sClusterCommands::Use>("use");
}

// List and Current inherit the same record but stay separate types, because the variant is queried
// by type and the type alone says which one was chosen.
struct K8sNamespaceCommands {
  struct List : K8sClusterTargetArgs {};
  struct Current : K8sClusterTargetArgs {};
  struct Use : K8sNamespaceUseArgs {};
  std::variant<List, Current, Use> value;
};
template <class V>
void describe_choice(V& v, const K8sNamespaceCommands*) {
  v.template sub<K8sNamespaceCommands::List>("list");
  v.template sub<K8sNamespaceCommands::Current>("current");
  v.template sub<K8sNamespaceCommands::Use>("use");
}

// The leaves take namespaced targets. Pods have a group of their own because of `logs`, which the
// shared group for the other kinds does not offer.
struct K8sPodCommands {
  struct List : K8sTargetArgs {};
  struct Get : K8sNamedTargetArgs {};
  struct Logs : K8sPodLogsArgs {};
  std::variant<List, Get, Logs> value;
};
template <class V>
void describe_choice(V& v, const K8sPodCommands*) {
  v.template sub<K8sPodCommands::List>("list");
  v.template sub<K8sPodCommands::Get>("get");
  v.template sub<K8sPodCommands::Logs>("logs");
}

// The namespaced kinds other than pods; the kind is told by the K8sCommands
// alternative that holds it.
struct K8sNamedResourceCommands {
  struct List : K8sTargetArgs {};
  // Adds the object's name to the target; `k8s deployment get web` fills name with "web".
  struct Get : K8sNamedTargetArgs {};
  std::variant<List, Get> value;
};
template <class V>
void describe_choice(V& v, const K8sNamedResourceCommands*) {
  v.template sub<K8sNamedResourceCommands::List>("list");
  v.template sub<K8sNamedResourceCommands::Get>("get");
}

// Even with a single leaf the group keeps the variant, so the word `list` must still be typed and
// callers reach the leaf through `value` as they do elsewhere. `k8s event get e1` is rejected.
struct K8sEventCommands {
  struct List : K8sEventListArgs {};
  std::variant<List> value;
};
template <class V>
void describe_choice(V& v, const K8sEventCommands*) {
  v.template sub<K8sEventCommands::List>("list");
}

// For kinds that live outside namespaces: the records have a cluster but no namespace, so `k8s pv
// list --namespace x` is a usage error and the option is not silently ignored.
struct K8sClusterScopedResourceCommands {
  struct List : K8sClusterTargetArgs {};
  struct Get : K8sClusterNamedTargetArgs {};
  std::variant<List, Get> value;
};
template <class V>
void describe_choice(V& v, const K8sClusterScopedResourceCommands*) {
  v.template sub<K8sClusterScopedResourceCommands::List>("list");
  v.template sub<K8sClusterScopedResourceCommands::Get>("get");
}

// Offers only `list`, with an optional cluster; `k8s api-resource get x` is rejected.
struct K8sApiResourceCommands {
  struct List : K8sClusterTargetArgs {};
  std::variant<List> value;
};
template <class V>
void describe_choice(V& v, const K8sApiResourceCommands*) {
  v.template sub<K8sApiResourceCommands::List>("list");
}

// Here the kind is an argument and not a subcommand, as in `k8s resource yaml deployments web`, so
// it can name kinds that have no word of their own in the tree.
struct K8sGenericResourceCommands {
  struct List : K8sGenericResourceListArgs {};
  struct Yaml : K8sGenericResourceYamlArgs {};
  std::variant<List, Yaml> value;
};
template <class V>
void describe_choice(V& v, const K8sGenericResourceCommands*) {
  v.template sub<K8sGenericResourceCommands::List>("list");
  v.template sub<K8sGenericResourceCommands::Yaml>("yaml");
}

// Each kind is an empty struct of its own even where the base is shared. Using the base directly
// would repeat one type in the variant, and Deployment and Service could then not be told apart by
// type.
struct K8sCommands {
  struct Cluster : K8sClusterCommands {};
  struct Namespace : K8sNamespaceCommands {};
  // The one alternative that is a leaf and not a group: it inherits an argument record, so it has
  // no `value` to look into.
  struct Overview : K8sTargetArgs {};
  struct Pod : K8sPodCommands {};
  struct Deployment : K8sNamedResourceCommands {};
  struct Service : K8sNamedResourceCommands {};
  struct Event : K8sEventCommands {};
  struct Statefulset : K8sNamedResourceCommands {};
  struct Daemonset : K8sNamedResourceCommands {};
  struct Job : K8sNamedResourceCommands {};
  struct Cronjob : K8sNamedResourceCommands {};
  struct Replicaset : K8sNamedResourceCommands {};
  struct Ingress : K8sNamedResourceCommands {};
  struct Endpoint : K8sNamedResourceCommands {};
  struct Endpointslice : K8sNamedResourceCommands {};
  struct Networkpolicy : K8sNamedResourceCommands {};
  struct Configmap : K8sNamedResourceCommands {};
  struct Secret : K8sNamedResourceCommands {};
  struct Pvc : K8sNamedResourceCommands {};
  struct Serviceaccount : K8sNamedResourceCommands {};
  struct Role : K8sNamedResourceCommands {};
  struct Rolebinding : K8sNamedResourceCommands {};
  struct Node : K8sClusterScopedResourceCommands {};
  struct Pv : K8sClusterScopedResourceCommands {};
  struct Storageclass : K8sClusterScopedResourceCommands {};
  struct Clusterrole : K8sClusterScopedResourceCommands {};
  struct Clusterrolebinding : K8sClusterScopedResourceCommands {};
  struct Crd : K8sClusterScopedResourceCommands {};
  struct ApiResource : K8sApiResourceCommands {};
  struct Resource : K8sGenericResourceCommands {};
  // A new kind has to be added in three places: a struct above, an alternative here and a sub call
  // in describe_choice below.
  std::variant<Cluster, Namespace, Overview, Pod, Deployment, Service, Event, Statefulset, Daemonset, Job, Cronjob,
               Replicaset, Ingress, Endpoint, Endpointslice, Networkpolicy, Configmap, Secret, Pvc, Serviceaccount, Role,
               Rolebinding, Node, Pv, Storageclass, Clusterrole, Clusterrolebinding, Crd, ApiResource, Resource>
      value;
};
template <class V>
void describe_choice(V& v, const K8sCommands*) {
  using C = K8sCommands;
  // The words are written out by hand and not derived from the type names, so renaming a type
  // leaves the command line unchanged.
  v.template sub<C::Cluster>("cluster");
  v.template sub<C::Namespace>("namespace");
  v.template sub<C::Overview>("overview");
  v.template sub<C::Pod>("pod");
  v.template sub<C::Deployment>("deployment");
  v.template sub<C::Service>("service");
  v.template sub<C::Event>("event");
  v.template sub<C::Statefulset>("statefulset");
  v.template sub<C::Daemonset>("daemonset");
  v.template sub<C::Job>("job");
  v.template sub<C::Cronjob>("cronjob");
  v.template sub<C::Replicaset>("replicaset");
  v.template sub<C::Ingress>("ingress");
  v.template sub<C::Endpoint>("endpoint");
  v.template sub<C::Endpointslice>("endpointslice");
  v.template sub<C::Networkpolicy>("networkpolicy");
  v.template sub<C::Configmap>("configmap");
  v.template sub<C::Secret>("secret");
  v.template sub<C::Pvc>("pvc");
  v.template sub<C::Serviceaccount>("serviceaccount");
  v.template sub<C::Role>("role");
  v.template sub<C::Rolebinding>("rolebinding");
  v.template sub<C::Node>("node");
  v.template sub<C::Pv>("pv");
  v.template sub<C::Storageclass>("storageclass");
  v.template sub<C::Clusterrole>("clusterrole");
  v.template sub<C::Clusterrolebinding>("clusterrolebinding");
  v.template sub<C::Crd>("crd");
  // The only word with a hyphen. `api_resource` and the plural `api-resources` are both rejected.
  v.template sub<C::ApiResource>("api-resource");
  v.template sub<C::Resource>("resource");
}

}  // namespace tidewharf::cli::grammar
