#pragma once

// Silence windows: recurring local wall-clock periods in which a rule does
// not fire. Saving validates them, evaluation resolves them again each time.

#include <bitset>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/alerts/alert_error.hpp"
#include "ipc_types/alerts.hpp"

namespace tidewharf::core::alerts {

// A window as minutes after local midnight and the days it opens on
// (Monday 0 .. Sunday 6); no days: every day.
struct ResolvedSilenceWindow {
  int start_minute = 0;
  int end_minute = 0;
  std::optional<std::bitset<7>> weekdays;
};

// A local moment as the silence test reads it.
struct LocalMoment {
  int weekday = 0;  // Monday 0 .. Sunday 6
  int minute = 0;   // local hour * 60 + minute
};

// The machine's local time now.
LocalMoment local_moment_now();

// Throws AlertError Validation with the window's message.
ResolvedSilenceWindow validate_silence_window(const ipc::SilenceWindow& window);
void validate_silence_windows(const std::vector<ipc::SilenceWindow>& windows);

// The weekday (Monday 0), or the message saying why the text names none.
std::variant<int, std::string> parse_silence_weekday(const ipc::SilenceDaySpec& day);

// Whether a window covers `now`; windows that no longer validate are skipped.
bool rule_is_silenced(const std::vector<ipc::SilenceWindow>& windows, LocalMoment now);

}  // namespace tidewharf::core::alerts
