#pragma once

// The pieces of a libcurl transfer that every request form of this module
// shares: the handle, the header list, the error check and the trust store.
// Internal to core/registry_http.

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/registry_http/registry_http.hpp"

namespace tidewharf::core::registry_http::detail {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const;
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const;
};

bool same_header_name(std::string_view a, std::string_view b);
// Without the surrounding blanks and the line end.
std::string_view trim_blanks(std::string_view text);
// Throws RegistryHttpError with libcurl's text (kPeerRefused for a
// callback's abort).
void registry_http_check(CURLcode code, const char* detail);
std::unique_ptr<CURL, CurlEasyDeleter> new_curl_easy();
std::unique_ptr<curl_slist, CurlListDeleter> curl_header_list(
    const std::vector<std::pair<std::string, std::string>>& fields);
// A PEM bundle in place of the system store, when one is named.
void set_trust(CURL* h, const std::string& ca_file, const char* error_text);

}  // namespace tidewharf::core::registry_http::detail
