/*
 * Reads the sampler settings from the environment and turns unusable text into a
 * SamplerConfigError. The off switch is looked at first and ends the reading; only otherwise does
 * the interval go through the strict number parser.
 */
#include "core/time_series/sampler_config.hpp"

#include <cstdint>
#include <cstdlib>

#include "platform/utf8.hpp"

namespace tidewharf::core::time_series {

// "+30" gives 30 and "007" gives 7, while "+", " 5", "-5" and "5s" are refused.
std::chrono::seconds parse_positive_seconds(const std::string& name, std::string_view value) {
  std::string_view digits = value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t n = 0;
  bool ok = !digits.empty();
  for (const char c : digits) {
    // The checked arithmetic stops at the first digit that no longer fits, so n never wraps round
    // to a small, acceptable number.
    if (c < '0' || c > '9' || __builtin_mul_overflow(n, std::uint64_t{10}, &n) ||
        __builtin_add_overflow(n, static_cast<std::uint64_t>(c - '0'), &n)) {
      ok = false;
      break;
    }
  }
  // Past what a duration in seconds holds is as unusable as past 64 bits.
  if (!ok || n == 0 || n > static_cast<std::uint64_t>(std::chrono::seconds::max().count())) {
    throw SamplerConfigError::invalid_value(name, std::string(value));
  }
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(n));
}

SamplerConfig sampler_config_from_env() {
  SamplerConfig config;
  if (const char* disable = std::getenv(kDisableSamplingEnv)) {
    if (!platform::valid_utf8(disable)) throw SamplerConfigError::not_unicode(kDisableSamplingEnv);
    if (std::string_view(disable) == "1") {
      config.disabled = true;
      return config;
    }
  }
  // An unset variable leaves the default interval.
  if (const char* interval = std::getenv(kSampleIntervalEnv)) {
    if (!platform::valid_utf8(interval)) throw SamplerConfigError::not_unicode(kSampleIntervalEnv);
    config.interval = parse_positive_seconds(kSampleIntervalEnv, interval);
  }
  return config;
}

}  // namespace tidewharf::core::time_series
