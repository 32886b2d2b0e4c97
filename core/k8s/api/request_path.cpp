#include "core/k8s/api/request_path.hpp"

#include "core/k8s/api/kube_error.hpp"

namespace tidewharf::core::k8s::api {

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string path_segment(std::string_view value, std::string_view what) {
  if (value.empty()) throw KubeError::build_request("A non-empty " + std::string(what) + " is required");
  if (value == "." || value == ".." || value.find_first_of("/%") != std::string_view::npos)
    throw KubeError::build_request("`" + std::string(value) + "` is not a valid path segment");
  return percent_encode(value);
}

std::string group_version_path(std::string_view group, std::string_view version) {
  if (group.empty()) return "/api/" + path_segment(version, "version");
  return "/apis/" + path_segment(group, "group") + "/" + path_segment(version, "version");
}

std::string resource_path(const ResourceType& type, const std::optional<std::string>& ns,
                          const std::optional<std::string>& name, std::string_view subresource) {
  std::string path = group_version_path(type.group, type.version);
  if (type.namespaced && ns) path += "/namespaces/" + path_segment(*ns, "namespace");
  path += "/" + path_segment(type.plural, "resource");
  if (name) path += "/" + path_segment(*name, "name");
  if (!subresource.empty()) path += "/" + path_segment(subresource, "subresource");
  return path;
}

std::string query_string(const QueryParams& params) {
  std::string out;
  for (const auto& [key, value] : params) {
    out += out.empty() ? '?' : '&';
    out += percent_encode(key);
    out += '=';
    out += percent_encode(value);
  }
  return out;
}

}  // namespace tidewharf::core::k8s::api
