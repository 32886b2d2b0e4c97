#include "core/k8s/api/kubeconfig.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/utf8.hpp"

namespace tidewharf::core::k8s::api {
namespace {

using Kind = KubeconfigError::Kind;

// YAML that is not a kubeconfig; `detail` says where, never quoting a value.
KubeconfigError structure_error(const std::string& detail) {
  return KubeconfigError(Kind::Structure, detail, "the structure of the parsed kubeconfig is invalid: " + detail);
}

// Text that is not valid in its encoding: `what` for the daemon, the
// encoding's name for the message.
KubeconfigError encoding_error(const std::string& what, const char* encoding) {
  return KubeconfigError(Kind::FileRead, what, std::string("Invalid ") + encoding);
}

std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
  const char* encoding = big_endian ? "UTF-16 BE" : "UTF-16 LE";
  if (bytes.size() % 2 != 0) throw encoding_error("UTF-16 text of odd length", encoding);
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
      if (i + 2 >= bytes.size()) throw encoding_error("unpaired surrogate in UTF-16 text", encoding);
      char16_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) throw encoding_error("unpaired surrogate in UTF-16 text", encoding);
      platform::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      throw encoding_error("unpaired surrogate in UTF-16 text", encoding);
    } else {
      platform::append_utf8(out, u);
    }
  }
  return out;
}

std::optional<std::string> text(const YAML::Node& map, const char* key) {
  YAML::Node node = map[key];
  if (!node || node.IsNull()) return std::nullopt;
  if (!node.IsScalar()) throw structure_error(std::string("\"") + key + "\" is not a string");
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
    throw structure_error(std::string("\"") + key + "\" is not a boolean");
  }
}

std::vector<std::string> texts(const YAML::Node& map, const char* key) {
  std::vector<std::string> out;
  YAML::Node node = map[key];
  if (!node || node.IsNull()) return out;
  if (!node.IsSequence()) throw structure_error(std::string("\"") + key + "\" is not a list");
  for (const auto& item : node) {
    if (!item.IsScalar()) throw structure_error(std::string("\"") + key + "\" holds a value that is not a string");
    out.push_back(item.Scalar());
  }
  return out;
}

ExecConfig exec_config(const YAML::Node& node, const std::filesystem::path& folder) {
  ExecConfig exec;
  exec.api_version = text(node, "apiVersion").value_or("");
  exec.command = text(node, "command").value_or("");
  if (exec.command.empty()) throw structure_error("exec plugin without a command");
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

// A list of {name, <inner>: {...}} entries, in file order; a repeated name
// stays listed, and lookups (find_named) take its first entry.
template <class T, class Build>
Named<T> named_list(const YAML::Node& root, const char* key, const char* inner, Build build) {
  Named<T> out;
  YAML::Node list = root[key];
  if (!list || list.IsNull()) return out;
  if (!list.IsSequence()) throw structure_error(std::string("\"") + key + "\" is not a list");
  for (const auto& entry : list) {
    if (!entry.IsMap()) throw structure_error(std::string("an entry of \"") + key + "\" is not a mapping");
    std::string name = text(entry, "name").value_or("");
    YAML::Node body = entry[inner];
    out.emplace_back(std::move(name), body && body.IsMap() ? build(body) : build(YAML::Node(YAML::NodeType::Map)));
  }
  return out;
}

template <class T>
void add_missing(Named<T>& into, Named<T>&& from) {
  for (auto& [name, value] : from)
    if (!find_named(into, name)) into.emplace_back(std::move(name), std::move(value));
}

// "failed to read kubeconfig from '<quoted path>': <why>".
std::string read_failure_message(const std::filesystem::path& path, const std::string& why) {
  return "failed to read kubeconfig from '" + quoted_path(path) + "': " + why;
}

std::string read_file(const std::filesystem::path& path) {
  const auto fail = [&](int code) {
    const std::string why = std::generic_category().message(code);
    throw KubeconfigError(code == ENOENT ? Kind::FileMissing : Kind::FileRead,
                          "failed to read " + path.string() + ": " + why, read_failure_message(path, why));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      ::close(fd);
      fail(code);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// One file read and parsed; the daemon's text gains the path in front, and
// a read or encoding failure the desktop's "failed to read" form.
Kubeconfig read_one(const std::filesystem::path& path) {
  try {
    return parse_kubeconfig(read_file(path), std::filesystem::absolute(path).parent_path());
  } catch (const KubeconfigError& e) {
    const bool read_kind = e.kind() == Kind::FileRead || e.kind() == Kind::FileMissing;
    const bool prefixed = std::string_view(e.message()).starts_with("failed to read kubeconfig from '");
    std::string message = read_kind && !prefixed ? read_failure_message(path, e.message()) : e.message();
    throw KubeconfigError(e.kind(), path.string() + ": " + e.what(), std::move(message));
  }
}

// Two files that both name the member must agree on it.
void require_same(const std::optional<std::string>& ours, const std::optional<std::string>& theirs, Kind kind,
                  const char* what) {
  if (!ours || !theirs || ours->empty() || theirs->empty() || *ours == *theirs) return;
  const std::string text = std::string("kubeconfigs with mismatching ") + what + " cannot be merged";
  throw KubeconfigError(kind, text, text);
}

}  // namespace

void Kubeconfig::merge(Kubeconfig other) {
  require_same(kind, other.kind, Kind::KindMismatch, "kind");
  require_same(api_version, other.api_version, Kind::ApiVersionMismatch, "api version");
  if (!kind || kind->empty()) kind = std::move(other.kind);
  if (!api_version || api_version->empty()) api_version = std::move(other.api_version);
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
  if (bytes.starts_with("\xFF\xFE")) return utf16_to_utf8(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return utf16_to_utf8(bytes.substr(2), true);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (!platform::valid_utf8(bytes)) throw encoding_error("text that is not UTF-8", "UTF-8");
  return std::string(bytes);
}

Kubeconfig parse_kubeconfig(std::string_view bytes, const std::filesystem::path& folder) {
  YAML::Node root;
  try {
    root = YAML::Load(kubeconfig_text(bytes));
  } catch (const YAML::Exception& e) {
    // The parser's mark says where; its message names no file content.
    const std::string where = " at line " + std::to_string(e.mark.line + 1) + " column " + std::to_string(e.mark.column + 1);
    throw KubeconfigError(Kind::Yaml, "not a kubeconfig: yaml error" + where,
                          "failed to parse kubeconfig YAML: " + e.msg + where);
  }
  Kubeconfig config;
  if (!root || root.IsNull()) return config;
  if (!root.IsMap()) {
    throw KubeconfigError(Kind::Structure, "not a kubeconfig: the document is not a mapping",
                          "the structure of the parsed kubeconfig is invalid: the document is not a mapping");
  }
  config.kind = text(root, "kind");
  config.api_version = text(root, "apiVersion");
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
    Kubeconfig one = read_one(path);
    if (merged) {
      merged->merge(std::move(one));
    } else {
      merged = std::move(one);
    }
  }
  return merged;
}

std::string quoted_path(const std::filesystem::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

Kubeconfig read_kubeconfig_file(const std::filesystem::path& path) { return read_one(path); }

Kubeconfig read_default_kubeconfig() {
  const std::vector<std::filesystem::path> paths = kubeconfig_paths();
  if (paths.empty()) {
    const std::string text = "failed to find the path of kubeconfig";
    throw KubeconfigError(Kind::PathUnknown, text, text);
  }
  std::optional<Kubeconfig> config = read_kubeconfig(paths);
  if (!config) return read_one(paths.front());  // throws FileMissing for it
  return std::move(*config);
}

std::vector<std::string> list_default_kubeconfig_contexts() {
  std::vector<std::string> names;
  auto config = read_kubeconfig(kubeconfig_paths());
  if (!config) return names;
  for (const auto& [name, context] : config->contexts) names.push_back(name);
  return names;
}

}  // namespace tidewharf::core::k8s::api
