#pragma once

// Paths and texts as the stand-in handles them outside the API itself.

#include <string>

namespace tidewharf::testing::kube_api {

// "//", "." and ".." taken out as a real server cleans a request path
// before it redirects; a trailing "/" stays.
std::string clean_path(const std::string& path);
// One word for a POSIX shell, in single quotes.
std::string shell_quote(const std::string& text);
// An API time ("2026-01-02T03:04:05Z") `seconds` from now.
std::string api_time_in(long seconds);

}  // namespace tidewharf::testing::kube_api
