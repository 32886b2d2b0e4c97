#pragma once

// Whether compose operations can run for an engine connection: the docker
// program is found and its compose plugin reports version 2 or later.

#include <string>
#include <string_view>
#include <variant>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::state {

struct ComposeAvailable {
  std::string version;
  friend bool operator==(const ComposeAvailable&, const ComposeAvailable&) = default;
};
struct ComposeCliMissing {
  friend bool operator==(const ComposeCliMissing&, const ComposeCliMissing&) = default;
};
struct ComposePluginMissing {
  friend bool operator==(const ComposePluginMissing&, const ComposePluginMissing&) = default;
};

struct ComposeToolchainStatus {
  std::variant<ComposeAvailable, ComposeCliMissing, ComposePluginMissing> value;
  friend bool operator==(const ComposeToolchainStatus&, const ComposeToolchainStatus&) = default;
};

// The status a finished "docker compose version --short" run stands for:
// "pluginMissing" for a failed run, no recognisable version, or a major
// version below 2; "available" with the version text otherwise.
ComposeToolchainStatus parse_version_triple(bool success, std::string_view output);

}  // namespace tidewharf::gui::state

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::state::ComposeAvailable> = record_def<gui::state::ComposeAvailable>(
    "ComposeAvailable", field("version", &gui::state::ComposeAvailable::version));
template <>
inline constexpr auto record<gui::state::ComposeCliMissing> =
    record_def<gui::state::ComposeCliMissing>("ComposeCliMissing");
template <>
inline constexpr auto record<gui::state::ComposePluginMissing> =
    record_def<gui::state::ComposePluginMissing>("ComposePluginMissing");
template <>
inline constexpr auto enumeration<gui::state::ComposeToolchainStatus> =
    internally_tagged("ComposeToolchainStatus", "kind", &gui::state::ComposeToolchainStatus::value, "available",
                      "cliMissing", "pluginMissing");

// Compiled once, in compose_toolchain.cpp.
#define TIDEWHARF_GUI_STATE_COMPOSE_TOOLCHAIN_RECORDS(X) X(gui::state::ComposeAvailable)
#define TIDEWHARF_GUI_STATE_COMPOSE_TOOLCHAIN_VARIANTS(X) X(gui::state::ComposeToolchainStatus)
TIDEWHARF_GUI_STATE_COMPOSE_TOOLCHAIN_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_GUI_STATE_COMPOSE_TOOLCHAIN_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
