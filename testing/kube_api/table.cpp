/*
 * Turns API objects into the Table form that kubectl asks for when it prints a list. render_table
 * picks the columns for the kind, writes their definitions and then runs each column's cell
 * function on each item. Pods, namespaces, nodes and deployments have columns of their own,
 * computed from spec and status; other kinds show name and age. The cell functions put defaults in
 * place of absent fields, since an object may have no status yet.
 */
#include "testing/kube_api/table.hpp"

#include <chrono>
#include <ctime>
#include <functional>
#include <vector>

#include "testing/kube_api/resources.hpp"

namespace tidewharf::testing::kube_api {
namespace {

// One column: what the client is told about it, and the function that computes its cell from an
// object. kubectl shows columns with a priority above 0 only in wide output.
struct Column {
  std::string name;
  std::string type;
  std::string format;
  int priority;
  std::function<nlohmann::json(const nlohmann::json&)> cell;
};

// A missing path gives "", and a value that is not a string is written as JSON, so the number 3
// becomes "3".
std::string text_at(const nlohmann::json& object, const nlohmann::json::json_pointer& where) {
  if (!object.contains(where)) return "";
  const auto& v = object[where];
  return v.is_string() ? v.get<std::string>() : v.dump();
}

nlohmann::json age_cell(const nlohmann::json& o) {
  return age_of(text_at(o, "/metadata/creationTimestamp"_json_pointer));
}

std::string pod_ready(const nlohmann::json& pod) {
  int ready = 0;
  for (const auto& s : pod.value("status", nlohmann::json::object())
                           .value("containerStatuses", nlohmann::json::array())) {
    if (s.value("ready", false)) ++ready;
  }
  // The total comes from the spec and not from the statuses, so a pod with two containers that
  // nobody has reported on shows "0/2".
  auto total = pod.value("spec", nlohmann::json::object())
                   .value("containers", nlohmann::json::array())
                   .size();
  return std::to_string(ready) + "/" + std::to_string(total);
}

std::int64_t pod_restarts(const nlohmann::json& pod) {
  std::int64_t restarts = 0;
  for (const auto& s : pod.value("status", nlohmann::json::object())
                           .value("containerStatuses", nlohmann::json::array())) {
    restarts += s.value("restartCount", std::int64_t{0});
  }
  return restarts;
}

// The first that applies wins: being deleted, the pod's own reason, the first container that waits
// for a named reason, then the phase. A pod in phase "Running" with a container waiting in
// "CrashLoopBackOff" therefore shows the latter. Without any of these it is "Pending".
std::string pod_status(const nlohmann::json& pod) {
  if (pod.contains("/metadata/deletionTimestamp"_json_pointer)) return "Terminating";
  std::string reason = text_at(pod, "/status/reason"_json_pointer);
  if (!reason.empty()) return reason;
  for (const auto& s : pod.value("status", nlohmann::json::object())
                           .value("containerStatuses", nlohmann::json::array())) {
    std::string waiting = text_at(s, "/state/waiting/reason"_json_pointer);
    if (!waiting.empty()) return waiting;
  }
  std::string phase = text_at(pod, "/status/phase"_json_pointer);
  return phase.empty() ? "Pending" : phase;
}

// `have` names the status field to count. A missing count is 0, while a missing spec.replicas is
// 1, the API's own default, which the store does not fill in. A fresh deployment without either
// shows "0/1".
std::string replicas(const nlohmann::json& o, const char* have) {
  auto status = o.value("status", nlohmann::json::object());
  auto spec = o.value("spec", nlohmann::json::object());
  return std::to_string(status.value(have, 0)) + "/" + std::to_string(spec.value("replicas", 1));
}

std::vector<Column> columns_of(const Resource& r) {
  Column name{"Name", "string", "name", 0,
              [](const nlohmann::json& o) { return text_at(o, "/metadata/name"_json_pointer); }};
  Column age{"Age", "string", "", 0, age_cell};
  if (r.group.empty() && r.kind == "Pod") {
    return {name,
            {"Ready", "string", "", 0, [](const nlohmann::json& o) { return pod_ready(o); }},
            {"Status", "string", "", 0, [](const nlohmann::json& o) { return pod_status(o); }},
            {"Restarts", "integer", "", 0, [](const nlohmann::json& o) { return pod_restarts(o); }},
            age,
            {"IP", "string", "", 1,
             [](const nlohmann::json& o) { return text_at(o, "/status/podIP"_json_pointer); }},
            {"Node", "string", "", 1,
             [](const nlohmann::json& o) { return text_at(o, "/spec/nodeName"_json_pointer); }}};
  }
  if (r.group.empty() && r.kind == "Namespace") {
    return {name,
            {"Status", "string", "", 0,
             [](const nlohmann::json& o) { return text_at(o, "/status/phase"_json_pointer); }},
            age};
  }
  if (r.group.empty() && r.kind == "Node") {
    return {name,
            {"Status", "string", "", 0,
             [](const nlohmann::json& o) {
               // Stays "NotReady" unless a condition of type Ready has status "True", so a node
               // without conditions, or with "Unknown", is not ready.
               std::string ready = "NotReady";
               for (const auto& c : o.value("status", nlohmann::json::object())
                                        .value("conditions", nlohmann::json::array())) {
                 if (c.value("type", "") == "Ready" && c.value("status", "") == "True")
                   ready = "Ready";
               }
               // A cordoned node keeps its readiness and gets a suffix, as in
               // "Ready,SchedulingDisabled".
               if (o.contains("/spec/unschedulable"_json_pointer) &&
                   o["/spec/unschedulable"_json_pointer] == true) {
                 ready += ",SchedulingDisabled";
               }
               return ready;
             }},
            age};
  }
  if (r.group == "apps" && r.kind == "Deployment") {
    return {name,
            {"Ready", "string", "", 0,
             [](const nlohmann::json& o) { return replicas(o, "readyReplicas"); }},
            {"Up-to-date", "integer", "", 0,
             [](const nlohmann::json& o) {
               return o.value("status", nlohmann::json::object()).value("updatedReplicas", 0);
             }},
            {"Available", "integer", "", 0,
             [](const nlohmann::json& o) {
               return o.value("status", nlohmann::json::object()).value("availableReplicas", 0);
             }},
            age};
  }
  return {name, age};
}

// Any `include` other than "None" and "Object", the empty one too, gives the metadata alone, so
// the object must have "metadata". The null for "None" tells render_table to leave the field out
// of the row.
nlohmann::json row_object(const nlohmann::json& object, const std::string& include) {
  if (include == "None") return nullptr;
  if (include == "Object") return object;
  return {{"kind", "PartialObjectMetadata"},
          {"apiVersion", "meta.k8s.io/v1"},
          {"metadata", object["metadata"]}};
}

}  // namespace

std::string age_of(const std::string& timestamp) {
  std::tm tm{};
  // The whole form must match, so a time with fractions of a second is "<unknown>" as well.
  if (timestamp.empty() || !strptime(timestamp.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm))
    return "<unknown>";
  // timegm reads the fields as UTC, which the Z stands for; mktime would shift the age by the
  // local time zone.
  auto then = std::chrono::system_clock::from_time_t(timegm(&tm));
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - then)
          .count();
  // A time in the future counts as just now and shows "0s".
  if (seconds < 0) seconds = 0;
  auto minutes = seconds / 60, hours = minutes / 60, days = hours / 24;
  // The older the object, the coarser the text, and a second unit appears only while it matters
  // and is not zero. 119 seconds is "119s", 120 is "2m", 330 is "5m30s"; 179 minutes is "179m",
  // 200 is "3h20m"; 47 hours is "47h", 50 is "2d2h"; from 8 days on it is days alone. The order of
  // the tests matters, since each relies on the ones above having taken the smaller ages.
  if (seconds < 120) return std::to_string(seconds) + "s";
  if (minutes < 10)
    return std::to_string(minutes) + "m" + (seconds % 60 ? std::to_string(seconds % 60) + "s" : "");
  if (minutes < 180) return std::to_string(minutes) + "m";
  if (hours < 8)
    return std::to_string(hours) + "h" + (minutes % 60 ? std::to_string(minutes % 60) + "m" : "");
  if (hours < 48) return std::to_string(hours) + "h";
  if (days < 8)
    return std::to_string(days) + "d" + (hours % 24 ? std::to_string(hours % 24) + "h" : "");
  return std::to_string(days) + "d";
}

// `items` is the bare array, not the List around it. An empty one still gives the column
// definitions, with no rows.
nlohmann::json render_table(const Resource& resource, const nlohmann::json& items,
                            const std::string& resource_version, const std::string& include) {
  auto columns = columns_of(resource);
  nlohmann::json definitions = nlohmann::json::array();
  for (const auto& c : columns) {
    definitions.push_back({{"name", c.name},
                           {"type", c.type},
                           {"format", c.format},
                           {"description", ""},
                           {"priority", c.priority}});
  }
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& item : items) {
    nlohmann::json cells = nlohmann::json::array();
    // Cells carry no names and are matched to the definitions by position, so both loops must walk
    // the same columns in the same order.
    for (const auto& c : columns) cells.push_back(c.cell(item));
    nlohmann::json row = {{"cells", cells}};
    auto object = row_object(item, include);
    if (!object.is_null()) row["object"] = object;
    rows.push_back(row);
  }
  return {{"kind", "Table"},
          {"apiVersion", "meta.k8s.io/v1"},
          {"metadata", {{"resourceVersion", resource_version}}},
          {"columnDefinitions", definitions},
          {"rows", rows}};
}

}  // namespace tidewharf::testing::kube_api
