/*
 * Keeps track of which manager owns which fields of an object and merges applied configurations
 * into it. Both entry points flatten objects into sets of paths, compare them with the sets stored
 * in metadata.managedFields and write the sets back in nested form. An apply stops at fields
 * another entry owns with a different value unless forced, while a recorded update takes over
 * whatever it changed. Nothing is saved here: the caller gets the new object and has to store it.
 * A path is both an ownership key and a way into the object, so the code that builds, stores and
 * follows paths must agree on the segment forms.
 */
#include "testing/kube_api/apply.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "testing/kube_api/patch.hpp"
#include "testing/kube_api/status.hpp"
#include "testing/kube_api/store.hpp"

namespace tidewharf::testing::kube_api {
namespace {

// One field: "f:<name>" into a map, "k:<key json>" into a keyed list, "."
// for the list element itself.
using Path = std::vector<std::string>;
using FieldSet = std::set<Path>;

// Names the fields nobody can own. The test looks at the position as well as the key:
// metadata.name is left out, but spec.template.metadata.name has a prefix of three segments and is
// tracked.
bool skipped(const Path& prefix, const std::string& key) {
  if (prefix.empty()) return key == "apiVersion" || key == "kind" || key == "status";
  if (prefix.size() == 1 && prefix[0] == "f:metadata") {
    return key == "name" || key == "namespace" || key == "resourceVersion" ||
           key == "managedFields" || key == "uid" || key == "creationTimestamp" ||
           key == "generation";
  }
  return false;
}

nlohmann::json element_key(const nlohmann::json& element, const std::string& key) {
  return nlohmann::json{{key, element[key]}};
}

void collect(const nlohmann::json& value, Path& path, FieldSet& out);

// Adds the paths of one field, calling collect for nested values. Under spec, containers
// [{"name":"main","image":"x"}] gives f:spec, f:containers, k:{"name":"main"} followed by ".",
// f:name or f:image. `path` is shared by the whole walk, so each push needs its pop.
void collect_field(const std::string& name, const nlohmann::json& value, Path& path,
                   FieldSet& out) {
  path.push_back("f:" + name);
  // The first element decides whether the list is keyed. A list without a merge key is owned as a
  // whole, as one path.
  if (value.is_array() && !value.empty() && merge_key(name, value.front())) {
    std::string key = *merge_key(name, value.front());
    for (const auto& element : value) {
      // An element without the key cannot be addressed by a path, so it gets none.
      if (!element.is_object() || !element.contains(key)) continue;
      path.push_back("k:" + element_key(element, key).dump());
      path.push_back(".");
      out.insert(path);
      path.pop_back();
      collect(element, path, out);
      path.pop_back();
    }
  } else if (value.is_object() && !value.empty()) {
    collect(value, path, out);
  } else {
    // Scalars end here, and so do empty objects and lists, which lets a value such as {} be owned
    // too.
    out.insert(path);
  }
  path.pop_back();
}

void collect(const nlohmann::json& value, Path& path, FieldSet& out) {
  for (const auto& [k, v] : value.items()) {
    if (!skipped(path, k)) collect_field(k, v, path, out);
  }
}

FieldSet fields_of(const nlohmann::json& config) {
  FieldSet out;
  Path path;
  collect(config, path, out);
  return out;
}

// Nests the paths, sharing common beginnings: f:spec, f:replicas and f:spec, f:paused become
// {"f:spec":{"f:paused":{},"f:replicas":{}}}.
nlohmann::json to_fields_v1(const FieldSet& set) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& path : set) {
    nlohmann::json* at = &out;
    for (const auto& segment : path) {
      if (!at->contains(segment)) (*at)[segment] = nlohmann::json::object();
      at = &(*at)[segment];
    }
  }
  return out;
}

// Reads the nested form back: an empty node or a "." ends a path, anything else is only a step on
// the way. `path` is returned as it came.
void from_fields_v1(const nlohmann::json& node, Path& path, FieldSet& out) {
  for (const auto& [k, v] : node.items()) {
    path.push_back(k);
    if (k == "." || v.empty()) {
      out.insert(path);
    } else {
      from_fields_v1(v, path, out);
    }
    path.pop_back();
  }
}

// Where the first `depth` segments of a path point inside an object, or
// null when nothing is there.
template <class Json>
Json* locate(Json& object, const Path& path, std::size_t depth) {
  Json* at = &object;
  for (std::size_t i = 0; i < depth; ++i) {
    const auto& segment = path[i];
    // A "." counts towards the depth but does not move, as the segment before it already reached
    // the element.
    if (segment == ".") continue;
    if (segment.starts_with("f:")) {
      std::string name = segment.substr(2);
      // The test must precede the lookup: on a mutable object, [] would add the missing field, and
      // on a const one it is undefined.
      if (!at->is_object() || !at->contains(name)) return nullptr;
      at = &(*at)[name];
    } else {
      auto key = nlohmann::json::parse(segment.substr(2));
      if (!at->is_array()) return nullptr;
      // Finds the list element by its key values rather than its index, so a path stays valid when
      // the list is reordered.
      auto match = std::find_if(at->begin(), at->end(), [&](const nlohmann::json& e) {
        return std::all_of(key.items().begin(), key.items().end(), [&](const auto& kv) {
          return e.is_object() && e.value(kv.key(), nlohmann::json()) == kv.value();
        });
      });
      if (match == at->end()) return nullptr;
      at = &*match;
    }
  }
  return at;
}

// An empty result means the field is absent, which keeps it distinct from a field holding null.
// Two absent fields compare equal.
std::optional<nlohmann::json> value_at(const nlohmann::json& object, const Path& path) {
  const auto* at = locate(object, path, path.size());
  if (!at) return std::nullopt;
  return *at;
}

void remove_at(nlohmann::json& object, const Path& path) {
  bool element = path.back() == ".";
  // For f:spec, f:replicas the parent is one segment deep, the spec object. For a path of four
  // segments ending in "." it is two deep, the list that holds the element.
  std::size_t parent_depth = path.size() - (element ? 2 : 1);
  nlohmann::json* parent = locate(object, path, parent_depth);
  if (!parent) return;
  if (!element) {
    if (parent->is_object()) parent->erase(path.back().substr(2));
    return;
  }
  const nlohmann::json* item = locate(object, path, path.size() - 1);
  if (!item || !parent->is_array()) return;
  for (auto it = parent->begin(); it != parent->end(); ++it) {
    // Compares addresses because locate gives a pointer while erase needs an iterator. The loop
    // has to end right after the erase, which invalidates `it`.
    if (&*it == item) {
      parent->erase(it);
      return;
    }
  }
}

// ".spec.containers[name=\"main\"].image"
std::string describe(const Path& path) {
  std::string out;
  for (const auto& segment : path) {
    if (segment == ".") continue;
    if (segment.starts_with("f:")) {
      out += "." + segment.substr(2);
    } else {
      auto key = nlohmann::json::parse(segment.substr(2));
      std::string inside;
      for (const auto& [k, v] : key.items())
        inside += (inside.empty() ? "" : ",") + k + "=" + v.dump();
      out += "[" + inside + "]";
    }
  }
  return out;
}

struct Conflict {
  std::string manager;
  std::string api_version;
  Path path;
};

// One conflict reads: Apply failed with 1 conflict: conflict with "ctl" using apps/v1:
// .spec.replicas. Each further one starts a new line, and the causes list them in the same order.
ApiError conflict_error(const std::vector<Conflict>& conflicts) {
  std::string message = "Apply failed with " + std::to_string(conflicts.size()) +
                        (conflicts.size() == 1 ? " conflict: " : " conflicts: ");
  nlohmann::json causes = nlohmann::json::array();
  for (std::size_t i = 0; i < conflicts.size(); ++i) {
    const auto& c = conflicts[i];
    std::string with = "conflict with \"" + c.manager + "\" using " + c.api_version;
    message += (i ? "\n" : "") + with + ": " + describe(c.path);
    causes.push_back(
        {{"reason", "FieldManagerConflict"}, {"message", with}, {"field", describe(c.path)}});
  }
  return ApiError(409, "Conflict", message, {{"causes", causes}});
}

using Entries = std::vector<std::pair<nlohmann::json, FieldSet>>;

// The set `manager` holds through `operation`, and every other entry with
// its set.
std::pair<FieldSet, Entries> split_managers(const nlohmann::json& object,
                                            const std::string& manager,
                                            const std::string& operation) {
  FieldSet mine;
  Entries others;
  if (!object.contains("/metadata/managedFields"_json_pointer)) return {mine, others};
  for (const auto& entry : object["/metadata/managedFields"_json_pointer]) {
    FieldSet set;
    Path path;
    from_fields_v1(entry.value("fieldsV1", nlohmann::json::object()), path, set);
    // Manager and operation must both match, so what a manager wrote by Update lands in `others`
    // when the same manager applies, and can conflict with it.
    if (entry.value("manager", "") == manager && entry.value("operation", "") == operation) {
      mine = std::move(set);
    } else {
      others.emplace_back(entry, std::move(set));
    }
  }
  return {mine, others};
}

// The managedFields: the others that still own something, then this
// manager's entry.
nlohmann::json join_managers(const Entries& others, const std::string& manager,
                             const std::string& operation, const std::string& api_version,
                             const FieldSet& mine) {
  nlohmann::json managed = nlohmann::json::array();
  for (const auto& [entry, set] : others) {
    // An entry that lost its last field disappears; one that remains keeps its own time and
    // version, with only its fields rewritten.
    if (set.empty()) continue;
    nlohmann::json kept = entry;
    kept["fieldsV1"] = to_fields_v1(set);
    managed.push_back(kept);
  }
  if (!mine.empty()) {
    managed.push_back({{"manager", manager},
                       {"operation", operation},
                       {"apiVersion", api_version},
                       {"time", api_time_now()},
                       {"fieldsType", "FieldsV1"},
                       {"fieldsV1", to_fields_v1(mine)}});
  }
  return managed;
}

bool deeper_first(const Path& a, const Path& b) {
  return a.size() != b.size() ? a.size() > b.size() : a > b;
}

}  // namespace

// Works on a copy of the live object, or on an empty one for a create, and throws before changing
// it if there are conflicts.
nlohmann::json server_side_apply(const std::optional<nlohmann::json>& live,
                                 const nlohmann::json& config, const std::string& manager,
                                 bool force) {
  const std::string api_version = config.value("apiVersion", "");
  nlohmann::json object = live ? *live : nlohmann::json::object();
  const FieldSet applied = fields_of(config);
  auto [previous, others] = split_managers(object, manager, "Apply");

  std::vector<Conflict> conflicts;
  for (auto& [entry, set] : others) {
    for (const auto& path : applied) {
      // Ownership alone is no conflict. If another entry owns spec.replicas at 3, applying 3 makes
      // both owners, applying 5 is refused, and with force 5 takes the field from the other entry.
      if (!set.contains(path) || value_at(object, path) == value_at(config, path)) continue;
      if (force) {
        set.erase(path);
      } else {
        conflicts.push_back({entry.value("manager", ""), entry.value("apiVersion", ""), path});
      }
    }
  }
  // Thrown only after the whole search, so the error names every conflict at once.
  if (!conflicts.empty()) throw conflict_error(conflicts);

  std::vector<Path> dropped;
  for (const auto& path : previous) {
    // A field left out of the new configuration stays when another entry still owns it.
    bool kept_by_other = std::any_of(others.begin(), others.end(),
                                     [&](const auto& o) { return o.second.contains(path); });
    if (!applied.contains(path) && !kept_by_other) dropped.push_back(path);
  }
  std::sort(dropped.begin(), dropped.end(), deeper_first);
  for (const auto& path : dropped) remove_at(object, path);

  // Neither status nor managedFields may come in through an apply: the ownership list is written
  // from the computed sets below.
  nlohmann::json content = config;
  content.erase("status");
  if (content.contains("metadata")) content["metadata"].erase("managedFields");
  object = strategic_merge(object, content);

  // `applied` replaces the earlier set instead of joining it, so the manager no longer owns what
  // it left out.
  object["metadata"]["managedFields"] =
      join_managers(others, manager, "Apply", api_version, applied);
  return object;
}

// Gives the manager the fields whose values differ between `live` and `written`, and takes them
// from all other entries. If "ctl" scales from 2 to 5, an applier that owned spec.replicas loses
// it, and applying 2 again then conflicts with ctl.
nlohmann::json record_update(const std::optional<nlohmann::json>& live, nlohmann::json written,
                             const std::string& manager) {
  const nlohmann::json before = live ? *live : nlohmann::json::object();
  FieldSet changed;
  for (const auto& path : fields_of(written)) {
    if (value_at(before, path) != value_at(written, path)) changed.insert(path);
  }
  // Read from `before`, so any managedFields the client sent in `written` are ignored and
  // overwritten below.
  auto [mine, others] = split_managers(before, manager, "Update");
  for (auto& [entry, set] : others) {
    for (const auto& path : changed) set.erase(path);
  }
  // Adds to what the manager held from earlier updates, unlike an apply, where the new set
  // replaces the old.
  mine.insert(changed.begin(), changed.end());
  written["metadata"]["managedFields"] =
      join_managers(others, manager, "Update", written.value("apiVersion", ""), mine);
  return written;
}

}  // namespace tidewharf::testing::kube_api
