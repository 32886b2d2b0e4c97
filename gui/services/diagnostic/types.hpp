/*
 * Defines plain data types for a bundle run and, in the second half, maps them to JSON. A request
 * names a host, a target and a time window; progress frames report the phases, and the last one
 * carries a summary of the manifest. Choices between shapes are variants wrapped in a struct,
 * written as one object with a tag field. A change to a struct therefore has to be carried into
 * its mapping, and for a new type also into the instantiation lists at the end.
 */
#pragma once

// The records that cross the borders of a diagnostics bundle run: the
// request the front-end sends, the progress frames the run sends back and
// the manifest stored in the bundle, with the folder-name rule of a
// container's entries.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::services::diagnostic {

// The order is shared with the JSON strings in the enumeration below, and window_seconds has a
// case for each value. A new window has to be added in all three places.
enum class TimeWindow { Last15m, Last1h, Last6h, Last24h };

// The window's span in seconds.
std::int64_t window_seconds(TimeWindow window);

struct BundleTargetContainer {
  std::string container_id;
};
struct BundleTargetComposeStack {
  std::string project_name;
  // Optional, so a stack can be named without a known working directory; an absent value is
  // distinct from an empty string.
  std::optional<std::string> working_dir;
};
// Wraps the variant in a type of its own so that the JSON enumeration can be attached to it. The
// order of the alternatives must match the order of the tags given there.
struct BundleTarget {
  std::variant<BundleTargetContainer, BundleTargetComposeStack> value;
};

// The defaults are the cautious choice for overwrite and the shortest window, but redaction is off
// unless the request turns it on.
struct BundleRequest {
  std::string host_id;
  BundleTarget target;
  TimeWindow window = TimeWindow::Last15m;
  bool redact_env = false;
  std::string save_path;
  bool overwrite = false;
};

// What is being gathered for the container a progress frame names; the JSON strings below follow
// this order.
enum class BundleContainerStep { Inspect, Logs, Stats };

// The manifest reduced to numbers, small enough to travel in the completed frame in place of the
// full lists of files, errors and notes.
struct ManifestSummary {
  std::uint32_t error_count = 0;
  std::uint32_t note_count = 0;
  std::uint32_t file_count = 0;
  // 64 bits wide, unlike the counts, because the sizes of many files can add up to more than
  // 4294967295 bytes.
  std::uint64_t total_size_bytes = 0;
};

struct ProgressStarted {
  std::uint32_t total_containers = 0;
};
// Has no fields: the phase tag in the JSON is the whole message. The events and packing frames
// work the same way.
struct ProgressCollectingSystem {};
// Carries its own total, so a frame can be shown as "index of total" without remembering the
// started frame.
struct ProgressCollectingContainer {
  std::uint32_t index = 0;
  std::uint32_t total = 0;
  std::string name;
  BundleContainerStep step = BundleContainerStep::Inspect;
};
struct ProgressCollectingEvents {};
struct ProgressPacking {};
struct ProgressCompleted {
  std::string path;
  ManifestSummary manifest;
};
// One frame holds exactly one phase. The alternatives pair by position with the phase tags further
// down, so reordering one list without the other would mislabel frames.
struct BundleProgress {
  std::variant<ProgressStarted, ProgressCollectingSystem, ProgressCollectingContainer, ProgressCollectingEvents,
               ProgressPacking, ProgressCompleted>
      value;
};

// Records a name beside the id, which the request's container target does not have, so the
// manifest can be read without looking the id up.
struct ManifestTargetContainer {
  std::string container_id;
  std::string name;
};
// Lists the containers of the stack by id and by name, where the request holds only the project
// name and an optional directory.
struct ManifestTargetComposeStack {
  std::string project_name;
  std::vector<std::string> container_ids;
  std::vector<std::string> container_names;
};
struct ManifestTargetSummary {
  std::variant<ManifestTargetContainer, ManifestTargetComposeStack> value;
};

// Times are held in their written form (RFC 3339, UTC, "Z").
struct ManifestWindow {
  // Keeps the chosen window next to the written start and end, so a reader need not work it out
  // from the two times.
  TimeWindow kind = TimeWindow::Last15m;
  std::string start_at;
  std::string end_at;
};

// One file of the bundle: its path inside the archive, not on disk, and its size.
struct ManifestFile {
  std::string zip_path;
  std::uint64_t size_bytes = 0;
};

// Ties a failure to the file it concerns, so that a bundle can list what could not be gathered.
// manifest_error fills attempted_at with the current time.
struct ManifestError {
  std::string file;
  std::string reason;
  std::string attempted_at;
};

// Describes the bundle from within: what was asked for, what it holds and what went wrong. Errors
// are structured records, while notes are free text.
struct BundleManifest {
  // Readers of stored bundles can tell layouts apart by this number.
  std::uint32_t schema_version = 1;
  std::string generated_at;
  std::string tidewharf_version;
  std::string host_id;
  ManifestTargetSummary target;
  ManifestWindow window;
  bool redact_env = false;
  // Counts replaced entries, not distinct names, if taken from RedactedEnv::count: there a key
  // that occurs twice adds two.
  std::uint32_t redacted_env_key_count = 0;
  std::vector<ManifestFile> files;
  std::vector<ManifestError> errors;
  std::vector<std::string> notes;
};

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// Has nanosecond resolution in its type, whatever the tick of the system clock is.
UtcTime utc_now();
// RFC 3339 in UTC ending in "Z"; a fraction of 3, 6 or 9 digits only when
// the sub-second part is not zero.
std::string bundle_timestamp(UtcTime t);

// A failure recorded now.
ManifestError manifest_error(std::string file, std::string reason);

// Counts clamp instead of wrapping.
std::uint32_t clamp_u32(std::uint64_t n);
// Suits running totals: once the sum reaches 4294967295 it stays there.
std::uint32_t add_clamped(std::uint32_t a, std::uint32_t b);

// The folder of a container's entries: its name without leading "/", every
// character outside [A-Za-z0-9_.-] as "_", the short id's first 8
// characters appended when anything had to change ("container-<id8>" when
// nothing is left). "." and ".." count as nothing left: they would name the
// staging folder itself or its parent.
std::string container_dir_name(std::string_view name, std::string_view short_id);

// The first `n` characters (not bytes) of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace tidewharf::gui::services::diagnostic

namespace tidewharf::json {

namespace gsd = gui::services::diagnostic;

// The strings after the type name pair with the enumerators by position, so Last6h is written as
// "last6h". A string out of place would change the meaning of a value without a compile error.
template <>
inline constexpr auto enumeration<gsd::TimeWindow> =
    enum_values<gsd::TimeWindow>("TimeWindow", "last15m", "last1h", "last6h", "last24h");
template <>
inline constexpr auto enumeration<gsd::BundleContainerStep> =
    enum_values<gsd::BundleContainerStep>("BundleContainerStep", "inspect", "logs", "stats");

// The C++ member names use underscores and the JSON keys camel case; each field call ties one to
// the other, so a member can be renamed without changing the JSON.
template <>
inline constexpr auto record<gsd::BundleTargetContainer> = record_def<gsd::BundleTargetContainer>(
    "BundleTarget::Container", field("containerId", &gsd::BundleTargetContainer::container_id));
template <>
inline constexpr auto record<gsd::BundleTargetComposeStack> = record_def<gsd::BundleTargetComposeStack>(
    "BundleTarget::ComposeStack", field("projectName", &gsd::BundleTargetComposeStack::project_name),
    field("workingDir", &gsd::BundleTargetComposeStack::working_dir));
// The tag sits in the same object as the fields of the alternative: a container target has "kind"
// set to "container" next to "containerId".
template <>
inline constexpr auto enumeration<gsd::BundleTarget> =
    internally_tagged("BundleTarget", "kind", &gsd::BundleTarget::value, "container", "composeStack");

// Every member of the request is listed here; a member added to the struct stays out of the JSON
// until it gets a field entry.
template <>
inline constexpr auto record<gsd::BundleRequest> = record_def<gsd::BundleRequest>(
    "BundleRequest", field("hostId", &gsd::BundleRequest::host_id), field("target", &gsd::BundleRequest::target),
    field("window", &gsd::BundleRequest::window), field("redactEnv", &gsd::BundleRequest::redact_env),
    field("savePath", &gsd::BundleRequest::save_path), field("overwrite", &gsd::BundleRequest::overwrite));

template <>
inline constexpr auto record<gsd::ManifestSummary> = record_def<gsd::ManifestSummary>(
    "ManifestSummary", field("errorCount", &gsd::ManifestSummary::error_count),
    field("noteCount", &gsd::ManifestSummary::note_count), field("fileCount", &gsd::ManifestSummary::file_count),
    field("totalSizeBytes", &gsd::ManifestSummary::total_size_bytes));

template <>
inline constexpr auto record<gsd::ProgressStarted> = record_def<gsd::ProgressStarted>(
    "BundleProgress::Started", field("totalContainers", &gsd::ProgressStarted::total_containers));
// A record without fields still needs a definition, since it is an alternative of the
// BundleProgress variant.
template <>
inline constexpr auto record<gsd::ProgressCollectingSystem> =
    record_def<gsd::ProgressCollectingSystem>("BundleProgress::CollectingSystem");
template <>
inline constexpr auto record<gsd::ProgressCollectingContainer> = record_def<gsd::ProgressCollectingContainer>(
    "BundleProgress::CollectingContainer", field("index", &gsd::ProgressCollectingContainer::index),
    field("total", &gsd::ProgressCollectingContainer::total), field("name", &gsd::ProgressCollectingContainer::name),
    field("step", &gsd::ProgressCollectingContainer::step));
template <>
inline constexpr auto record<gsd::ProgressCollectingEvents> =
    record_def<gsd::ProgressCollectingEvents>("BundleProgress::CollectingEvents");
template <>
inline constexpr auto record<gsd::ProgressPacking> = record_def<gsd::ProgressPacking>("BundleProgress::Packing");
template <>
inline constexpr auto record<gsd::ProgressCompleted> = record_def<gsd::ProgressCompleted>(
    "BundleProgress::Completed", field("path", &gsd::ProgressCompleted::path),
    field("manifest", &gsd::ProgressCompleted::manifest));
// Uses "phase" as its tag where the targets use "kind". The six tags follow the six alternatives
// of the variant in order.
template <>
inline constexpr auto enumeration<gsd::BundleProgress> =
    internally_tagged("BundleProgress", "phase", &gsd::BundleProgress::value, "started", "collectingSystem",
                      "collectingContainer", "collectingEvents", "packing", "completed");

template <>
inline constexpr auto record<gsd::ManifestTargetContainer> = record_def<gsd::ManifestTargetContainer>(
    "ManifestTargetSummary::Container", field("containerId", &gsd::ManifestTargetContainer::container_id),
    field("name", &gsd::ManifestTargetContainer::name));
template <>
inline constexpr auto record<gsd::ManifestTargetComposeStack> = record_def<gsd::ManifestTargetComposeStack>(
    "ManifestTargetSummary::ComposeStack", field("projectName", &gsd::ManifestTargetComposeStack::project_name),
    field("containerIds", &gsd::ManifestTargetComposeStack::container_ids),
    field("containerNames", &gsd::ManifestTargetComposeStack::container_names));
// Shares its tag name and tag values with BundleTarget, but the fields beside them differ, so the
// two are not interchangeable.
template <>
inline constexpr auto enumeration<gsd::ManifestTargetSummary> = internally_tagged(
    "ManifestTargetSummary", "kind", &gsd::ManifestTargetSummary::value, "container", "composeStack");

template <>
inline constexpr auto record<gsd::ManifestWindow> = record_def<gsd::ManifestWindow>(
    "ManifestWindow", field("kind", &gsd::ManifestWindow::kind), field("startAt", &gsd::ManifestWindow::start_at),
    field("endAt", &gsd::ManifestWindow::end_at));
template <>
inline constexpr auto record<gsd::ManifestFile> = record_def<gsd::ManifestFile>(
    "ManifestFile", field("zipPath", &gsd::ManifestFile::zip_path), field("sizeBytes", &gsd::ManifestFile::size_bytes));
template <>
inline constexpr auto record<gsd::ManifestError> = record_def<gsd::ManifestError>(
    "ManifestError", field("file", &gsd::ManifestError::file), field("reason", &gsd::ManifestError::reason),
    field("attemptedAt", &gsd::ManifestError::attempted_at));
// Nests the records defined above: the target, the window, and the lists of files and errors.
template <>
inline constexpr auto record<gsd::BundleManifest> = record_def<gsd::BundleManifest>(
    "BundleManifest", field("schemaVersion", &gsd::BundleManifest::schema_version),
    field("generatedAt", &gsd::BundleManifest::generated_at),
    field("tidewharfVersion", &gsd::BundleManifest::tidewharf_version),
    field("hostId", &gsd::BundleManifest::host_id), field("target", &gsd::BundleManifest::target),
    field("window", &gsd::BundleManifest::window), field("redactEnv", &gsd::BundleManifest::redact_env),
    field("redactedEnvKeyCount", &gsd::BundleManifest::redacted_env_key_count),
    field("files", &gsd::BundleManifest::files), field("errors", &gsd::BundleManifest::errors),
    field("notes", &gsd::BundleManifest::notes));

// Compiled once, in types.cpp.
#define TIDEWHARF_GUI_SERVICES_DIAGNOSTIC_TYPES_RECORDS(X) \
  X(gsd::BundleTargetContainer)                              \
  X(gsd::BundleTargetComposeStack)                           \
  X(gsd::BundleRequest)                                      \
  X(gsd::ManifestSummary)                                    \
  X(gsd::ProgressStarted)                                    \
  X(gsd::ProgressCollectingContainer)                        \
  X(gsd::ProgressCompleted)                                  \
  X(gsd::ManifestTargetContainer)                            \
  X(gsd::ManifestTargetComposeStack)                         \
  X(gsd::ManifestWindow)                                     \
  X(gsd::ManifestFile)                                       \
  X(gsd::ManifestError)                                      \
  X(gsd::BundleManifest)
// Variant wrappers have a list of their own because they go through a different instantiation
// macro than the records.
#define TIDEWHARF_GUI_SERVICES_DIAGNOSTIC_TYPES_VARIANTS(X) \
  X(gsd::BundleTarget)                                       \
  X(gsd::BundleProgress)                                     \
  X(gsd::ManifestTargetSummary)
// Applies the same lists that types.cpp uses, here with the extern macros, so an added type
// reaches the declaration and the instantiation together.
TIDEWHARF_GUI_SERVICES_DIAGNOSTIC_TYPES_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_GUI_SERVICES_DIAGNOSTIC_TYPES_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
