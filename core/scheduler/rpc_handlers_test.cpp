#include "core/scheduler/rpc_handlers.hpp"

#include <gtest/gtest.h>

#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "json/record.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::scheduler {
namespace {

using rpc::RpcDispatchError;
using tidewharf::testing::run_async;

const RunnableKinds kRunnable{ipc::TaskKind::StatsAggregation, ipc::TaskKind::StatsRetentionPrune,
                              ipc::TaskKind::ImageUpgradeCheck};

// The refusal as the client sees it: status, code, message and details.
template <class T>
std::string api_refusal(boost::asio::awaitable<T> call) {
  try {
    run_async(std::move(call));
  } catch (const RpcDispatchError& e) {
    if (e.kind() != RpcDispatchError::Kind::Semantic) return "other: " + e.message();
    return std::to_string(e.status()) + " " + e.code() + " " + e.message() + " " +
           (e.details() ? e.details()->dump() : "-");
  }
  return "no error";
}

TEST(SchedulerApiError, EachVariantHasItsCode) {
  struct Case {
    SchedulerError error;
    const char* answer;
  };
  const Case cases[] = {
      {SchedulerError::invalid_task_kind("nightly"),
       R"(400 scheduler_invalid_task_kind invalid task kind: nightly {"raw":"nightly"})"},
      {SchedulerError::already_running("t"),
       R"(409 scheduler_task_already_running task is currently running: t {"task_id":"t"})"},
      {SchedulerError::sqlite({5, 517, "database is locked"}),
       "500 scheduler_sqlite_error database is locked "
       R"({"kind":"Sqlite { code: 5, extended_code: 517 }"})"},
      {SchedulerError::decode("timestamp", "bad"),
       R"(500 scheduler_decode_failure decode timestamp: bad {"field":"timestamp","reason":"bad"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(api_refusal([](SchedulerError e) -> boost::asio::awaitable<void> {
                throw scheduler_api_error(e);
                co_return;
              }(c.error)),
              c.answer);
  }
}

class SchedulerRpc : public ::testing::Test {
 protected:
  SchedulerRpc() {
    db::run_db_migrations(dir_.path() / "tidewharf.db");
    worker_ = std::make_shared<db::DbWorker>(dir_.path() / "tidewharf.db");
  }

  ipc::SchedulerTaskRecord upsert(const std::string& id, ipc::TaskKind kind, bool enabled) {
    ipc::UpsertSchedulerTaskParams p;
    p.input.id = id;
    p.input.kind = kind;
    p.input.schedule = ipc::TaskSchedule::interval_seconds(60);
    p.input.enabled = enabled;
    p.input.config_json = "{}";
    return run_async(rpc_scheduler_upsert(worker_, p));
  }
  std::vector<ipc::TaskRunRecord> runs(const std::string& id, std::optional<std::uint32_t> limit = std::nullopt) {
    return run_async(rpc_scheduler_list_runs(worker_, {id, limit}));
  }
  auto run_now(const std::string& id, std::optional<rpc::SchedulerRunNowSender> sender,
               RunnableKinds kinds = kRunnable) {
    return rpc_scheduler_run_now(worker_, std::move(kinds), std::move(sender), {id});
  }

  tidewharf::testing::TempDir dir_;
  std::shared_ptr<db::DbWorker> worker_;
  std::vector<rpc::SchedulerRunNowRequest> offered_;
  rpc::SchedulerRunNowSender accept_ = [this](rpc::SchedulerRunNowRequest r) {
    offered_.push_back(std::move(r));
    return true;
  };
};

TEST_F(SchedulerRpc, ListsSeededTasksAndMapsStoreRefusals) {
  const auto tasks = run_async(rpc_scheduler_list(worker_));
  ASSERT_EQ(tasks.size(), 3u);
  for (const auto& t : tasks) {
    EXPECT_FALSE(t.is_running);
    EXPECT_EQ(t.last_run_started_at, std::nullopt);
  }
  ipc::UpsertSchedulerTaskParams zero;
  zero.input.schedule = ipc::TaskSchedule::interval_seconds(0);
  EXPECT_EQ(api_refusal(rpc_scheduler_upsert(worker_, zero)),
            "400 scheduler_invalid_schedule interval_seconds must be positive, got 0 "
            R"({"reason":"interval_seconds must be positive, got 0"})");
  EXPECT_EQ(api_refusal(rpc_scheduler_set_enabled(worker_, {"missing", true})),
            R"(404 scheduler_task_not_found task not found: missing {"id":"missing"})");
  EXPECT_EQ(api_refusal(rpc_scheduler_set_enabled(worker_, {"stats-aggregation-default", false})), "no error");
  EXPECT_EQ(run_async(rpc_scheduler_list(worker_)).size(), 3u);
  worker_->stop();
  EXPECT_EQ(api_refusal(rpc_scheduler_list(worker_)),
            R"(500 db_handle_error database worker stopped {"reason":"database worker stopped"})");
}

TEST_F(SchedulerRpc, RunNowRefusals) {
  upsert("off", ipc::TaskKind::StatsAggregation, false);
  upsert("prune", ipc::TaskKind::AutoPrune, true);
  upsert("agg", ipc::TaskKind::StatsAggregation, true);
  struct Case {
    const char* id;
    bool with_sender;
    RunnableKinds kinds;
    const char* answer;
  };
  const Case cases[] = {
      {"nope", true, kRunnable, R"(404 scheduler_task_not_found task not found: nope {"id":"nope"})"},
      {"off", true, kRunnable, R"(412 scheduler_task_disabled task disabled: off {"id":"off"})"},
      {"prune", true, kRunnable,
       "412 scheduler_task_kind_not_implemented TaskKind::AutoPrune handler is pending relocation "
       R"({"kind":"auto_prune"})"},
      // Before the worker starts no kind is runnable and there is no sender.
      {"agg", true, {}, "412 scheduler_task_kind_not_implemented TaskKind::StatsAggregation handler is pending "
                        R"(relocation {"kind":"stats_aggregation"})"},
      {"agg", false, kRunnable, "other: scheduler runnow_tx not yet attached"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(api_refusal(run_now(c.id, c.with_sender ? std::optional(accept_) : std::nullopt, c.kinds)), c.answer)
        << c.id;
  }
  EXPECT_TRUE(offered_.empty());
  for (const char* id : {"off", "prune", "agg"}) EXPECT_TRUE(runs(id).empty()) << id;
}

TEST_F(SchedulerRpc, RunNowOpensOneRunAndHandsItToTheWorker) {
  upsert("agg", ipc::TaskKind::StatsAggregation, true);
  const auto started = run_async(run_now("agg", accept_));
  ASSERT_EQ(offered_.size(), 1u);
  EXPECT_EQ(offered_[0].run_id, started.run_id);
  EXPECT_EQ(offered_[0].task.id, "agg");
  EXPECT_EQ(api_refusal(run_now("agg", accept_)),
            R"(409 scheduler_task_already_running task is currently running: agg {"task_id":"agg"})");
  ASSERT_EQ(runs("agg").size(), 1u);
  EXPECT_EQ(runs("agg")[0].status, "running");
  const auto listed = run_async(rpc_scheduler_list(worker_));
  const auto agg = std::find_if(listed.begin(), listed.end(), [](const auto& t) { return t.id == "agg"; });
  ASSERT_NE(agg, listed.end());
  EXPECT_TRUE(agg->is_running);
  EXPECT_EQ(agg->next_run_at, std::nullopt);
}

TEST_F(SchedulerRpc, RefusedOfferClosesTheRun) {
  upsert("agg", ipc::TaskKind::StatsAggregation, true);
  const std::string refused = api_refusal(run_now("agg", [](rpc::SchedulerRunNowRequest) { return false; }));
  const auto history = runs("agg");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(refused, "503 scheduler_worker_unavailable worker channel unavailable {\"run_id\":\"" + history[0].id +
                         "\"}");
  EXPECT_EQ(history[0].status, "error");
  EXPECT_EQ(history[0].message, "worker channel unavailable");
  EXPECT_TRUE(history[0].finished_at);
  // The task is free again.
  EXPECT_NO_THROW(run_async(run_now("agg", accept_)));
  EXPECT_EQ(runs("agg", 1).size(), 1u);
  EXPECT_EQ(runs("agg").size(), 2u);
}

}  // namespace
}  // namespace tidewharf::core::scheduler
