/*
 * Applies a patch body to a stored object and returns the result as a new value, leaving the live
 * object as it was. apply_patch picks the method by content type: merge and JSON patches are left
 * to the JSON library, while strategic merge is done here. strategic_merge walks objects and hands
 * lists with a known merge key to merge_list, which calls it back for matching elements. Keys
 * starting with "$" steer the merge and are stripped before anything is stored.
 */
#include "testing/kube_api/patch.hpp"

#include <map>

#include "testing/kube_api/status.hpp"

namespace tidewharf::testing::kube_api {
namespace {

bool is_directive(const std::string& key) { return !key.empty() && key.front() == '$'; }

// The patch's own value with every directive taken out.
nlohmann::json without_directives(const nlohmann::json& value) {
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, v] : value.items()) {
      if (!is_directive(k)) out[k] = without_directives(v);
    }
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& v : value) {
      // An element with $patch is an instruction and not data, so it is dropped whole: [{"$patch":
      // "replace"}, {"name": "a"}] becomes [{"name": "a"}].
      if (!(v.is_object() && v.contains("$patch"))) out.push_back(without_directives(v));
    }
    return out;
  }
  return value;
}

// Merges list elements by their key field instead of by position. Live elements a and b patched
// with a changed a and a new c give a merged, b untouched, and c at the end.
nlohmann::json merge_list(nlohmann::json live, const nlohmann::json& patch,
                          const std::string& key) {
  // Looked for in a pass of its own, since a replace marker anywhere in the list discards the live
  // elements, including any that earlier patch elements would have merged into.
  for (const auto& element : patch) {
    if (element.is_object() && element.value("$patch", "") == "replace")
      return without_directives(patch);
  }
  for (const auto& element : patch) {
    // Without the key there is nothing to match on, so the element is appended; applying the same
    // patch twice adds it twice.
    if (!element.is_object() || !element.contains(key)) {
      live.push_back(without_directives(element));
      continue;
    }
    auto match = std::find_if(live.begin(), live.end(), [&](const nlohmann::json& item) {
      return item.is_object() && item.contains(key) && item[key] == element[key];
    });
    if (element.value("$patch", "") == "delete") {
      // Deleting an element that isn't there is no error, and it must not be appended as data
      // either.
      if (match != live.end()) live.erase(match);
    } else if (match != live.end()) {
      *match = strategic_merge(*match, element);
    } else {
      live.push_back(without_directives(element));
    }
  }
  return live;
}

ApiError unsupported_patch(const std::string& content_type) {
  return ApiError(415, "UnsupportedMediaType",
                  "the body of the request was in an unknown format - accepted media "
                  "types include: application/json-patch+json, application/merge-patch+json, "
                  "application/apply-patch+yaml, application/strategic-merge-patch+json (got " +
                      content_type + ")");
}

}  // namespace

// Gives the field that identifies the elements of a list, or nothing when the list is to be
// replaced as a whole.
std::optional<std::string> merge_key(const std::string& field, const nlohmann::json& element) {
  static const std::map<std::string, std::string> keys = {{"containers", "name"},
                                                          {"initContainers", "name"},
                                                          {"ephemeralContainers", "name"},
                                                          {"env", "name"},
                                                          {"volumes", "name"},
                                                          {"volumeMounts", "mountPath"},
                                                          {"imagePullSecrets", "name"},
                                                          {"conditions", "type"},
                                                          {"hostAliases", "ip"},
                                                          {"ownerReferences", "uid"},
                                                          {"volumeDevices", "devicePath"}};
  // The key depends on the element: container ports are told apart by containerPort, other ports
  // by port.
  if (field == "ports") {
    if (element.is_object() && element.contains("containerPort")) return "containerPort";
    return "port";
  }
  auto it = keys.find(field);
  if (it == keys.end()) return std::nullopt;
  return it->second;
}

nlohmann::json strategic_merge(nlohmann::json live, const nlohmann::json& patch) {
  if (!patch.is_object()) return patch;
  if (patch.value("$patch", "") == "replace") return without_directives(patch);
  // A patch object laid over a scalar, a list or null starts from an empty object, so the old
  // value is dropped.
  if (!live.is_object()) live = nlohmann::json::object();
  for (const auto& [k, v] : patch.items()) {
    if (is_directive(k)) continue;
    // Null removes the field; erasing one that is absent does nothing.
    if (v.is_null()) {
      live.erase(k);
    } else if (v.is_object() && v.value("$patch", "") == "delete") {
      live.erase(k);
    } else if (v.is_object() && live.contains(k) && live[k].is_object()) {
      live[k] = strategic_merge(live[k], v);
    } else if (v.is_array() && live.contains(k) && live[k].is_array() && !v.empty()) {
      // The first element picks the key for the whole list, and front() needs a list that isn't
      // empty, hence the check above. A field without a merge key is replaced: args ["a", "b"]
      // patched with ["c"] becomes ["c"].
      auto key = merge_key(k, v.front());
      live[k] = key ? merge_list(live[k], v, *key) : without_directives(v);
    } else {
      // Reached for scalars, new fields and changes of type. Stripping matters here because a
      // nested object that is new never goes through the merge that skips directives.
      live[k] = without_directives(v);
    }
  }
  return live;
}

nlohmann::json apply_patch(const nlohmann::json& live, const std::string& content_type,
                           const std::string& body) {
  // Cuts off parameters such as "; charset=utf-8". With no semicolon find returns npos and the
  // whole string is kept.
  std::string type = content_type.substr(0, content_type.find(';'));
  // With exceptions off, bad JSON comes back as a discarded value, which is turned into a bad
  // request before the type is looked at.
  auto patch = nlohmann::json::parse(body, nullptr, false);
  if (patch.is_discarded()) throw bad_request("error decoding patch: invalid JSON");
  if (type == "application/merge-patch+json") {
    nlohmann::json out = live;
    // Here null removes a field and a list replaces the old one whole, with no merge keys
    // involved.
    out.merge_patch(patch);
    return out;
  }
  if (type == "application/json-patch+json") {
    if (!patch.is_array())
      throw bad_request("json: cannot unmarshal object into Go value of type jsonpatch.Patch");
    try {
      // Returns a patched copy, so when a later operation fails the earlier ones leave no mark on
      // the live object.
      return live.patch(patch);
    } catch (const nlohmann::json::exception& e) {
      throw ApiError(422, "Invalid", "The request is invalid",
                     {{"causes", nlohmann::json::array({{{"message", e.what()}}})}});
    }
  }
  if (type == "application/strategic-merge-patch+json") return strategic_merge(live, patch);
  throw unsupported_patch(content_type);
}

}  // namespace tidewharf::testing::kube_api
