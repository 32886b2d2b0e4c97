// A call whose client goes away before its answer, on the daemon's own
// router over real engines: the call is abandoned, and an image export
// leaves the file it was to replace as it was.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "daemon/context.hpp"
#include "daemon/relayed_engines_test_support.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/paths.hpp"
#include "testing/raw_connection.hpp"
#include "testing/test_engine.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool eventually(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}


// The daemon over a fresh data folder whose engines each sit behind a relay
// the test can stall (relayed_engines_test_support.hpp).
class AbandonedCalls : public ::testing::Test {
 protected:
  using Kind = test_support::RelayedEngines::Kind;

  std::string add_host(const json& params) {
    const auto created = served_->call("/v1/call/host_create", json{{"params", params}, {"confirm", false}}.dump());
    EXPECT_EQ(created.status, 200u) << created.body;
    return json::parse(created.body).value("id", "");
  }

  std::string export_request(const Kind& kind, const fs::path& target) {
    return test_support::export_image_request(token_, kind.host, kind.image, target);
  }

  testing::TempDir dir_{"tw-abandon"};
  std::string token_;
  std::optional<test_support::ServedDaemon> served_;
};

// The client leaves while the export waits for its engine (the partial
// file opened, the engine's answer not come): the export is abandoned there (its partial file removed at once, while the engine
// still hangs), the user's file is left as it was, and nothing replaces it
// once the engine answers again.
TEST_F(AbandonedCalls, AnExportWhoseClientLeavesLeavesTheTargetAsItWas) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  TIDEWHARF_REQUIRE_SSHD(sshd);
  test_support::RelayedEngines engines(engine, sshd, dir_.path(), dir_.path());
  core::db::run_db_migrations(dir_ / "tidewharf.db");
  const DaemonContext context =
      build_daemon_context(dir_.path(), std::make_shared<core::db::DbWorker>(dir_ / "tidewharf.db"));
  token_ = context.token();
  served_.emplace(context);
  const std::vector<Kind> kinds = engines.kinds([this](const json& params) { return add_host(params); });
  const std::string own = "the user's own file\n";
  for (const Kind& kind : kinds) {
    const fs::path target = dir_ / (std::string(kind.what) + ".tar");
    std::ofstream(target) << own;
    // The engine answers the call's checks, then hangs at the export.
    kind.relay->stall_at_request("/get HTTP/1.1");
    {
      testing::RawConnection client(served_->port());
      client.send(export_request(kind, target));
      // The partial file is opened before the export's request is sent:
      // the client leaves once the engine holds that request too, not
      // before it has come (its stall would then catch the next export).
      ASSERT_TRUE(eventually([&] { return kind.relay->stalled() && test_support::partial_files_beside(target) == 1; })) << kind.what;
      client.close();
    }
    EXPECT_TRUE(eventually([&] { return test_support::partial_files_beside(target) == 0; })) << kind.what;
    kind.relay->set_stalled(false);

    // The host answers again: a whole export of the same image goes
    // through, and the abandoned one has not come back to life.
    const fs::path after = dir_ / (std::string(kind.what) + "-after.tar");
    testing::RawConnection next(served_->port());
    next.send(export_request(kind, after));
    const std::string answer = next.read(std::chrono::seconds(120), testing::RawConnection::whole_answer);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << kind.what << ": " << answer;
    EXPECT_GT(fs::file_size(after), own.size()) << kind.what;
    EXPECT_EQ(testing::read_file(target), own) << kind.what;
    EXPECT_EQ(test_support::partial_files_beside(target), 0u) << kind.what;
  }
}

}  // namespace
}  // namespace tidewharf::daemon
