#pragma once

// The concurrent reads behind the pod describe and the cluster overview: all
// requests run together within the calling task, every one runs to its end,
// and each result (the object or list, or the failure) is kept for the
// operation to decide on.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/async/join_all.hpp"

namespace tidewharf::core::k8s {

using Query = boost::asio::awaitable<nlohmann::json>;
using QueryOutcome = async::Outcome<nlohmann::json>;

struct PodDescribeResults {
  QueryOutcome pod;
  QueryOutcome events;
};

// Reads the pod and lists its events at once.
boost::asio::awaitable<PodDescribeResults> join_pod_describe_queries(Query pod, Query events);

struct OverviewQueries {
  Query nodes;
  Query pods;
  Query deployments;
  Query services;
  Query namespaces;
  Query events;
  Query node_metrics;
};

struct OverviewResults {
  QueryOutcome nodes;
  QueryOutcome pods;
  QueryOutcome deployments;
  QueryOutcome services;
  QueryOutcome namespaces;
  QueryOutcome events;
  QueryOutcome node_metrics;
};

// The overview's seven lists at once.
boost::asio::awaitable<OverviewResults> join_overview_queries(OverviewQueries queries);

}  // namespace tidewharf::core::k8s
