/*
 * Plain structs for the items that long image work and template syncs send, plus the tables that
 * turn them into JSON. The template sync is layered: a progress item holds a stage or the report,
 * and a stage is a variant of payload structs written through an enumeration table that adds the
 * stage key. The tables fix both the key names and their order in the output. Records and the
 * variant go through separate list macros, since they need different instantiation macros.
 */
#pragma once

// Progress items of the long image operations (pull, push, build, the volume
// browser's helper-image pull), the image export answer and the template
// source sync items. Every key is always written, null when absent, so a
// reader never has to guess whether a key was dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// Byte counts of one layer of a pull.
struct PullProgressDetail {
  // Signed 64-bit, and written in full down to -9223372036854775808. Each count is optional by
  // itself, so a current count can stand without a total, as in {"current":5,"total":null}.
  std::optional<std::int64_t> current;
  std::optional<std::int64_t> total;
  friend bool operator==(const PullProgressDetail&, const PullProgressDetail&) = default;
};

struct PullImageProgress {
  std::optional<std::string> status;
  std::optional<std::string> progress;
  // None writes progressDetail as null; a detail that is present but empty writes
  // {"current":null,"total":null} instead.
  std::optional<PullProgressDetail> progress_detail;
  std::optional<std::string> id;  // the layer id as the engine gives it
  // Nothing in the type ties error to status: either, both or neither may be set, so a reader has
  // to test each.
  std::optional<std::string> error;
  friend bool operator==(const PullImageProgress&, const PullImageProgress&) = default;
};

struct PushImageProgress {
  std::optional<std::string> status;
  std::optional<std::string> progress;
  std::optional<std::string> error;
  friend bool operator==(const PushImageProgress&, const PushImageProgress&) = default;
};

struct BuildImageProgress {
  std::optional<std::string> stream;
  std::optional<std::string> status;
  std::optional<std::string> progress;
  std::optional<std::string> error;
  friend bool operator==(const BuildImageProgress&, const BuildImageProgress&) = default;
};

// The helper-image pull of the volume browser; its detail key is snake_case.
struct VolumeBrowserPullEvent {
  std::optional<std::string> status;
  std::optional<std::string> progress;
  // Same payload type as in PullImageProgress, but written under progress_detail, so a reader of
  // the JSON cannot treat the two items alike. This event also has no error key.
  std::optional<PullProgressDetail> progress_detail;
  std::optional<std::string> id;
  friend bool operator==(const VolumeBrowserPullEvent&, const VolumeBrowserPullEvent&) = default;
};

// The answer of an image export to a file.
struct ImageExportResult {
  bool success = false;
  std::string message;
  // Independent of success: the type does not force a path when success is true, and a missing
  // path is written as null.
  std::optional<std::string> file_path;
  friend bool operator==(const ImageExportResult&, const ImageExportResult&) = default;
};

struct TemplateSyncDownloading {
  std::uint64_t received_bytes = 0;
  std::optional<std::uint64_t> total_bytes;  // none when the response announced no length
  friend bool operator==(const TemplateSyncDownloading&, const TemplateSyncDownloading&) = default;
};

struct TemplateSyncResolving {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const TemplateSyncResolving&, const TemplateSyncResolving&) = default;
};

// One stage of a template source sync, written as an object whose first key
// "stage" names it.
struct TemplateSyncStage {
  // The order of the alternatives is tied to the names in the enumeration table below: index 0 is
  // downloading, 1 resolving, 2 importing. Reordering one side without the other would write the
  // wrong stage name. std::monostate stands for the stage without a payload.
  std::variant<TemplateSyncDownloading, TemplateSyncResolving, std::monostate> value;

  // The braces build the payload, and its type selects the variant alternative, so callers need
  // not name one. With 10 received and no total the stage is written as
  // {"stage":"downloading","receivedBytes":10,"totalBytes":null}.
  static TemplateSyncStage downloading(std::uint64_t received, std::optional<std::uint64_t> total) {
    return {TemplateSyncDownloading{received, total}};
  }
  // Both arguments have the same type, so a swap would compile: resolving(1, 3) means 1 done of 3.
  static TemplateSyncStage resolving(std::uint64_t done, std::uint64_t total) {
    return {TemplateSyncResolving{done, total}};
  }
  static TemplateSyncStage importing() { return {std::monostate{}}; }

  // Two stages are equal only if they hold the same alternative with the same payload, so a
  // downloading and a resolving stage differ even when their numbers match.
  friend bool operator==(const TemplateSyncStage&, const TemplateSyncStage&) = default;
};

struct TemplateSyncReport {
  std::uint64_t imported = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;  // sources whose sync failed
  friend bool operator==(const TemplateSyncReport&, const TemplateSyncReport&) = default;
};

// A stage item has progress set; the final item of a sync has report set.
struct TemplateSyncProgress {
  // With two optionals instead of a variant, both keys appear in each item, with null for the
  // unused one. The type itself does not stop both or neither from being set.
  std::optional<TemplateSyncStage> progress;
  std::optional<TemplateSyncReport> report;
  friend bool operator==(const TemplateSyncProgress&, const TemplateSyncProgress&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::PullProgressDetail> = record_def<ipc::PullProgressDetail>(
    "PullProgressDetail", field("current", &ipc::PullProgressDetail::current),
    field("total", &ipc::PullProgressDetail::total));

template <>
inline constexpr auto record<ipc::PullImageProgress> = record_def<ipc::PullImageProgress>(
    "PullImageProgress", field("status", &ipc::PullImageProgress::status),
    field("progress", &ipc::PullImageProgress::progress),
    field("progressDetail", &ipc::PullImageProgress::progress_detail), field("id", &ipc::PullImageProgress::id),
    field("error", &ipc::PullImageProgress::error));

template <>
inline constexpr auto record<ipc::PushImageProgress> = record_def<ipc::PushImageProgress>(
    "PushImageProgress", field("status", &ipc::PushImageProgress::status),
    field("progress", &ipc::PushImageProgress::progress), field("error", &ipc::PushImageProgress::error));

template <>
inline constexpr auto record<ipc::BuildImageProgress> = record_def<ipc::BuildImageProgress>(
    "BuildImageProgress", field("stream", &ipc::BuildImageProgress::stream),
    field("status", &ipc::BuildImageProgress::status), field("progress", &ipc::BuildImageProgress::progress),
    field("error", &ipc::BuildImageProgress::error));

template <>
inline constexpr auto record<ipc::VolumeBrowserPullEvent> = record_def<ipc::VolumeBrowserPullEvent>(
    "VolumeBrowserPullEvent", field("status", &ipc::VolumeBrowserPullEvent::status),
    field("progress", &ipc::VolumeBrowserPullEvent::progress),
    field("progress_detail", &ipc::VolumeBrowserPullEvent::progress_detail),
    field("id", &ipc::VolumeBrowserPullEvent::id));

template <>
inline constexpr auto record<ipc::ImageExportResult> = record_def<ipc::ImageExportResult>(
    "ImageExportResult", field("success", &ipc::ImageExportResult::success),
    field("message", &ipc::ImageExportResult::message), field("file_path", &ipc::ImageExportResult::file_path));

template <>
inline constexpr auto record<ipc::TemplateSyncDownloading> = record_def<ipc::TemplateSyncDownloading>(
    "TemplateSyncDownloading", field("receivedBytes", &ipc::TemplateSyncDownloading::received_bytes),
    field("totalBytes", &ipc::TemplateSyncDownloading::total_bytes));

template <>
inline constexpr auto record<ipc::TemplateSyncResolving> = record_def<ipc::TemplateSyncResolving>(
    "TemplateSyncResolving", field("done", &ipc::TemplateSyncResolving::done),
    field("total", &ipc::TemplateSyncResolving::total));

// Pairs names with alternatives by position, so a new stage needs a new alternative and a new name
// at the same place. The tag is written first and the payload's own fields follow in the same
// object, so a payload must not have a key called stage.
template <>
inline constexpr auto enumeration<ipc::TemplateSyncStage> = internally_tagged(
    "TemplateSyncStage", "stage", &ipc::TemplateSyncStage::value, "downloading", "resolving", "importing");

template <>
inline constexpr auto record<ipc::TemplateSyncReport> = record_def<ipc::TemplateSyncReport>(
    "TemplateSyncReport", field("imported", &ipc::TemplateSyncReport::imported),
    field("skipped", &ipc::TemplateSyncReport::skipped), field("failed", &ipc::TemplateSyncReport::failed));

template <>
inline constexpr auto record<ipc::TemplateSyncProgress> = record_def<ipc::TemplateSyncProgress>(
    "TemplateSyncProgress", field("progress", &ipc::TemplateSyncProgress::progress),
    field("report", &ipc::TemplateSyncProgress::report));

// Compiled once, in image_progress.cpp.
#define TIDEWHARF_IPC_TYPES_IMAGE_PROGRESS_RECORDS(X) \
  X(ipc::PullProgressDetail) \
  X(ipc::PullImageProgress) \
  X(ipc::PushImageProgress) \
  X(ipc::BuildImageProgress) \
  X(ipc::VolumeBrowserPullEvent) \
  X(ipc::ImageExportResult) \
  X(ipc::TemplateSyncDownloading) \
  X(ipc::TemplateSyncResolving) \
  X(ipc::TemplateSyncReport) \
  X(ipc::TemplateSyncProgress)
#define TIDEWHARF_IPC_TYPES_IMAGE_PROGRESS_VARIANTS(X) \
  X(ipc::TemplateSyncStage)
TIDEWHARF_IPC_TYPES_IMAGE_PROGRESS_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_IPC_TYPES_IMAGE_PROGRESS_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
