/*
 * Request parameters for searching Docker Hub, looking up one image and listing tags, with the
 * tables that tie them to JSON. Each struct is plain data; the JSON code reaches it through its
 * record specialization, which names a key for each member. A new struct needs a table and an
 * entry in the list macro, which drives both the extern lines here and the single instantiation in
 * hub.cpp.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// Paging stays none unless given; the hub operations pick the defaults.
struct HubSearchParams {
  std::string query;
  std::optional<std::uint32_t> page;
  // Read as u32, so 4294967295 is accepted and 4294967296 is an error instead of wrapping.
  std::optional<std::uint32_t> page_size;
  friend bool operator==(const HubSearchParams&, const HubSearchParams&) = default;
};

struct HubImageDetailParams {
  std::string ns;
  std::string name;
  friend bool operator==(const HubImageDetailParams&, const HubImageDetailParams&) = default;
};

struct HubTagsParams {
  std::string ns;
  std::string name;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> page_size;
  friend bool operator==(const HubTagsParams&, const HubTagsParams&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::HubSearchParams> = record_def<ipc::HubSearchParams>(
    "HubSearchParams", field("query", &ipc::HubSearchParams::query), field("page", &ipc::HubSearchParams::page),
    field("pageSize", &ipc::HubSearchParams::page_size));

template <>
inline constexpr auto record<ipc::HubImageDetailParams> = record_def<ipc::HubImageDetailParams>(
    "HubImageDetailParams", field("namespace", &ipc::HubImageDetailParams::ns),
    field("name", &ipc::HubImageDetailParams::name));

// The order of the fields matters: a JSON array is read by position, so ["l","n",2,50] means
// namespace, name, page, pageSize.
template <>
inline constexpr auto record<ipc::HubTagsParams> = record_def<ipc::HubTagsParams>(
    "HubTagsParams", field("namespace", &ipc::HubTagsParams::ns), field("name", &ipc::HubTagsParams::name),
    field("page", &ipc::HubTagsParams::page), field("pageSize", &ipc::HubTagsParams::page_size));

// Compiled once, in hub.cpp.
#define TIDEWHARF_IPC_TYPES_HUB_RECORDS(X) \
  X(ipc::HubSearchParams) \
  X(ipc::HubImageDetailParams) \
  X(ipc::HubTagsParams)
TIDEWHARF_IPC_TYPES_HUB_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
