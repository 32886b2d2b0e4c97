#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// A registry login; the three go together. credential is a password or an
// access token, plain or as standard Base64 of its text (see
// registry_password).
struct RegistryCredentialParams {
  std::string username;
  std::string credential;
  std::string serveraddress;

  friend bool operator==(const RegistryCredentialParams&, const RegistryCredentialParams&) = default;
};

// The password a registry login sends for credential: its decoded text when
// credential is canonical standard Base64 (the alphabet with "+" and "/",
// "=" padding to a multiple of four, no spare bits set, nothing else) of
// valid UTF-8; otherwise credential exactly as given.
std::string registry_password(std::string_view credential);

struct PullImageOptions {
  std::optional<std::string> tag;  // used when the image names no tag

  friend bool operator==(const PullImageOptions&, const PullImageOptions&) = default;
};

// pull_image: task_id names the pull's shared progress state.
struct PullImageParams {
  std::string image;
  std::optional<PullImageOptions> options;
  std::optional<RegistryCredentialParams> credentials;
  std::string task_id;

  friend bool operator==(const PullImageParams&, const PullImageParams&) = default;
};

struct PushImageParams {
  std::string image;
  std::optional<std::string> tag;
  std::optional<RegistryCredentialParams> credentials;

  friend bool operator==(const PushImageParams&, const PushImageParams&) = default;
};

// The desktop program's image export: the file the archive goes to.
struct ExportImageOptions {
  std::string save_path;

  friend bool operator==(const ExportImageOptions&, const ExportImageOptions&) = default;
};

// The desktop program's image tagging.
struct TagImageOptions {
  std::string repo;
  std::optional<std::string> tag;

  friend bool operator==(const TagImageOptions&, const TagImageOptions&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::RegistryCredentialParams> = record_def<ipc::RegistryCredentialParams>(
    "RegistryCredentialParams", field("username", &ipc::RegistryCredentialParams::username),
    field("credential", &ipc::RegistryCredentialParams::credential).redact(),
    field("serveraddress", &ipc::RegistryCredentialParams::serveraddress));

template <>
inline constexpr auto record<ipc::PullImageOptions> =
    record_def<ipc::PullImageOptions>("PullImageOptions", field("tag", &ipc::PullImageOptions::tag));

template <>
inline constexpr auto record<ipc::PullImageParams> = record_def<ipc::PullImageParams>(
    "PullImageParams", field("image", &ipc::PullImageParams::image), field("options", &ipc::PullImageParams::options),
    field("credentials", &ipc::PullImageParams::credentials), field("taskId", &ipc::PullImageParams::task_id));

template <>
inline constexpr auto record<ipc::PushImageParams> = record_def<ipc::PushImageParams>(
    "PushImageParams", field("image", &ipc::PushImageParams::image), field("tag", &ipc::PushImageParams::tag),
    field("credentials", &ipc::PushImageParams::credentials));

template <>
inline constexpr auto record<ipc::ExportImageOptions> =
    record_def<ipc::ExportImageOptions>("ExportImageOptions", field("save_path", &ipc::ExportImageOptions::save_path));

template <>
inline constexpr auto record<ipc::TagImageOptions> = record_def<ipc::TagImageOptions>(
    "TagImageOptions", field("repo", &ipc::TagImageOptions::repo), field("tag", &ipc::TagImageOptions::tag));

// Compiled once, in image_transfer.cpp.
#define TIDEWHARF_IPC_TYPES_IMAGE_TRANSFER_RECORDS(X) \
  X(ipc::RegistryCredentialParams) \
  X(ipc::PullImageOptions) \
  X(ipc::PullImageParams) \
  X(ipc::PushImageParams) \
  X(ipc::ExportImageOptions) \
  X(ipc::TagImageOptions)
TIDEWHARF_IPC_TYPES_IMAGE_TRANSFER_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
