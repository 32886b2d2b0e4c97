/*
 * Defines the single record behind `image build` and describes its arguments to a visitor. Numbers
 * that may be left out are optionals, repeatable options are vectors, and text options that may be
 * left out mostly carry a default instead of being optional. `ImageCommands::Build` derives from
 * this record and so uses the `describe` overload here.
 */
#pragma once

// `image build`: the options are named after the engine's build query.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar {

struct ImageBuildCommand {
  std::string dockerfile_path;
  std::optional<std::string> context_path;
  // Repeated as default_value in `describe`; keep the two equal.
  std::string dockerfile = "Dockerfile";
  std::string t;
  std::optional<std::string> extrahosts;
  std::string remote;
  bool q = false;
  bool nocache = false;
  std::vector<std::string> cachefrom;
  bool pull = false;
  bool rm = false;
  bool forcerm = false;
  // Optional, so an absent limit stays distinct from an explicit 0.
  std::optional<std::uint64_t> memory;
  // Signed, unlike the other numeric options here, so a negative value can be stored.
  std::optional<std::int64_t> memswap;
  std::optional<std::uint64_t> cpushares;
  std::string cpusetcpus;
  std::optional<std::uint64_t> cpuperiod;
  std::optional<std::uint64_t> cpuquota;
  std::vector<std::string> buildargs;
  std::optional<std::uint64_t> shmsize;
  bool squash = false;
  std::vector<std::string> labels;
  std::string networkmode;
  std::string platform;
  std::string target;
  std::string version;
  bool json = false;
  bool operator==(const ImageBuildCommand&) const = default;
};
template <class V>
void describe(V& v, const ImageBuildCommand*) {
  using B = ImageBuildCommand;
  v.positional("dockerfile_path", &B::dockerfile_path);
  v.option("context_path", &B::context_path);
  v.option("dockerfile", &B::dockerfile, {.default_value = "Dockerfile"});
  // long_name replaces the field name on the command line, so this is written `--tag`. It has no
  // default_value, the same form that makes `--output` required for `container backup`.
  v.option("t", &B::t, {.long_name = "tag"});
  v.option("extrahosts", &B::extrahosts);
  // A plain string without a default would be required; the default_value is what lets this option
  // be left out. The same holds for the other string options declared this way.
  v.option("remote", &B::remote, {.default_value = ""});
  v.option("q", &B::q, {.short_name = 'q'});
  v.option("nocache", &B::nocache);
  // Like buildargs and labels, this collects one entry for each time the option is given.
  v.option("cachefrom", &B::cachefrom);
  v.option("pull", &B::pull);
  v.option("rm", &B::rm);
  v.option("forcerm", &B::forcerm);
  v.option("memory", &B::memory);
  v.option("memswap", &B::memswap);
  v.option("cpushares", &B::cpushares);
  v.option("cpusetcpus", &B::cpusetcpus, {.default_value = ""});
  v.option("cpuperiod", &B::cpuperiod);
  v.option("cpuquota", &B::cpuquota);
  v.option("buildargs", &B::buildargs);
  v.option("shmsize", &B::shmsize);
  v.option("squash", &B::squash);
  v.option("labels", &B::labels);
  v.option("networkmode", &B::networkmode, {.default_value = ""});
  v.option("platform", &B::platform, {.default_value = ""});
  v.option("target", &B::target, {.default_value = ""});
  v.option("version", &B::version, {.default_value = ""});
  v.option("json", &B::json);
}

}  // namespace tidewharf::cli::grammar
