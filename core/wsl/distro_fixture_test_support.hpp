#pragma once

// A runtime over the test distro (real containerd, dockerd, socat and nc in
// a namespace of their own) through the scripted wsl tool's distro mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "core/wsl/commands.hpp"
#include "core/wsl/runtime.hpp"
#include "testing/paths.hpp"
#include "testing/scripted_wsl_tools.hpp"
#include "testing/test_distro.hpp"

namespace tidewharf::core::wsl::test {

class WslDistroFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    distro_ = ::tidewharf::testing::TestDistro::start(&why);
    if (!distro_) GTEST_SKIP() << why;
    distro_->serve_through(tools_);
    WslTimings timings;
    timings.socket_pause = std::chrono::milliseconds(100);
    timings.socat_pause = std::chrono::milliseconds(100);
    timings.reach_pause = std::chrono::milliseconds(100);
    runtime_.emplace(WslRuntimeConfig{data_.path(), "", timings},
                     std::make_shared<SystemWslCommandRunner>(tools_.dir()));
  }
  int launches() const { return calls_containing("-- sh -c containerd"); }
  int calls_containing(const std::string& part) const {
    const auto calls = tools_.calls();
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    }));
  }
  // A file inside the distro's private mounts, as the host sees it; none when absent.
  std::optional<std::string> distro_file(const std::string& path) const {
    std::ifstream in("/proc/" + std::to_string(distro_->init_pid()) + "/root" + path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  ::tidewharf::testing::ScriptedWslTools tools_;
  ::tidewharf::testing::TempDir data_;
  std::unique_ptr<::tidewharf::testing::TestDistro> distro_;
  std::optional<WslRuntime> runtime_;
};

}  // namespace tidewharf::core::wsl::test
