#pragma once

// What the request handlers of the Api share: where a resource path points
// and the small steps every verb takes.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "testing/kube_api/api.hpp"
#include "testing/kube_api/status.hpp"

namespace tidewharf::testing::kube_api {

// Where a resource path points: the kind, the namespace, the name and the
// subresource, any of the last three possibly empty.
struct Target {
  const Resource* resource = nullptr;
  std::string ns;
  std::string name;
  std::string sub;
};

ApiResponse json_answer(int status, const nlohmann::json& body);
ApiError page_not_found();
// A non-negative whole number parameter; 400 when it is not one.
std::optional<std::uint64_t> number_param(const ApiRequest& request, const std::string& name);
bool wants_table(const ApiRequest& request);
// The body as a JSON object; 400 otherwise.
nlohmann::json parse_body(const ApiRequest& request);
// The body's apiVersion and kind, when given, must be those of the URL.
void check_body_kind(const Resource& r, const nlohmann::json& body);
// Who a write other than an apply is recorded for: the fieldManager
// parameter, else the client's program name from its User-Agent.
std::string update_manager(const ApiRequest& request);
// A kind with a status subresource keeps its stored status through writes
// of the main resource, and a write of the status changes nothing else.
nlohmann::json keep_status(const Resource& r, const nlohmann::json& live, nlohmann::json written,
                           bool on_status);

}  // namespace tidewharf::testing::kube_api
