#pragma once

// The sampler's settings, read once from the environment at start-up.

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tidewharf::core::time_series {

inline constexpr const char* kDisableSamplingEnv = "TIDEWHARF_DAEMON_DISABLE_SAMPLING";
inline constexpr const char* kSampleIntervalEnv = "TIDEWHARF_DAEMON_SAMPLE_INTERVAL_SECONDS";

struct SamplerConfig {
  bool disabled = false;
  std::chrono::seconds interval{5};
  // Each of a host's three steps (resolve, collect, insert); fixed.
  std::chrono::nanoseconds step_timeout = std::chrono::seconds(5);
};

class SamplerConfigError : public std::runtime_error {
 public:
  enum class Kind { NotUnicode, InvalidValue };
  static SamplerConfigError not_unicode(const std::string& name) {
    return {Kind::NotUnicode, name + " must be valid unicode"};
  }
  static SamplerConfigError invalid_value(const std::string& name, const std::string& value) {
    return {Kind::InvalidValue,
            "invalid " + name + " value '" + value + "', expected a positive integer number of seconds"};
  }
  Kind kind() const { return kind_; }

 private:
  SamplerConfigError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind_;
};

// An optional "+" and decimal digits only, above 0 and within 64 bits.
// Throws SamplerConfigError InvalidValue with the text as read.
std::chrono::seconds parse_positive_seconds(const std::string& name, std::string_view value);

// Exactly "1" in TIDEWHARF_DAEMON_DISABLE_SAMPLING switches sampling off
// (the interval is then not read). Throws SamplerConfigError.
SamplerConfig sampler_config_from_env();

}  // namespace tidewharf::core::time_series
