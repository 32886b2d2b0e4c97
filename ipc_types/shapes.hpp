#pragma once

// Field tables that several parameter records share. Each record stays a
// type of its own (its name shows in the "struct ..." texts), but its table
// comes from one of these, so records of one shape read alike.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace tidewharf::ipc {

// Engine filters of a listing or a prune: filter name to its values.
using FilterSet = std::map<std::string, std::vector<std::string>>;

// { name: string }
template <class T>
constexpr auto name_shape(std::string_view record_name) {
  return json::record_def<T>(record_name, json::field("name", &T::name));
}

// { attemptToken: string }
template <class T>
constexpr auto attempt_token_shape(std::string_view record_name) {
  return json::record_def<T>(record_name, json::field("attemptToken", &T::attempt_token));
}

// { filters: optional map from string to list of strings }
template <class T>
constexpr auto filter_set_shape(std::string_view record_name) {
  return json::record_def<T>(record_name, json::field("filters", &T::filters));
}

// { id: string }
template <class T>
constexpr auto id_shape(std::string_view record_name) {
  return json::record_def<T>(record_name, json::field("id", &T::id));
}

// { image: string }
template <class T>
constexpr auto image_shape(std::string_view record_name) {
  return json::record_def<T>(record_name, json::field("image", &T::image));
}

// { containerId: string }
template <class T>
constexpr auto container_id_shape(std::string_view record_name) {
  return json::record_def<T>(record_name, json::field("containerId", &T::container_id));
}

// { clusterId: string }
template <class T>
constexpr auto cluster_id_shape(std::string_view record_name) {
  return json::record_def<T>(record_name, json::field("clusterId", &T::cluster_id));
}

}  // namespace tidewharf::ipc
