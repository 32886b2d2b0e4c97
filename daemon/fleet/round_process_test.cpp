// A fleet round against a running daemon process, read with curl as NDJSON:
// the local engine, and saved SSH hosts behind private sshd instances in
// every trust state.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/db/baseline.hpp"
#include "daemon/local_settings_test_support.hpp"
#include "daemon/spawned_daemon_test_support.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/private_sshd.hpp"
#include "testing/test_engine.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::daemon::fleet {
namespace {

using nlohmann::json;
using test_support::Daemon;

struct CurlAnswer {
  int status = 0;
  std::string body;
};

// One request through curl; the status comes on a last line of its own.
CurlAnswer curl_call(std::uint16_t port, const std::string& token, const std::string& path, const json& body,
                     const std::string& extra_header = "") {
  std::string command = "curl -sS -N -X POST -H 'Authorization: Bearer " + token +
                        "' -H 'Content-Type: application/json' ";
  if (!extra_header.empty()) command += "-H '" + extra_header + "' ";
  command += "--data-binary @- -w '\\n%{http_code}' http://127.0.0.1:" + std::to_string(port) + path;
  const std::string payload = body.dump();
  // The body goes through a file: popen gives one direction only.
  testing::TempDir tmp("tw-curl");
  {
    std::ofstream(tmp / "body") << payload;
  }
  command += " < " + (tmp / "body").string() + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  CurlAnswer answer;
  if (pipe == nullptr) return answer;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) answer.body.append(buf, n);
  ::pclose(pipe);
  const auto split = answer.body.rfind('\n');
  if (split == std::string::npos) return answer;
  answer.status = std::atoi(answer.body.c_str() + split + 1);
  answer.body.resize(split);
  return answer;
}

std::set<std::string> container_ids(const testing::TestEngine& engine) {
  std::set<std::string> ids;
  for (const json& c : json::parse(testing::engine_request(engine, "GET", "/containers/json?all=1").body)) {
    ids.insert(c["Id"].get<std::string>());
  }
  return ids;
}

std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// What an engine's container count can have been at any moment of a span
// that other tests' containers come and go in: at least the containers
// there at both ends, at most those plus every one made meanwhile, as the
// engine's own events tell.
struct CountSpan {
  const testing::TestEngine& engine;
  std::int64_t since = unix_seconds();
  std::set<std::string> first = container_ids(engine);

  std::pair<std::size_t, std::size_t> bounds() const {
    const std::set<std::string> last = container_ids(engine);
    std::set<std::string> both, any = first;
    std::set_intersection(first.begin(), first.end(), last.begin(), last.end(), std::inserter(both, both.end()));
    any.insert(last.begin(), last.end());
    // Up to a second past now: the engine answers once its clock is there.
    const std::string created = "%7B%22type%22%3A%5B%22container%22%5D%2C%22event%22%3A%5B%22create%22%5D%7D";
    const auto events = testing::engine_request(engine, "GET",
                                                "/events?since=" + std::to_string(since) + "&until=" +
                                                    std::to_string(unix_seconds() + 1) + "&filters=" + created);
    std::istringstream lines(events.body);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) any.insert(json::parse(line)["Actor"]["ID"].get<std::string>());
    }
    return {both.size(), any.size()};
  }
};

TEST(FleetRoundProcess, EveryTrustStateOverNdjson) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  TIDEWHARF_REQUIRE_SSHD(sshd);
  testing::TempDir dir("tw-fleet");
  // The remote engine's socket where the remote user's own Podman would
  // keep it: a saved host finds its engine by probing, never by a path. Not
  // in the data folder, which the daemon keeps private.
  testing::TempDir remote_home("tw-fleet-remote");
  const std::string runtime_dir = (remote_home / "xdg").string();
  std::filesystem::create_directories(runtime_dir + "/podman");
  std::filesystem::permissions(remote_home.path(), std::filesystem::perms::all);
  std::filesystem::create_symlink(sshd.remote_socket, runtime_dir + "/podman/podman.sock");
  testing::PrivateSshd pinned_server(sshd, {"host_ed25519"}, {"SetEnv XDG_RUNTIME_DIR=" + runtime_dir});
  testing::PrivateSshd rekeyed_server(sshd, {"host_rsa"});
  test_support::write_local_engine_settings(dir.path(), engine.socket_path);
  core::db::run_db_migrations(dir / "tidewharf.db");
  Daemon daemon(dir.path(), {{"TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "3600000"}}, dir / "stderr");
  std::optional<json> discovery;
  ASSERT_TRUE(test_support::eventually([&] { return (discovery = test_support::read_discovery(dir.path())).has_value(); }))
      << daemon.stderr_text();
  const auto port = (*discovery)["port"].get<std::uint16_t>();
  const auto token = (*discovery)["token"].get<std::string>();
  auto call = [&](const std::string& method, const json& params, bool confirm = false) {
    return curl_call(port, token, "/v1/call/" + method, {{"params", params}, {"confirm", confirm}});
  };

  const auto pin = sshd.host_key("host_ed25519");
  auto create = [&](const std::string& label, std::uint16_t ssh_port, bool pinned) {
    json params = {{"label", label},          {"icon", "server"},   {"connectionType", "ssh"},
                   {"address", "127.0.0.1"},  {"port", ssh_port},   {"username", sshd.user},
                   {"authType", "password"},  {"credential", sshd.password()},
                   {"runtimePreference", "podman"}};
    if (pinned) {
      params["hostKeyAlgorithm"] = pin.first;
      params["hostKeyFingerprint"] = pin.second;
    }
    const CurlAnswer created = call("host_create", params);
    EXPECT_EQ(created.status, 200) << created.body << daemon.stderr_text();
    return json::parse(created.body)["id"].get<std::string>();
  };
  const std::string pinned = create("a-pinned", pinned_server.port(), true);
  const std::string unpinned = create("b-unpinned", pinned_server.port(), false);
  const std::string rekeyed = create("c-rekeyed", rekeyed_server.port(), true);
  const std::string closed = create("d-closed", testing::unused_loopback_port(), true);

  const testing::TestEngine remote{sshd.remote_socket, "unix://" + sshd.remote_socket};
  const CountSpan remote_span{remote};
  const CurlAnswer round = curl_call(port, token, "/v1/fleet/round", json::object());
  const auto [remote_least, remote_most] = remote_span.bounds();
  ASSERT_EQ(round.status, 200) << round.body << daemon.stderr_text();
  std::vector<json> frames;
  for (std::size_t at = 0; at < round.body.size();) {
    const auto end = round.body.find('\n', at);
    const json line = json::parse(round.body.substr(at, end - at));
    if (line["type"] == "data") frames.push_back(line["payload"]);
    at = end == std::string::npos ? round.body.size() : end + 1;
  }
  ASSERT_GE(frames.size(), 2u) << round.body;
  EXPECT_EQ(frames.front()["type"], "started");
  EXPECT_EQ(frames.front()["hosts"], json::array({"LOCALHOST", pinned, unpinned, rekeyed, closed}));
  EXPECT_EQ(frames.front()["round"]["epoch"], 1);
  std::map<std::string, json> outcomes;
  for (const auto& f : frames) {
    EXPECT_EQ(f["round"], frames.front()["round"]);
    if (f["type"] == "hostResult") outcomes[f["hostId"]] = f["outcome"];
  }
  ASSERT_EQ(outcomes.size(), 5u) << round.body;
  EXPECT_EQ(outcomes["LOCALHOST"]["kind"], "ok") << outcomes["LOCALHOST"];
  // Other tests make and remove containers on the shared local engine
  // meanwhile, so its count can only be checked for its shape.
  const std::size_t local_total = outcomes["LOCALHOST"]["snapshot"]["containers"]["total"];
  EXPECT_GE(local_total, outcomes["LOCALHOST"]["snapshot"]["containers"]["running"].get<std::size_t>());
  EXPECT_EQ(outcomes[pinned]["kind"], "ok") << outcomes[pinned];
  // Other tests make and remove containers on the remote engine too: its
  // count is the one the engine had at some moment of the round.
  const std::size_t remote_total = outcomes[pinned]["snapshot"]["containers"]["total"];
  EXPECT_GE(remote_total, remote_least);
  EXPECT_LE(remote_total, remote_most);
  EXPECT_EQ(outcomes[pinned]["snapshot"]["hostId"], pinned);
  EXPECT_EQ(outcomes[unpinned], json({{"kind", "trust-required"}}));
  EXPECT_EQ(outcomes[rekeyed], json({{"kind", "host-key-changed"}}));
  EXPECT_EQ(outcomes[closed]["kind"], "unreachable") << outcomes[closed];
  EXPECT_EQ(outcomes[closed]["reason"], "connection-refused") << outcomes[closed];
  EXPECT_EQ(frames.back()["type"], "completed");
  EXPECT_EQ(frames.back()["coverage"], json({{"total", 5}, {"checked", 2}, {"failed", 1}, {"unchecked", 2}}));
  EXPECT_EQ(round.body.find(sshd.password()), std::string::npos);

  const CurlAnswer cached = call("fleet_cached_snapshots", nullptr);
  ASSERT_EQ(cached.status, 200) << cached.body;
  std::set<std::string> cached_hosts;
  for (const auto& c : json::parse(cached.body)) cached_hosts.insert(c["snapshot"]["hostId"]);
  EXPECT_EQ(cached_hosts, (std::set<std::string>{"LOCALHOST", pinned}));

  const CurlAnswer again = curl_call(port, token, "/v1/fleet/round", json::object());
  EXPECT_NE(again.body.find("\"epoch\":2"), std::string::npos) << again.body.substr(0, 300);

  // The methods' own codes.
  struct Coded {
    CurlAnswer answer;
    int status;
    std::string code;
  } coded[] = {
      {call("host_create", {{"label", "x"}, {"icon", "i"}, {"connectionType", "tcp"}, {"address", " "}, {"port", 2375}}),
       400, "host_invalid_input"},
      {call("host_delete", {{"hostId", "nope"}}, true), 404, "host_not_found"},
      {call("fleet_set_host_observed", {{"hostId", "LOCALHOST"}, {"observed", false}}), 400,
       "fleet_localhost_always_observed"},
      {call("fleet_set_host_observed", {{"hostId", "nope"}, {"observed", true}}), 404, "host_not_found"},
  };
  for (const auto& c : coded) {
    EXPECT_EQ(c.answer.status, c.status) << c.answer.body;
    EXPECT_EQ(json::parse(c.answer.body)["error"]["code"], c.code) << c.answer.body;
  }
  const CurlAnswer with_host = curl_call(port, token, "/v1/call/fleet_hosts", {{"params", nullptr}, {"confirm", false}},
                                         "X-Tidewharf-Host: LOCALHOST");
  EXPECT_EQ(with_host.status, 400) << with_host.body;
  EXPECT_NE(with_host.body.find("host header is not allowed for this rpc"), std::string::npos) << with_host.body;

  // Switched off, a host leaves the next round; the host list still shows it.
  EXPECT_EQ(call("fleet_set_host_observed", {{"hostId", closed}, {"observed", false}}).body, "null");
  const CurlAnswer hosts = call("fleet_hosts", nullptr);
  const json listed = json::parse(hosts.body);
  ASSERT_EQ(listed.size(), 5u) << hosts.body;
  EXPECT_EQ(listed[0], json({{"displayName", "Localhost"}, {"hostId", "LOCALHOST"}, {"observed", true}, {"trust", nullptr}}));
  EXPECT_EQ(listed[1]["trust"], "pinned");
  EXPECT_EQ(listed[2]["trust"], "missing");
  EXPECT_EQ(listed[4]["observed"], false);

  daemon.signal(SIGINT);
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.stderr_text();
}

}  // namespace
}  // namespace tidewharf::daemon::fleet
