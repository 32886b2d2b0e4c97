#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// build_image: the Dockerfile and the build context by their paths on the
// machine that serves the call, and the engine's image-build options under
// the engine's own lower-case names. One build names one image (t).
struct BuildImageParams {
  std::string dockerfile_path;
  std::optional<std::string> context_path;
  std::string dockerfile;
  std::string t;
  std::optional<std::string> extrahosts;
  std::string remote;
  bool q = false;
  bool nocache = false;
  std::vector<std::string> cachefrom;
  bool pull = false;
  bool rm = false;
  bool forcerm = false;
  std::optional<std::uint64_t> memory;
  std::optional<std::int64_t> memswap;
  std::optional<std::uint64_t> cpushares;
  std::string cpusetcpus;
  std::optional<std::uint64_t> cpuperiod;
  std::optional<std::uint64_t> cpuquota;
  std::map<std::string, std::string> buildargs;
  std::optional<std::uint64_t> shmsize;
  bool squash = false;
  std::map<std::string, std::string> labels;
  std::string networkmode;
  std::string platform;
  std::string target;
  std::string version;

  friend bool operator==(const BuildImageParams&, const BuildImageParams&) = default;
};

// The desktop's build request: the same fields, with the two path keys in
// snake_case as the desktop's own records write them. It slices to the
// parameters the build stream takes.
struct BuildImageRequest : BuildImageParams {
  friend bool operator==(const BuildImageRequest&, const BuildImageRequest&) = default;
};

// The field table both build records share; only the two path keys differ.
template <class T>
constexpr auto build_image_record(std::string_view name, std::string_view dockerfile_path_key,
                                  std::string_view context_path_key) {
  using ::tidewharf::json::field;
  return ::tidewharf::json::record_def<T>(
      name, field(dockerfile_path_key, &T::dockerfile_path), field(context_path_key, &T::context_path),
      field("dockerfile", &T::dockerfile), field("t", &T::t), field("extrahosts", &T::extrahosts),
      field("remote", &T::remote), field("q", &T::q), field("nocache", &T::nocache), field("cachefrom", &T::cachefrom),
      field("pull", &T::pull), field("rm", &T::rm), field("forcerm", &T::forcerm), field("memory", &T::memory),
      field("memswap", &T::memswap), field("cpushares", &T::cpushares), field("cpusetcpus", &T::cpusetcpus),
      field("cpuperiod", &T::cpuperiod), field("cpuquota", &T::cpuquota), field("buildargs", &T::buildargs),
      field("shmsize", &T::shmsize), field("squash", &T::squash), field("labels", &T::labels),
      field("networkmode", &T::networkmode), field("platform", &T::platform), field("target", &T::target),
      field("version", &T::version).defaulted());
}

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::BuildImageParams> =
    ipc::build_image_record<ipc::BuildImageParams>("BuildImageParams", "dockerfilePath", "contextPath");
template <>
inline constexpr auto record<ipc::BuildImageRequest> =
    ipc::build_image_record<ipc::BuildImageRequest>("BuildImageRequest", "dockerfile_path", "context_path");

// Compiled once, in image_build.cpp.
#define TIDEWHARF_IPC_TYPES_IMAGE_BUILD_RECORDS(X) \
  X(ipc::BuildImageParams) X(ipc::BuildImageRequest)
TIDEWHARF_IPC_TYPES_IMAGE_BUILD_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
