/*
 * Keeps the cluster's objects in one ordered map keyed by group, plural, namespace and name, and
 * answers create, replace, remove and list calls on it. A create, replace or remove that is not a
 * dry run takes the next number of the shared revision counter, writes it into the object's
 * resourceVersion and then tells the listener. Namespaces live in the same map, so one has to be
 * created before objects can go into it. Lists read the map as it is now, and their continue
 * tokens carry a revision that compact() can outdate.
 */
#include "testing/kube_api/store.hpp"

#include <chrono>
#include <ctime>

#include "platform/base64.hpp"
#include "testing/kube_api/names.hpp"
#include "testing/kube_api/paths.hpp"
#include "testing/kube_api/resources.hpp"
#include "testing/kube_api/status.hpp"

namespace tidewharf::testing::kube_api {
namespace {

const Resource& namespace_resource() {
  static const Resource ns{"", "v1", "namespaces", "namespace", "Namespace", false};
  return ns;
}

// The token holds the place of the last item handed out, as "namespace/name", and the revision of
// that list. The revision serves to tell whether the token has expired; the next page still shows
// the objects of its own time.
std::string continue_token(std::uint64_t revision, const std::string& start) {
  return platform::encode_base64(
      nlohmann::json{{"v", "meta.k8s.io/v1"}, {"rv", revision}, {"start", start}}.dump());
}

struct ContinuePoint {
  std::uint64_t revision = 0;
  std::string start;
};

ContinuePoint parse_continue(const std::string& token) {
  auto text = platform::decode_base64(token);
  if (!text) throw bad_request("continue key is not valid: illegal base64 data");
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object. The
  // checks below run in order, so "rv" and "start" are looked at only once they are known to
  // exist.
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("rv") || !parsed["rv"].is_number_unsigned() ||
      !parsed.contains("start") || !parsed["start"].is_string()) {
    throw bad_request(
        "continue key is not valid: incorrect encoded start resourceVersion (version "
        "meta.k8s.io/v1)");
  }
  return {parsed["rv"].get<std::uint64_t>(), parsed["start"].get<std::string>()};
}

// Answers "" for a missing field, for one that is not a string, and for an `object` that is not a
// JSON object, so callers need no checks of their own before reading metadata.
std::string string_at(const nlohmann::json& object, const char* field) {
  auto it = object.find(field);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

std::string api_time_now() { return api_time_in(0); }

// Drops the namespace for a cluster-wide kind, so one passed by mistake cannot hide the object.
// The namespace "shop" itself is stored under ("", "namespaces", "", "shop").
Store::Key Store::key(const Resource& r, const std::string& ns, const std::string& name) const {
  return {r.group, r.plural, r.namespaced ? ns : "", name};
}

void Store::notify(const std::string& group, const std::string& plural, Change change,
                   const nlohmann::json& object) const {
  if (listener_) listener_(group, plural, change, object);
}

// Looks for the Namespace object in the same map, so after clear() a namespaced create is a 404
// until its namespace is created again.
void Store::require_namespace(const Resource& r, const std::string& ns) const {
  if (!r.namespaced) return;
  if (ns.empty()) throw bad_request("the server could not find the requested resource");
  if (!objects_.contains(key(namespace_resource(), "", ns))) throw not_found("namespaces", ns);
}

std::optional<nlohmann::json> Store::get(const Resource& r, const std::string& ns,
                                         const std::string& name) const {
  auto it = objects_.find(key(r, ns, name));
  if (it == objects_.end()) return std::nullopt;
  return it->second;
}

nlohmann::json Store::fetch(const Resource& r, const std::string& ns,
                            const std::string& name) const {
  auto object = get(r, ns, name);
  if (!object) throw not_found(r.qualified(), name);
  return *object;
}

nlohmann::json Store::create(const Resource& r, const std::string& ns, nlohmann::json object,
                             bool dry_run) {
  if (!object.is_object()) throw bad_request("the body of the request was not an object");
  auto& meta = object["metadata"];
  if (!meta.is_object()) meta = nlohmann::json::object();
  std::string name = string_at(meta, "name");
  // A given name wins over generateName. The generated name goes through the same checks as a
  // given one, including the one for an object that already exists.
  if (name.empty() && !string_at(meta, "generateName").empty())
    name = generate_name(string_at(meta, "generateName"));
  check_name(r, name);
  if (r.namespaced) {
    std::string body_ns = string_at(meta, "namespace");
    // A body without a namespace is accepted and gets the one of the request further down; only a
    // different one is refused.
    if (!body_ns.empty() && body_ns != ns) {
      throw bad_request(
          "the namespace of the provided object does not match the namespace sent on the request");
    }
  }
  require_namespace(r, ns);
  if (objects_.contains(key(r, ns, name))) throw already_exists(r.qualified(), name);
  meta["name"] = name;
  if (r.namespaced) {
    meta["namespace"] = ns;
  } else {
    meta.erase("namespace");
  }
  // From here on the server's values replace whatever the body sent for these fields, so an object
  // copied from an earlier answer gets a new identity and starts at generation 1.
  meta["uid"] = new_uid();
  meta["creationTimestamp"] = api_time_now();
  meta["generation"] = 1;
  meta.erase("deletionTimestamp");
  object["apiVersion"] = r.group_version();
  object["kind"] = r.kind;
  // The one status a real server sets on its own when storing the kind.
  if (r.kind == "Namespace" && r.group.empty() && !object.contains("status")) {
    object["status"] = {{"phase", "Active"}};
  }
  // A dry run shows the current revision and leaves the counter alone. At revision 7 it answers
  // "7", where a real create would store "8".
  meta["resourceVersion"] = std::to_string(dry_run ? revision_ : ++revision_);
  if (dry_run) return object;
  objects_[key(r, ns, name)] = object;
  notify(r.group, r.plural, Change::Added, object);
  return object;
}

nlohmann::json Store::replace(const Resource& r, const std::string& ns, const std::string& name,
                              nlohmann::json object, bool dry_run) {
  if (!object.is_object()) throw bad_request("the body of the request was not an object");
  auto& meta = object["metadata"];
  if (!meta.is_object()) meta = nlohmann::json::object();
  std::string body_name = string_at(meta, "name");
  if (body_name != name) {
    throw bad_request("the name of the object (" + body_name +
                      ") does not match the name on the URL (" + name + ")");
  }
  auto it = objects_.find(key(r, ns, name));
  if (it == objects_.end()) throw not_found(r.qualified(), name);
  // Refers into the stored object, so it must not be read after the assignment to it->second
  // below.
  const auto& old_meta = it->second["metadata"];
  std::string sent = string_at(meta, "resourceVersion");
  // A body without a resourceVersion skips this check and overwrites whatever is stored. With one,
  // it must be the stored text exactly, so of two writers that read the same version the second
  // gets the Conflict.
  if (!sent.empty() && sent != string_at(old_meta, "resourceVersion")) {
    throw conflict(r.qualified(), name,
                   "the object has been modified; please apply your changes to the latest version "
                   "and try again");
  }
  // These belong to the stored object and cannot be changed by a replace; other values in the body
  // are overwritten without an error.
  for (const char* kept : {"uid", "creationTimestamp", "namespace"}) {
    if (old_meta.contains(kept)) {
      meta[kept] = old_meta[kept];
    }
  }
  // The generation counts changes of the spec alone. From 3, a change of labels or status leaves
  // it at 3 and a changed spec makes it 4. A kind without a spec, such as a ConfigMap, compares
  // null with null and stays where it is.
  std::int64_t generation = old_meta.value("generation", std::int64_t{1});
  if (object.value("spec", nlohmann::json()) != it->second.value("spec", nlohmann::json()))
    ++generation;
  meta["generation"] = generation;
  object["apiVersion"] = r.group_version();
  object["kind"] = r.kind;
  if (dry_run) {
    meta["resourceVersion"] = string_at(old_meta, "resourceVersion");
    return object;
  }
  meta["resourceVersion"] = std::to_string(++revision_);
  it->second = object;
  notify(r.group, r.plural, Change::Modified, object);
  return object;
}

nlohmann::json Store::remove(const Resource& r, const std::string& ns, const std::string& name,
                             bool dry_run) {
  auto it = objects_.find(key(r, ns, name));
  if (it == objects_.end()) throw not_found(r.qualified(), name);
  nlohmann::json gone = it->second;
  if (dry_run) return gone;
  objects_.erase(it);
  if (r.group.empty() && r.plural == "namespaces") {
    // Cluster-wide objects have "" as their namespace and so are passed over. The contents go
    // first, each with its own revision and notice: from revision 10, a namespace with two objects
    // reports them as 11 and 12 and itself as 13.
    for (auto inner = objects_.begin(); inner != objects_.end();) {
      if (std::get<2>(inner->first) != name) {
        ++inner;
        continue;
      }
      nlohmann::json content = std::move(inner->second);
      content["metadata"]["resourceVersion"] = std::to_string(++revision_);
      notify(std::get<0>(inner->first), std::get<1>(inner->first), Change::Deleted, content);
      // The notice above gets references to strings in this entry's key, so the entry can go only
      // after it.
      inner = objects_.erase(inner);
    }
  }
  gone["metadata"]["resourceVersion"] = std::to_string(++revision_);
  notify(r.group, r.plural, Change::Deleted, gone);
  return gone;
}

nlohmann::json Store::list(const Resource& r, const std::string& ns,
                           const ListOptions& options) const {
  std::string start;
  if (!options.continue_token.empty()) {
    ContinuePoint point = parse_continue(options.continue_token);
    // Compaction sets the limit to a new revision, so after going from 7 to 8 a token with 7 is
    // refused and one made at 8 is good.
    if (point.revision < compacted_) {
      throw ApiError(
          410, "Expired",
          "The provided continue parameter is too old to display a consistent list result. You can "
          "start "
          "a new list without the continue parameter, or use the continue token in this response "
          "to "
          "retrieve the remainder of the results. Continuing with the provided token results in an "
          "inconsistent list - objects that were created, modified, or deleted between the time "
          "the first "
          "chunk was returned and now may show up in the list.");
    }
    start = point.start;
  }
  nlohmann::json items = nlohmann::json::array();
  std::string next;
  for (const auto& [k, object] : objects_) {
    const auto& [group, plural, object_ns, name] = k;
    if (group != r.group || plural != r.plural) continue;
    if (r.namespaced && !ns.empty() && object_ns != ns) continue;
    std::string position = object_ns + "/" + name;
    if (!start.empty() && position <= start) continue;
    if (!matches_labels(options.labels, object) || !matches_fields(options.fields, object))
      continue;
    // Looked at only when one more match has turned up, so a page that is exactly full but last
    // gets no token. With a limit of 2 and matches a, b and c in "shop", the token points to
    // "shop/b".
    if (options.limit > 0 && items.size() == options.limit) {
      next = string_at(items.back()["metadata"], "namespace") + "/" +
             string_at(items.back()["metadata"], "name");
      break;
    }
    nlohmann::json item = object;
    items.push_back(std::move(item));
  }
  nlohmann::json metadata = {{"resourceVersion", std::to_string(revision_)}};
  if (!next.empty()) metadata["continue"] = continue_token(revision_, next);
  return {{"kind", r.kind + "List"},
          {"apiVersion", r.group_version()},
          {"metadata", metadata},
          {"items", items}};
}

// Neither raises the revision nor calls the listener, so a watcher does not learn that these
// objects are gone.
void Store::remove_kinds_if(
    const std::function<bool(const std::string&, const std::string&)>& pick) {
  std::erase_if(objects_, [&](const auto& entry) {
    return pick(std::get<0>(entry.first), std::get<1>(entry.first));
  });
}

void Store::compact() { compacted_ = ++revision_; }

// Objects go without notices, and the revision counts on instead of starting over, so a version
// from before the clear is not given out again. Old continue tokens expire too.
void Store::clear() {
  objects_.clear();
  compact();
}

}  // namespace tidewharf::testing::kube_api
