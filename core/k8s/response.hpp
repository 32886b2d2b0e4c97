#pragma once

// The list envelope of every Kubernetes list, kept within one size cap of
// compact JSON text, and the single-object check of the YAML road.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error/core_api_error.hpp"
#include "json/record_instances.hpp"
#include "json/span_codec.hpp"

namespace tidewharf::core::k8s {

inline constexpr std::uint64_t K8S_RESPONSE_LIMIT_BYTES = 4194304;

// The envelope over any sequence of rows: owned rows for the answer, a view
// of a prefix of them while measuring.
template <class Items>
struct K8sListEnvelope {
  Items items;
  bool forbidden = false;
  bool truncated = false;
};

template <class Row>
using K8sListResponse = K8sListEnvelope<std::vector<Row>>;

struct K8sYamlResponse {
  std::string yaml;
  bool forbidden = false;
  bool truncated = false;
};

// At most the first three names in byte order, with the count before the cut.
struct K8sTruncatedNames {
  std::vector<std::string> names;
  std::uint64_t count = 0;
  bool truncated = false;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

template <class Items>
inline constexpr auto record<core::k8s::K8sListEnvelope<Items>> = record_def<core::k8s::K8sListEnvelope<Items>>(
    "K8sListResponse", field("items", &core::k8s::K8sListEnvelope<Items>::items),
    field("forbidden", &core::k8s::K8sListEnvelope<Items>::forbidden),
    field("truncated", &core::k8s::K8sListEnvelope<Items>::truncated));

template <>
inline constexpr auto record<core::k8s::K8sYamlResponse> = record_def<core::k8s::K8sYamlResponse>(
    "K8sYamlResponse", field("yaml", &core::k8s::K8sYamlResponse::yaml),
    field("forbidden", &core::k8s::K8sYamlResponse::forbidden),
    field("truncated", &core::k8s::K8sYamlResponse::truncated));

template <>
inline constexpr auto record<core::k8s::K8sTruncatedNames> = record_def<core::k8s::K8sTruncatedNames>(
    "K8sTruncatedNames", field("names", &core::k8s::K8sTruncatedNames::names),
    field("count", &core::k8s::K8sTruncatedNames::count),
    field("truncated", &core::k8s::K8sTruncatedNames::truncated));

}  // namespace tidewharf::json

#define TIDEWHARF_CORE_K8S_RESPONSE_RECORDS(X) \
  X(tidewharf::core::k8s::K8sYamlResponse) \
  X(tidewharf::core::k8s::K8sTruncatedNames) \
  X(tidewharf::core::k8s::K8sListResponse<nlohmann::json>)
TIDEWHARF_CORE_K8S_RESPONSE_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

// "failed to encode Kubernetes response: {}"
error::CoreApiError encode_error(const std::exception& e);
// "Kubernetes list response is too large even after dropping all items (limit 4194304 bytes)"
error::CoreApiError list_too_large();

// The compact text length of the envelope over the rows, written by the
// rows' own text writer into a fresh buffer; the rows are read in place.
template <class Row>
std::uint64_t encoded_list_response_size(std::span<const Row> rows, bool forbidden, bool truncated) {
  try {
    return json::to_text(K8sListEnvelope<std::span<const Row>>{rows, forbidden, truncated}).size();
  } catch (const std::exception& e) {
    throw encode_error(e);
  }
}

// All rows when the whole response fits the cap; otherwise the longest
// prefix that fits with `truncated` true (the rest dropped in place). One
// measurement when it fits, at most 2 + ceil(log2 n) when it is cut: the
// full list is measured once, then the empty list, then a bisection over
// the prefix length that never tries the full list again.
template <class Row>
K8sListResponse<Row> bound_list_response(std::vector<Row> rows) {
  const auto fits = [&](std::size_t k, bool truncated) {
    return encoded_list_response_size(std::span<const Row>(rows.data(), k), false, truncated) <=
           K8S_RESPONSE_LIMIT_BYTES;
  };
  const std::size_t n = rows.size();
  if (fits(n, false)) return {std::move(rows), false, false};
  if (n == 0 || !fits(0, true)) throw list_too_large();
  std::size_t lo = 0, hi = n - 1;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    if (fits(mid, true)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(lo), rows.end());
  return {std::move(rows), false, true};
}

// A refused list (the cluster answered 403): no rows, never bounded.
template <class Row>
K8sListResponse<Row> forbidden_list_response() {
  return {{}, true, false};
}

// Fails with "Kubernetes response is too large ({} bytes, limit 4194304
// bytes)" when the compact text of the value is over the cap.
void ensure_response_within_limit(const nlohmann::json& value);

// The capped name list: sorted in byte order, the first three kept.
K8sTruncatedNames truncated_names(std::vector<std::string> names);

}  // namespace tidewharf::core::k8s
