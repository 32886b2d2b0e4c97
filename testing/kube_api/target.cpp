/*
 * Reads query parameters, headers and bodies for the request handlers, builds JSON answers, and
 * settles what a write does to an object's status. The functions keep no state between calls.
 * Input they cannot use is thrown as an ApiError, so a handler needs no check of its own after the
 * call.
 */
#include "testing/kube_api/target.hpp"

#include <algorithm>
#include <charconv>

namespace tidewharf::testing::kube_api {

ApiResponse json_answer(int status, const nlohmann::json& body) {
  return {status, "application/json", body.dump()};
}

ApiError page_not_found() {
  return ApiError(404, "NotFound", "the server could not find the requested resource");
}

std::optional<std::uint64_t> number_param(const ApiRequest& request, const std::string& name) {
  std::string text = request.param(name);
  // An empty value gives nullopt, which the caller can tell from an explicit 0.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes no sign and stops at the first non-digit, so "-1", "12a" and a number past 64
  // bits all end here.
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw bad_request("invalid " + name + " \"" + text + "\"");
  }
  return value;
}

bool wants_table(const ApiRequest& request) {
  return request.accept.find("as=Table") != std::string::npos;
}

nlohmann::json parse_body(const ApiRequest& request) {
  // With exceptions off, malformed JSON comes back as a discarded value.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    throw bad_request(
        "the body of the request was in an unknown format - accepted media types include: "
        "application/json, application/yaml");
  }
  return body;
}

void check_body_kind(const Resource& r, const nlohmann::json& body) {
  std::string kind = body.value("kind", "");
  std::string api_version = body.value("apiVersion", "");
  if ((!kind.empty() && kind != r.kind) ||
      (!api_version.empty() && api_version != r.group_version())) {
    throw bad_request("the API version in the data (" + api_version +
                      ") does not match the expected API version (" + r.group_version() + ")");
  }
}

std::string update_manager(const ApiRequest& request) {
  std::string manager = request.param("fieldManager");
  if (!manager.empty()) return manager;
  // "kubectl/v1 (linux)" gives "kubectl"; without a slash find returns npos and the whole header
  // is taken.
  std::string agent = request.user_agent.substr(0, request.user_agent.find('/'));
  return agent.empty() ? "unknown" : agent;
}

nlohmann::json keep_status(const Resource& r, const nlohmann::json& live, nlohmann::json written,
                           bool on_status) {
  if (std::find(r.subresources.begin(), r.subresources.end(), "status") == r.subresources.end())
    return written;
  if (on_status) {
    nlohmann::json out = live;
    if (written.contains("status")) {
      out["status"] = written["status"];
    } else {
      out.erase("status");
    }
    // The copy of live brought the live version along; the written one replaces it. written must
    // hold a metadata object here.
    out["metadata"]["resourceVersion"] = written["metadata"].value("resourceVersion", "");
    return out;
  }
  if (live.contains("status")) {
    written["status"] = live["status"];
  } else {
    // A status sent through the main resource is dropped even when none is stored yet.
    written.erase("status");
  }
  return written;
}

}  // namespace tidewharf::testing::kube_api
