#pragma once

// The API itself, free of any transport: a request as the server read it
// (who sent it already settled) in, the answer out. The server and the
// control calls share one Api under its lock.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/kube_api/authz.hpp"
#include "testing/kube_api/logs.hpp"
#include "testing/kube_api/resources.hpp"
#include "testing/kube_api/store.hpp"
#include "testing/kube_api/stream.hpp"

namespace tidewharf::testing::kube_api {

struct Identity {
  std::string user;
  std::vector<std::string> groups;
  std::string method;  // "token", "certificate", "exec"
};

struct ApiRequest {
  std::string method;
  std::string path;  // decoded, without the query
  std::multimap<std::string, std::string> query;
  std::string content_type;
  std::string accept;
  std::string user_agent;
  std::string body;
  Identity who;
  // A WebSocket upgrade offering the v4.channel.k8s.io protocol.
  bool websocket = false;

  std::string param(const std::string& name) const;
  bool flag(const std::string& name) const;
};

// A WebSocket session the answer turns into: a command run for exec, or
// tunnels to loopback ports for port-forward.
struct ExecSpec {
  std::vector<std::string> command;
  bool tty = false;
  bool stdin_open = false;
  std::filesystem::path working_dir;
};

struct ForwardSpec {
  std::vector<std::uint16_t> pod_ports;
  std::vector<std::uint16_t> local_ports;  // where each pod port goes on loopback
};

struct SessionSpec {
  std::optional<ExecSpec> exec;
  std::optional<ForwardSpec> forward;
};

struct ApiResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  // Set for a watch or a followed log: the body is only its start.
  std::shared_ptr<ResponseStream> stream;
  std::vector<std::pair<std::string, std::string>> headers;
  // What the transport does with the answer, for the scripted faults.
  std::chrono::milliseconds delay{0};
  std::optional<std::size_t>
      cut_after;       // only so many bytes of the body, then the connection closes
  bool close = false;  // the connection closes instead of an answer
  bool stall = false;  // no answer ever comes
  std::shared_ptr<SessionSpec> session;  // set for exec and port-forward
};

// "+" is a space in query values only.
std::string percent_decode(std::string_view text, bool plus_is_space);
std::multimap<std::string, std::string> parse_query(std::string_view query);

class Watch;
struct Target;

class Api {
 public:
  Api();
  ApiResponse handle(const ApiRequest& request);

  // The object as the store keeps it after a create (`object` names its
  // kind through apiVersion and kind). Used to seed the cluster.
  nlohmann::json seed(const nlohmann::json& object);
  void clear();
  void compact();

  // Control: the rest of what a test scripts. Each takes the lock.
  void add_deny_rule(DenyRule rule);
  void append_log(const std::string& ns, const std::string& pod, const std::string& container,
                  const std::string& text, bool previous = false);
  // The next `times` evictions of the pod answer 429.
  void refuse_evictions(const std::string& ns, const std::string& pod, int times);
  void set_metrics(bool served);
  // Discovery edits: the version of a group clients should prefer, and a
  // group version no longer served at all.
  void prefer_version(const std::string& group, const std::string& version);
  void remove_group_version(const std::string& group, const std::string& version);
  // A BOOKMARK to every watch that allowed them.
  void send_bookmarks();
  // Where exec runs its commands (a folder per pod and container below it).
  void set_scratch(std::filesystem::path dir);
  // Port-forward to the pod's `port` reaches `local_port` on loopback (the
  // same number when not set).
  void forward_port(const std::string& ns, const std::string& pod, std::uint16_t port,
                    std::uint16_t local_port);

  std::mutex& mutex() { return mutex_; }
  ResourceTable& resources() { return resources_; }
  Store& store() { return store_; }

 private:
  friend class LogFollower;

  struct HistoryEvent {
    std::uint64_t revision;
    std::string group;
    std::string plural;
    std::string type;
    nlohmann::json object;
  };

  ApiResponse serve(const ApiRequest& request);
  ApiResponse serve_resource(const ApiRequest& request, const Target& target);
  ApiResponse serve_collection(const ApiRequest& request, const Target& target);
  ApiResponse serve_object(const ApiRequest& request, const Target& target);
  ApiResponse serve_status(const ApiRequest& request, const Target& target);
  ApiResponse serve_scale(const ApiRequest& request, const Target& target);
  ApiResponse serve_eviction(const ApiRequest& request, const Target& target);
  ApiResponse serve_log(const ApiRequest& request, const Target& target);
  ApiResponse serve_watch(const ApiRequest& request, const Target& target);
  ApiResponse serve_session(const ApiRequest& request, const Target& target);
  nlohmann::json patch_object(const ApiRequest& request, const Target& target, bool* created);
  const Resource& kind_of(const nlohmann::json& object) const;
  void on_change(const std::string& group, const std::string& plural, Change change,
                 const nlohmann::json& object);
  // The kinds the stored CustomResourceDefinitions define, served again.
  void sync_definitions();
  void clear_locked();

  std::mutex mutex_;
  ResourceTable resources_;
  Store store_;
  std::vector<DenyRule> deny_rules_;
  LogBook logs_;
  std::map<std::pair<std::string, std::string>, int> eviction_refusals_;
  std::vector<HistoryEvent> history_;
  std::vector<std::weak_ptr<Watch>> watches_;
  std::filesystem::path scratch_;
  std::map<std::tuple<std::string, std::string, std::uint16_t>, std::uint16_t> forwards_;
};

// The exec and port-forward sessions open now, in every stand-in of the
// process.
std::size_t open_channel_session_count();

}  // namespace tidewharf::testing::kube_api
