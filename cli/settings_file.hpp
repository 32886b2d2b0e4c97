#pragma once

// The command-line program's data folder and its sticky settings file
// "tidewharf-cli.json": the host, Kubernetes cluster and namespaces that
// commands fall back on between invocations.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::cli {

inline constexpr const char* kCliConfigFileName = "tidewharf-cli.json";

// The per-user data folder (platform::user_data_dir, the daemon's rule).
// Unlike the daemon, the command line never reads TIDEWHARF_APP_DATA_DIR: it
// sets it on the daemons it starts. Throws io_error "data_dir missing" when
// there is none.
std::filesystem::path cli_data_dir();

struct CliConfig {
  std::optional<std::string> sticky_host;
  std::optional<std::string> sticky_k8s_cluster;
  std::map<std::string, std::string> sticky_k8s_namespaces;

  friend bool operator==(const CliConfig&, const CliConfig&) = default;
};

// The file's record, or the defaults when there is none. Throws io_error for
// a file that cannot be read, json_error for one that does not decode.
CliConfig load_cli_config();

// Writes the whole record, two-space indented, members absent or empty left
// out. The write replaces the file atomically, so an interrupted save never
// leaves a torn file that would break every later command. Throws io_error.
void save_cli_config(const CliConfig& config);

// The file's text for a record.
std::string cli_config_text(const CliConfig& config);
// Reads the file's text. Throws json_error.
CliConfig parse_cli_config(std::string_view text);

}  // namespace tidewharf::cli

namespace tidewharf::json {

template <>
inline constexpr auto record<cli::CliConfig> = record_def<cli::CliConfig>(
    "CliConfig", field("stickyHost", &cli::CliConfig::sticky_host).defaulted().skip_if_empty(),
    field("stickyK8sCluster", &cli::CliConfig::sticky_k8s_cluster).defaulted().skip_if_empty(),
    field("stickyK8sNamespaces", &cli::CliConfig::sticky_k8s_namespaces).defaulted().skip_if_empty());

// Compiled once, in settings_file.cpp.
#define TIDEWHARF_CLI_SETTINGS_FILE_RECORDS(X) \
  X(cli::CliConfig)
TIDEWHARF_CLI_SETTINGS_FILE_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
