#include "core/k8s/api/kubeconfig.hpp"

#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/utf8.hpp"

namespace tidewharf::core::k8s::api {
namespace {

std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) throw KubeconfigError("UTF-16 text of odd length");
  auto unit = [&](std::size_t i) {
    auto a = static_cast<unsigned char>(bytes[i]);
    auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00) {
      if (i + 2 >= bytes.size()) throw KubeconfigError("unpaired surrogate in UTF-16 text");
      char16_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) throw KubeconfigError("unpaired surrogate in UTF-16 text");
      platform::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      throw KubeconfigError("unpaired surrogate in UTF-16 text");
    } else {
      platform::append_utf8(out, u);
    }
  }
  return out;
}

std::optional<std::string> text(const YAML::Node& map, const char* key) {
  YAML::Node node = map[key];
  if (!node || node.IsNull()) return std::nullopt;
  if (!node.IsScalar()) throw KubeconfigError(std::string("\"") + key + "\" is not a string");
  return node.Scalar();
}

std::optional<std::filesystem::path> file_path(const YAML::Node& map, const char* key,
                                               const std::filesystem::path& folder) {
  auto value = text(map, key);
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path path(*value);
  return path.is_absolute() ? path : folder / path;
}

bool flag(const YAML::Node& map, const char* key) {
  YAML::Node node = map[key];
  if (!node || node.IsNull()) return false;
  try {
    return node.as<bool>();
  } catch (const YAML::Exception&) {
    throw KubeconfigError(std::string("\"") + key + "\" is not a boolean");
  }
}

std::vector<std::string> texts(const YAML::Node& map, const char* key) {
  std::vector<std::string> out;
  YAML::Node node = map[key];
  if (!node || node.IsNull()) return out;
  if (!node.IsSequence()) throw KubeconfigError(std::string("\"") + key + "\" is not a list");
  for (const auto& item : node) {
    if (!item.IsScalar()) throw KubeconfigError(std::string("\"") + key + "\" holds a value that is not a string");
    out.push_back(item.Scalar());
  }
  return out;
}

ExecConfig exec_config(const YAML::Node& node, const std::filesystem::path& folder) {
  ExecConfig exec;
  exec.api_version = text(node, "apiVersion").value_or("");
  exec.command = text(node, "command").value_or("");
  if (exec.command.empty()) throw KubeconfigError("exec plugin without a command");
  // A command with a folder in it is a path, relative to the file; a bare
  // name is looked up on PATH when it runs.
  if (exec.command.find('/') != std::string::npos && std::filesystem::path(exec.command).is_relative())
    exec.command = (folder / exec.command).string();
  exec.args = texts(node, "args");
  YAML::Node env = node["env"];
  if (env && env.IsSequence())
    for (const auto& entry : env) exec.env.emplace_back(text(entry, "name").value_or(""), text(entry, "value").value_or(""));
  return exec;
}

KubeCluster cluster_of(const YAML::Node& node, const std::filesystem::path& folder) {
  KubeCluster c;
  c.server = text(node, "server").value_or("");
  c.ca_file = file_path(node, "certificate-authority", folder);
  c.ca_data = text(node, "certificate-authority-data");
  c.insecure = flag(node, "insecure-skip-tls-verify");
  c.tls_server_name = text(node, "tls-server-name");
  c.proxy_url = text(node, "proxy-url");
  return c;
}

KubeUser user_of(const YAML::Node& node, const std::filesystem::path& folder) {
  KubeUser u;
  u.token = text(node, "token");
  u.token_file = file_path(node, "tokenFile", folder);
  u.username = text(node, "username");
  u.password = text(node, "password");
  u.cert_file = file_path(node, "client-certificate", folder);
  u.key_file = file_path(node, "client-key", folder);
  u.cert_data = text(node, "client-certificate-data");
  u.key_data = text(node, "client-key-data");
  u.as = text(node, "as");
  u.as_groups = texts(node, "as-groups");
  if (YAML::Node exec = node["exec"]; exec && exec.IsMap()) u.exec = exec_config(exec, folder);
  u.auth_provider = static_cast<bool>(node["auth-provider"]) && !node["auth-provider"].IsNull();
  return u;
}

KubeContext context_of(const YAML::Node& node) {
  return KubeContext{text(node, "cluster").value_or(""), text(node, "user").value_or(""), text(node, "namespace")};
}

// A list of {name, <inner>: {...}} entries; the first of a repeated name wins.
template <class T, class Build>
Named<T> named_list(const YAML::Node& root, const char* key, const char* inner, Build build) {
  Named<T> out;
  YAML::Node list = root[key];
  if (!list || list.IsNull()) return out;
  if (!list.IsSequence()) throw KubeconfigError(std::string("\"") + key + "\" is not a list");
  for (const auto& entry : list) {
    if (!entry.IsMap()) throw KubeconfigError(std::string("an entry of \"") + key + "\" is not a mapping");
    std::string name = text(entry, "name").value_or("");
    YAML::Node body = entry[inner];
    if (find_named(out, name)) continue;
    out.emplace_back(std::move(name), body && body.IsMap() ? build(body) : build(YAML::Node(YAML::NodeType::Map)));
  }
  return out;
}

template <class T>
void add_missing(Named<T>& into, Named<T>&& from) {
  for (auto& [name, value] : from)
    if (!find_named(into, name)) into.emplace_back(std::move(name), std::move(value));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw KubeconfigError("failed to read " + path.string() + ": " + std::generic_category().message(errno));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw KubeconfigError("failed to read " + path.string());
  return bytes;
}

}  // namespace

void Kubeconfig::merge(Kubeconfig other) {
  if (!current_context || current_context->empty()) current_context = std::move(other.current_context);
  add_missing(clusters, std::move(other.clusters));
  add_missing(users, std::move(other.users));
  add_missing(contexts, std::move(other.contexts));
}

std::vector<std::filesystem::path> kubeconfig_paths() {
  std::vector<std::filesystem::path> out;
  const char* list = std::getenv("KUBECONFIG");
  if (list && *list) {
    std::string_view rest(list);
    while (true) {
      auto colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      if (!entry.empty()) out.emplace_back(std::string(entry));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (!out.empty()) return out;
  }
  const char* home = std::getenv("HOME");
  if (home && *home) out.push_back(std::filesystem::path(home) / ".kube" / "config");
  return out;
}

std::string kubeconfig_text(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return utf16_to_utf8(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return utf16_to_utf8(bytes.substr(2), true);
  return std::string(bytes);
}

Kubeconfig parse_kubeconfig(std::string_view bytes, const std::filesystem::path& folder) {
  YAML::Node root;
  try {
    root = YAML::Load(kubeconfig_text(bytes));
  } catch (const YAML::Exception& e) {
    // The parser's mark says where; the message names no file content.
    throw KubeconfigError("not a kubeconfig: yaml error at line " + std::to_string(e.mark.line + 1) + " column " +
                          std::to_string(e.mark.column + 1));
  }
  Kubeconfig config;
  if (!root || root.IsNull()) return config;
  if (!root.IsMap()) throw KubeconfigError("not a kubeconfig: the document is not a mapping");
  config.current_context = text(root, "current-context");
  config.clusters = named_list<KubeCluster>(root, "clusters", "cluster",
                                            [&](const YAML::Node& n) { return cluster_of(n, folder); });
  config.users =
      named_list<KubeUser>(root, "users", "user", [&](const YAML::Node& n) { return user_of(n, folder); });
  config.contexts = named_list<KubeContext>(root, "contexts", "context", context_of);
  return config;
}

std::optional<Kubeconfig> read_kubeconfig(const std::vector<std::filesystem::path>& paths) {
  std::optional<Kubeconfig> merged;
  for (const auto& path : paths) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    Kubeconfig one;
    try {
      one = parse_kubeconfig(read_file(path), std::filesystem::absolute(path).parent_path());
    } catch (const KubeconfigError& e) {
      throw KubeconfigError(path.string() + ": " + e.what());
    }
    if (merged) {
      merged->merge(std::move(one));
    } else {
      merged = std::move(one);
    }
  }
  return merged;
}

std::vector<std::string> list_default_kubeconfig_contexts() {
  std::vector<std::string> names;
  auto config = read_kubeconfig(kubeconfig_paths());
  if (!config) return names;
  for (const auto& [name, context] : config->contexts) names.push_back(name);
  return names;
}

}  // namespace tidewharf::core::k8s::api
