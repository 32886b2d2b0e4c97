/*
 * Moves named queries into one vector, awaits them with async::join_all and gives the outcomes
 * their names back by position.
 */
#include "core/k8s/join.hpp"

#include <utility>
#include <vector>

namespace tidewharf::core::k8s {

boost::asio::awaitable<PodDescribeResults> join_pod_describe_queries(Query pod, Query events) {
  std::vector<Query> queries;
  queries.push_back(std::move(pod));
  queries.push_back(std::move(events));
  auto results = co_await async::join_all(std::move(queries));
  co_return PodDescribeResults{std::move(results[0]), std::move(results[1])};
}

boost::asio::awaitable<OverviewResults> join_overview_queries(OverviewQueries q) {
  std::vector<Query> queries;
  // This order must match the members of OverviewResults, so that r[5] is the events outcome. The
  // list holds pointers because awaitables can be moved but not copied.
  for (Query* query : {&q.nodes, &q.pods, &q.deployments, &q.services, &q.namespaces, &q.events, &q.node_metrics})
    queries.push_back(std::move(*query));
  auto r = co_await async::join_all(std::move(queries));
  co_return OverviewResults{std::move(r[0]), std::move(r[1]), std::move(r[2]), std::move(r[3]),
                            std::move(r[4]), std::move(r[5]), std::move(r[6])};
}

}  // namespace tidewharf::core::k8s
