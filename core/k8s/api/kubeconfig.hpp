#pragma once

// The user's kubeconfig: the files named by KUBECONFIG merged into one (the
// first file naming a cluster, user or context wins, and the first
// current-context), else ~/.kube/config. File paths inside a file are taken
// relative to that file's folder. UTF-8 (with or without a byte order mark)
// and UTF-16 with a byte order mark are read.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidewharf::core::k8s::api {

// A kubeconfig that cannot be used. what() is the text the daemon reports;
// message() the loader's own wording, which the desktop program shows (the
// two differ only for the kinds other than Other).
class KubeconfigError : public std::runtime_error {
 public:
  enum class Kind {
    Other,               // a context, cluster, user or setting that cannot be used
    PathUnknown,         // no kubeconfig location at all
    FileMissing,         // the file is not there
    FileRead,            // the file cannot be read, or is not text in its encoding
    Yaml,                // not YAML
    Structure,           // YAML, but not a kubeconfig
    KindMismatch,        // files of KUBECONFIG with different "kind"s
    ApiVersionMismatch,  // files of KUBECONFIG with different "apiVersion"s
  };
  explicit KubeconfigError(const std::string& what) : KubeconfigError(Kind::Other, what, what) {}
  KubeconfigError(Kind kind, const std::string& what, std::string message)
      : std::runtime_error(what), kind_(kind), message_(std::move(message)) {}
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

 private:
  Kind kind_;
  std::string message_;
};

struct ExecConfig {
  std::string api_version;
  std::string command;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
};

struct KubeCluster {
  std::string server;
  std::optional<std::filesystem::path> ca_file;
  std::optional<std::string> ca_data;  // base64, as written
  bool insecure = false;
  std::optional<std::string> tls_server_name;
  std::optional<std::string> proxy_url;
};

struct KubeUser {
  std::optional<std::string> token;
  std::optional<std::filesystem::path> token_file;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::filesystem::path> cert_file;
  std::optional<std::filesystem::path> key_file;
  std::optional<std::string> cert_data;  // base64, as written
  std::optional<std::string> key_data;   // base64, as written
  std::optional<std::string> as;
  std::vector<std::string> as_groups;
  std::optional<ExecConfig> exec;
  bool auth_provider = false;
};

struct KubeContext {
  std::string cluster;
  std::string user;
  std::optional<std::string> ns;
};

template <class T>
using Named = std::vector<std::pair<std::string, T>>;

struct Kubeconfig {
  std::optional<std::string> kind;
  std::optional<std::string> api_version;
  std::optional<std::string> current_context;
  Named<KubeCluster> clusters;
  Named<KubeUser> users;
  Named<KubeContext> contexts;  // in file order, the first file's first

  // Adds what `other` names that this one does not. Throws KubeconfigError
  // KindMismatch or ApiVersionMismatch when both name a kind or an API
  // version and the two differ.
  void merge(Kubeconfig other);
};

template <class T>
const T* find_named(const Named<T>& entries, std::string_view name) {
  for (const auto& [key, value] : entries)
    if (key == name) return &value;
  return nullptr;
}

// The files to read: each non-empty entry of KUBECONFIG (":"-separated),
// else ~/.kube/config; empty when KUBECONFIG is unset or empty and there is
// no home folder.
std::vector<std::filesystem::path> kubeconfig_paths();

// One file's text read as UTF-8, whatever of the accepted encodings it is in;
// a text that is not valid in its encoding throws KubeconfigError FileRead
// (message "Invalid UTF-16 LE", "Invalid UTF-16 BE" or "Invalid UTF-8").
std::string kubeconfig_text(std::string_view bytes);

// One kubeconfig document; `folder` anchors its relative paths.
Kubeconfig parse_kubeconfig(std::string_view bytes, const std::filesystem::path& folder);

// The files merged, missing ones skipped; none when not one of them exists.
// Throws KubeconfigError when a file cannot be read or is not a kubeconfig.
std::optional<Kubeconfig> read_kubeconfig(const std::vector<std::filesystem::path>& paths);

// The path in quoted form: between double quotes, each backslash and double
// quote inside preceded by a backslash.
std::string quoted_path(const std::filesystem::path& path);

// Exactly this file: a missing one throws KubeconfigError FileMissing.
Kubeconfig read_kubeconfig_file(const std::filesystem::path& path);

// The user's kubeconfig (kubeconfig_paths()): PathUnknown when there is no
// location, FileMissing naming the first path when none of the files is
// there, else as read_kubeconfig.
Kubeconfig read_default_kubeconfig();

// The context names of the user's kubeconfig in its order; a missing
// kubeconfig has none. Throws KubeconfigError as read_kubeconfig does.
std::vector<std::string> list_default_kubeconfig_contexts();

}  // namespace tidewharf::core::k8s::api
