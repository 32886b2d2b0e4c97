// The parts of an object served apart from it (status, scale, eviction,
// log) and watches.

#include <chrono>
#include <sstream>

#include "testing/kube_api/api.hpp"
#include "testing/kube_api/apply.hpp"
#include "testing/kube_api/patch.hpp"
#include "testing/kube_api/target.hpp"
#include "testing/kube_api/watch.hpp"

namespace tidewharf::testing::kube_api {

// A followed log: what is written to the container after the request,
// until the pod is gone.
class LogFollower : public ResponseStream {
 public:
  // `sent` is how many lines of this log had been read when the request was answered, so the
  // follower starts right behind them.
  LogFollower(Api& api, LogBook::Key key, std::size_t sent, bool timestamps)
      : api_(api), key_(std::move(key)), sent_(sent), timestamps_(timestamps) {}

  // Takes the Api lock itself, so it must not be called by code that already holds it: std::mutex
  // is not recursive.
  std::string poll(bool& done) override {
    std::lock_guard lock(api_.mutex_);
    const auto& [ns, pod, container, previous] = key_;
    const Resource* pods = api_.resources_.find("", "v1", "pods");
    // The pod is looked up before the lines are read, and the lines are returned even when done is
    // set, so what the log still holds goes out with the last poll.
    done = !pods || !api_.store_.get(*pods, ns, pod);
    auto lines = api_.logs_.lines(key_, sent_);
    // Counts lines, not bytes: with 3 sent and 2 more read it becomes 5, and the next poll asks
    // from there.
    sent_ += lines.size();
    // Only the timestamps setting carries over; the tail, size and since limits shape the first
    // body alone.
    LogQuery query;
    query.timestamps = timestamps_;
    return render_log(lines, query);
  }

 private:
  // Held by reference, so the Api has to outlive every follower made from it.
  Api& api_;
  LogBook::Key key_;
  std::size_t sent_;
  bool timestamps_;
};

namespace {

// Builds the Scale view from the object alone, with defaults for what is absent: an object with
// neither spec.replicas nor status shows 1 wanted replica and 0 present.
nlohmann::json scale_of(const nlohmann::json& object) {
  const auto& meta = object["metadata"];
  nlohmann::json scale_meta = nlohmann::json::object();
  for (const char* field : {"name", "namespace", "uid", "resourceVersion", "creationTimestamp"}) {
    if (meta.contains(field)) scale_meta[field] = meta[field];
  }
  auto spec = object.value("spec", nlohmann::json::object());
  std::string selector;
  const auto match_labels = spec.value("selector", nlohmann::json::object())
                                .value("matchLabels", nlohmann::json::object());
  // Labels app=web and tier=db give "app=web,tier=db"; without matchLabels the selector stays
  // empty. A label value that is not a string makes get throw.
  for (const auto& [k, v] : match_labels.items()) {
    selector += (selector.empty() ? "" : ",") + k + "=" + v.get<std::string>();
  }
  return {{"kind", "Scale"},
          {"apiVersion", "autoscaling/v1"},
          {"metadata", scale_meta},
          {"spec", {{"replicas", spec.value("replicas", 1)}}},
          {"status",
           {{"replicas", object.value("status", nlohmann::json::object()).value("replicas", 0)},
            {"selector", selector}}}};
}

// Settles which container a log or exec request means, by the names in the pod's spec. The name
// may be left out only when there is exactly one container; with a and b the error offers "[a b]".
std::string container_of(const ApiRequest& request, const nlohmann::json& pod) {
  std::vector<std::string> names;
  for (const auto& c :
       pod.value("spec", nlohmann::json::object()).value("containers", nlohmann::json::array())) {
    names.push_back(c.value("name", ""));
  }
  const std::string name = pod["metadata"].value("name", "");
  std::string wanted = request.param("container");
  if (wanted.empty()) {
    if (names.size() == 1) return names.front();
    std::string choices;
    for (const auto& n : names) choices += (choices.empty() ? "" : " ") + n;
    throw bad_request("a container name must be specified for pod " + name + ", choose one of: [" +
                      choices + "]");
  }
  // Checking the name here gives a misspelt container an error instead of an empty log or a
  // session in a folder of its own.
  if (std::find(names.begin(), names.end(), wanted) == names.end()) {
    throw bad_request("container " + wanted + " is not valid for pod " + name);
  }
  return wanted;
}

}  // namespace

ApiResponse Api::serve_status(const ApiRequest& request, const Target& t) {
  const Resource& r = *t.resource;
  if (request.method == "GET") return json_answer(200, store_.fetch(r, t.ns, t.name));
  if (request.method == "PUT") {
    auto body = parse_body(request);
    check_body_kind(r, body);
    auto live = store_.fetch(r, t.ns, t.name);
    return json_answer(200, store_.replace(r, t.ns, t.name, keep_status(r, live, body, true),
                                           request.param("dryRun") == "All"));
  }
  if (request.method == "PATCH") {
    bool created = false;
    // `created` is required by patch_object but not used here: the answer is 200 either way.
    return json_answer(200, patch_object(request, t, &created));
  }
  throw bad_request("the server does not allow this method on the requested resource");
}

// Reads the object, takes the wanted count from a Scale and writes the object back with it. Of the
// Scale sent, only spec.replicas and metadata.resourceVersion have an effect.
ApiResponse Api::serve_scale(const ApiRequest& request, const Target& t) {
  const Resource& r = *t.resource;
  auto live = store_.fetch(r, t.ns, t.name);
  if (request.method == "GET") return json_answer(200, scale_of(live));
  nlohmann::json scale;
  if (request.method == "PUT") {
    scale = parse_body(request);
  } else if (request.method == "PATCH") {
    // The patch applies to the Scale view, not to the object, so its paths are those of a Scale.
    scale = apply_patch(scale_of(live), request.content_type, request.body);
  } else {
    throw bad_request("the server does not allow this method on the requested resource");
  }
  // A missing count becomes null here and is refused like -1 or 2.5, while 0 passes. The type test
  // comes first because get throws on a value that is not a number.
  auto replicas = scale.value("spec", nlohmann::json::object()).value("replicas", nlohmann::json());
  if (!replicas.is_number_integer() || replicas.get<std::int64_t>() < 0) {
    throw invalid("Scale", t.name, "spec.replicas", replicas.dump(),
                  "must be greater than or equal to 0");
  }
  std::string sent = scale.value("metadata", nlohmann::json::object()).value("resourceVersion", "");
  nlohmann::json updated = live;
  updated["spec"]["replicas"] = replicas;
  // Passes on the version the client sent in place of the one just fetched; without one, the
  // object keeps the live version.
  if (!sent.empty()) updated["metadata"]["resourceVersion"] = sent;
  // Must run while `live` still has the old count: the manager becomes owner of spec.replicas only
  // if the number differs.
  updated = record_update(live, std::move(updated), update_manager(request));
  auto stored =
      store_.replace(r, t.ns, t.name, std::move(updated), request.param("dryRun") == "All");
  return json_answer(200, scale_of(stored));
}

ApiResponse Api::serve_eviction(const ApiRequest& request, const Target& t) {
  if (request.method != "POST")
    throw bad_request("the server does not allow this method on the requested resource");
  const Resource& r = *t.resource;
  // The result is dropped; the call is there so that a missing pod ends the request before a
  // scripted refusal is used up.
  store_.fetch(r, t.ns, t.name);
  auto refusal = eviction_refusals_.find({t.ns, t.name});
  // With 2 refusals set, the first two evictions answer 429 and the third goes on to remove the
  // pod. The entry stays in the map at 0, hence the test for more than 0.
  if (refusal != eviction_refusals_.end() && refusal->second > 0) {
    --refusal->second;
    throw ApiError(
        429, "TooManyRequests", "Cannot evict pod as it would violate the pod's disruption budget.",
        {{"causes", nlohmann::json::array({{{"reason", "DisruptionBudget"},
                                            {"message",
                                             "The disruption budget needs 1 healthy pods "
                                             "and has 1 currently"}}})}});
  }
  store_.remove(r, t.ns, t.name, request.param("dryRun") == "All");
  return json_answer(201, status_body(201, "", ""));
}

ApiResponse Api::serve_log(const ApiRequest& request, const Target& t) {
  if (request.method != "GET")
    throw bad_request("the server does not allow this method on the requested resource");
  auto pod = store_.fetch(*t.resource, t.ns, t.name);
  std::string container = container_of(request, pod);
  const bool previous = request.flag("previous");
  LogBook::Key key{t.ns, t.name, container, previous};
  // Only the previous log has to exist already; a current container that has written nothing is no
  // error.
  if (previous && !logs_.has(key)) {
    throw bad_request("previous terminated container \"" + container + "\" in pod \"" + t.name +
                      "\" not found");
  }
  LogQuery query;
  query.tail_lines = number_param(request, "tailLines");
  query.limit_bytes = number_param(request, "limitBytes");
  query.timestamps = request.flag("timestamps");
  if (!request.param("sinceTime").empty()) query.since_time = request.param("sinceTime");
  // Comes after sinceTime, so sinceSeconds wins when a request gives both.
  if (auto since = number_param(request, "sinceSeconds"))
    query.since_time = log_time(static_cast<std::int64_t>(*since));
  auto lines = logs_.lines(key);
  ApiResponse answer{200, "text/plain", render_log(lines, query)};
  if (request.flag("follow")) {
    // Gets the count of all lines read, not of those rendered: with 10 lines and tailLines=2 the
    // follower still starts at 10, so the lines the tail left out are not sent later.
    answer.stream = std::make_shared<LogFollower>(*this, key, lines.size(), query.timestamps);
  }
  return answer;
}

// Opens nothing itself: it checks the request and describes the session in a SessionSpec, which
// the transport acts on after the 101 answer. Any subresource other than exec is taken as
// port-forward.
ApiResponse Api::serve_session(const ApiRequest& request, const Target& t) {
  if (request.method != "GET" && request.method != "POST") {
    throw bad_request("the server does not allow this method on the requested resource");
  }
  auto pod = store_.fetch(*t.resource, t.ns, t.name);
  if (!request.websocket) throw bad_request("Upgrade request required");
  auto session = std::make_shared<SessionSpec>();
  if (t.sub == "exec") {
    std::string container = container_of(request, pod);
    ExecSpec exec;
    // Equal keys in a multimap keep their insertion order, which keeps the arguments of the
    // command in order.
    auto [first, last] = request.query.equal_range("command");
    for (auto it = first; it != last; ++it) exec.command.push_back(it->second);
    if (exec.command.empty()) throw bad_request("you must specify at least 1 command");
    exec.tty = request.flag("tty");
    exec.stdin_open = request.flag("stdin");
    if (scratch_.empty()) throw ApiError(500, "InternalError", "exec has no scratch folder");
    exec.working_dir = scratch_ / t.ns / t.name / container;
    session->exec = std::move(exec);
  } else {
    ForwardSpec forward;
    auto [first, last] = request.query.equal_range("ports");
    for (auto it = first; it != last; ++it) {
      std::stringstream list(it->second);
      for (std::string port; std::getline(list, port, ',');) {
        // number_param reads from a request, so each piece of a list such as "80,443" is wrapped
        // in a throwaway one.
        ApiRequest one;
        one.query.emplace("port", port);
        // The range is tested before the cast to 16 bits, where 65536 would turn into 0.
        auto number = number_param(one, "port");
        if (!number || *number == 0 || *number > 65535)
          throw bad_request("invalid port \"" + port + "\"");
        auto pod_port = static_cast<std::uint16_t>(*number);
        auto mapped = forwards_.find({t.ns, t.name, pod_port});
        // Both lists grow together, so the same index is the same port in each; a port without a
        // mapping keeps its number on loopback.
        forward.pod_ports.push_back(pod_port);
        forward.local_ports.push_back(mapped == forwards_.end() ? pod_port : mapped->second);
      }
    }
    if (forward.pod_ports.empty()) throw bad_request("at least one port must be specified");
    session->forward = std::move(forward);
  }
  ApiResponse answer{101, "", ""};
  answer.session = std::move(session);
  return answer;
}

// Fills the watch with what the client has not seen, then registers it for later changes. Both
// happen in one call under the Api lock, so no change can fall between them.
ApiResponse Api::serve_watch(const ApiRequest& request, const Target& t) {
  const Resource& r = *t.resource;
  WatchOptions options;
  options.ns = t.ns;
  options.labels = parse_label_selector(request.param("labelSelector"));
  options.fields = parse_field_selector(request.param("fieldSelector"), r);
  options.table = wants_table(request);
  options.include = request.param("includeObject");
  options.bookmarks = request.flag("allowWatchBookmarks");
  if (auto seconds = number_param(request, "timeoutSeconds")) {
    options.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(*seconds);
  }
  auto watch = std::make_shared<Watch>(r, std::move(options));
  std::string since = request.param("resourceVersion");
  if (since.empty() || since == "0") {
    const auto current = store_.list(r, t.ns, {});
    for (const auto& item : current["items"]) watch->offer(r.group, r.plural, "ADDED", item);
  } else {
    auto revision = *number_param(request, "resourceVersion");
    // With the store compacted at 40, a watch from 39 fails and one from 40 is served. The failure
    // travels inside the stream; the answer itself is still 200.
    if (revision < store_.compacted()) {
      watch->fail(status_body(
          410, "Expired",
          "too old resource version: " + since + " (" + std::to_string(store_.compacted()) + ")"));
    } else {
      for (const auto& event : history_) {
        // Strictly greater, since the client has already seen the revision it names.
        if (event.revision > revision)
          watch->offer(event.group, event.plural, event.type, event.object);
      }
    }
  }
  // watches_ holds weak pointers, so the stream in the answer is what keeps the watch alive once
  // this returns.
  watches_.push_back(watch);
  ApiResponse answer{200, "application/json", ""};
  answer.stream = watch;
  return answer;
}

}  // namespace tidewharf::testing::kube_api
