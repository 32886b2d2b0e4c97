#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "ipc_types/host.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"
#include "json/sorted_json_text.hpp"

namespace tidewharf::ipc {

// The scanner's status, update, removal and folder calls take no parameters.
struct TrivyStatusParams {};
struct TrivyUpdateParams {};
struct TrivyRemoveParams {};
struct TrivyDirParams {};

// Installs one release of the scanner; none installs the latest.
struct TrivyInstallParams {
  std::optional<std::string> version;
  friend bool operator==(const TrivyInstallParams&, const TrivyInstallParams&) = default;
};

// Scans one image; db_repository replaces the scanner's own vulnerability
// database source. After reading, a repository of only white space is none.
struct TrivyScanParams {
  std::string image;
  std::optional<std::string> db_repository;
  friend bool operator==(const TrivyScanParams&, const TrivyScanParams&) = default;
};

inline void normalize_trivy_scan_params(TrivyScanParams& params) {
  if (params.db_repository && trim_unicode(*params.db_repository).empty()) params.db_repository.reset();
}

// A failure frame of the install and scan streams.
struct TrivyFailure {
  std::string code;
  std::string message;
  std::optional<nlohmann::json> details;
  friend bool operator==(const TrivyFailure&, const TrivyFailure&) = default;
};

struct TrivyDownloading {
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> total;
  friend bool operator==(const TrivyDownloading&, const TrivyDownloading&) = default;
};

struct TrivyInstalled {
  std::string binary_path;
  std::optional<std::string> version;
  friend bool operator==(const TrivyInstalled&, const TrivyInstalled&) = default;
};

// One frame of the install and update streams, tagged by "type".
struct TrivyInstallProgress {
  std::variant<std::monostate,  // resolvingRelease
               std::monostate,  // downloadingChecksum
               TrivyDownloading,
               std::monostate,  // verifying
               std::monostate,  // extracting
               std::monostate,  // installing
               TrivyInstalled, TrivyFailure>
      value;
  friend bool operator==(const TrivyInstallProgress&, const TrivyInstallProgress&) = default;
};

// The desktop's frame payload of the scanner's install and update streams:
// the stage and the bytes so far, the total null when unknown.
struct TrivyDownloadProgress {
  std::string stage;
  std::uint64_t bytes_downloaded = 0;
  std::optional<std::uint64_t> total_bytes;
  friend bool operator==(const TrivyDownloadProgress&, const TrivyDownloadProgress&) = default;
};

// The stage of a scan, derived from the scanner's log lines.
enum class TrivyScanStage { InitializingDb, DownloadingDb, DetectingTarget, Analyzing, Reporting, Other };

struct TrivyScanProgress {
  TrivyScanStage stage = TrivyScanStage::Other;
  std::string message;
  friend bool operator==(const TrivyScanProgress&, const TrivyScanProgress&) = default;
};

// The report as the scanner printed it, kept as the compact text of its
// value (members in key order): a large report passes through as text.
struct TrivyScanResult {
  json::SortedJsonText report;
  friend bool operator==(const TrivyScanResult&, const TrivyScanResult&) = default;
};

// One frame of the scan stream, tagged by "kind".
struct TrivyScanFrame {
  std::variant<TrivyScanProgress, TrivyScanResult, TrivyFailure> value;
  friend bool operator==(const TrivyScanFrame&, const TrivyScanFrame&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::TrivyStatusParams> = record_def<ipc::TrivyStatusParams>("TrivyStatusParams");
template <>
inline constexpr auto record<ipc::TrivyUpdateParams> = record_def<ipc::TrivyUpdateParams>("TrivyUpdateParams");
template <>
inline constexpr auto record<ipc::TrivyRemoveParams> = record_def<ipc::TrivyRemoveParams>("TrivyRemoveParams");
template <>
inline constexpr auto record<ipc::TrivyDirParams> = record_def<ipc::TrivyDirParams>("TrivyDirParams");

template <>
inline constexpr auto record<ipc::TrivyInstallParams> =
    record_def<ipc::TrivyInstallParams>("TrivyInstallParams", field("version", &ipc::TrivyInstallParams::version));

template <>
inline constexpr auto record<ipc::TrivyScanParams> = record_def<ipc::TrivyScanParams>(
    "TrivyScanParams", field("image", &ipc::TrivyScanParams::image),
    field("dbRepository", &ipc::TrivyScanParams::db_repository))
    .then(&ipc::normalize_trivy_scan_params);

template <>
inline constexpr auto record<ipc::TrivyFailure> = record_def<ipc::TrivyFailure>(
    "TrivyFailure", field("code", &ipc::TrivyFailure::code), field("message", &ipc::TrivyFailure::message),
    field("details", &ipc::TrivyFailure::details));

template <>
inline constexpr auto record<ipc::TrivyDownloading> = record_def<ipc::TrivyDownloading>(
    "TrivyDownloading", field("bytes", &ipc::TrivyDownloading::bytes), field("total", &ipc::TrivyDownloading::total));

template <>
inline constexpr auto record<ipc::TrivyInstalled> = record_def<ipc::TrivyInstalled>(
    "TrivyInstalled", field("binaryPath", &ipc::TrivyInstalled::binary_path),
    field("version", &ipc::TrivyInstalled::version));

template <>
inline constexpr auto enumeration<ipc::TrivyInstallProgress> = internally_tagged(
    "TrivyInstallProgress", "type", &ipc::TrivyInstallProgress::value, "resolvingRelease", "downloadingChecksum",
    "downloading", "verifying", "extracting", "installing", "completed", "error");

template <>
inline constexpr auto record<ipc::TrivyDownloadProgress> = record_def<ipc::TrivyDownloadProgress>(
    "TrivyDownloadProgress", field("stage", &ipc::TrivyDownloadProgress::stage),
    field("bytes_downloaded", &ipc::TrivyDownloadProgress::bytes_downloaded),
    field("total_bytes", &ipc::TrivyDownloadProgress::total_bytes));

template <>
inline constexpr auto enumeration<ipc::TrivyScanStage> =
    enum_values<ipc::TrivyScanStage>("TrivyScanStage", "initializing_db", "downloading_db", "detecting_target",
                                     "analyzing", "reporting", "other");

template <>
inline constexpr auto record<ipc::TrivyScanProgress> = record_def<ipc::TrivyScanProgress>(
    "TrivyScanProgress", field("stage", &ipc::TrivyScanProgress::stage),
    field("message", &ipc::TrivyScanProgress::message));

template <>
inline constexpr auto record<ipc::TrivyScanResult> =
    record_def<ipc::TrivyScanResult>("TrivyScanResult", field("report", &ipc::TrivyScanResult::report));

template <>
inline constexpr auto enumeration<ipc::TrivyScanFrame> =
    internally_tagged("TrivyScanFrame", "kind", &ipc::TrivyScanFrame::value, "progress", "result", "error");

// Compiled once, in trivy.cpp.
#define TIDEWHARF_IPC_TYPES_TRIVY_RECORDS(X) \
  X(ipc::TrivyStatusParams) \
  X(ipc::TrivyUpdateParams) \
  X(ipc::TrivyRemoveParams) \
  X(ipc::TrivyDirParams) \
  X(ipc::TrivyInstallParams) \
  X(ipc::TrivyScanParams) \
  X(ipc::TrivyFailure) \
  X(ipc::TrivyDownloading) \
  X(ipc::TrivyInstalled) \
  X(ipc::TrivyDownloadProgress) \
  X(ipc::TrivyScanProgress) \
  X(ipc::TrivyScanResult)
#define TIDEWHARF_IPC_TYPES_TRIVY_VARIANTS(X) \
  X(ipc::TrivyInstallProgress) \
  X(ipc::TrivyScanFrame)
TIDEWHARF_IPC_TYPES_TRIVY_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_IPC_TYPES_TRIVY_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
