#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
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

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::BuildImageParams> = record_def<ipc::BuildImageParams>(
    "BuildImageParams", field("dockerfilePath", &ipc::BuildImageParams::dockerfile_path),
    field("contextPath", &ipc::BuildImageParams::context_path),
    field("dockerfile", &ipc::BuildImageParams::dockerfile), field("t", &ipc::BuildImageParams::t),
    field("extrahosts", &ipc::BuildImageParams::extrahosts), field("remote", &ipc::BuildImageParams::remote),
    field("q", &ipc::BuildImageParams::q), field("nocache", &ipc::BuildImageParams::nocache),
    field("cachefrom", &ipc::BuildImageParams::cachefrom), field("pull", &ipc::BuildImageParams::pull),
    field("rm", &ipc::BuildImageParams::rm), field("forcerm", &ipc::BuildImageParams::forcerm),
    field("memory", &ipc::BuildImageParams::memory), field("memswap", &ipc::BuildImageParams::memswap),
    field("cpushares", &ipc::BuildImageParams::cpushares), field("cpusetcpus", &ipc::BuildImageParams::cpusetcpus),
    field("cpuperiod", &ipc::BuildImageParams::cpuperiod), field("cpuquota", &ipc::BuildImageParams::cpuquota),
    field("buildargs", &ipc::BuildImageParams::buildargs), field("shmsize", &ipc::BuildImageParams::shmsize),
    field("squash", &ipc::BuildImageParams::squash), field("labels", &ipc::BuildImageParams::labels),
    field("networkmode", &ipc::BuildImageParams::networkmode), field("platform", &ipc::BuildImageParams::platform),
    field("target", &ipc::BuildImageParams::target), field("version", &ipc::BuildImageParams::version).defaulted());

// Compiled once, in image_build.cpp.
#define TIDEWHARF_IPC_TYPES_IMAGE_BUILD_RECORDS(X) \
  X(ipc::BuildImageParams)
TIDEWHARF_IPC_TYPES_IMAGE_BUILD_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
