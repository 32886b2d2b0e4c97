/*
 * Holds the parts of the response limits that do not depend on a row type: the error texts, the
 * size check of a single value and the capped name list. The header's list templates throw the two
 * errors built here, so every row type fails with the same words. Nothing here keeps state between
 * calls.
 */
#include "core/k8s/response.hpp"

#include <algorithm>

#include "core/k8s/sort.hpp"
#include "json/writer.hpp"

TIDEWHARF_CORE_K8S_RESPONSE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

error::CoreApiError encode_error(const std::exception& e) {
  return error::CoreApiError::other(std::string("failed to encode Kubernetes response: ") + e.what());
}

error::CoreApiError list_too_large() {
  return error::CoreApiError::other("Kubernetes list response is too large even after dropping all items (limit " +
                                    std::to_string(K8S_RESPONSE_LIMIT_BYTES) + " bytes)");
}

void ensure_response_within_limit(const nlohmann::json& value) {
  std::uint64_t size = 0;
  try {
    // The text is built whole just to be counted; exactly the limit still passes.
    size = json::write(value).size();
  } catch (const std::exception& e) {
    throw encode_error(e);
  }
  if (size > K8S_RESPONSE_LIMIT_BYTES) {
    throw error::CoreApiError::other("Kubernetes response is too large (" + std::to_string(size) + " bytes, limit " +
                                     std::to_string(K8S_RESPONSE_LIMIT_BYTES) + " bytes)");
  }
}

K8sTruncatedNames truncated_names(std::vector<std::string> names) {
  sort_bytes(names);
  K8sTruncatedNames out;
  out.count = names.size();
  out.truncated = names.size() > 3;
  if (names.size() > 3) names.resize(3);
  out.names = std::move(names);
  return out;
}

}  // namespace tidewharf::core::k8s
