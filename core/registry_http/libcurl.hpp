#pragma once

// libcurl, loaded the first time a transfer needs it rather than when the
// program starts: the library and the dozen it pulls in (for protocols
// these transfers never use) would otherwise sit in every process that
// links the core, the daemon among them, whether it sends a request or not.
// Internal to core/registry_http.

#include <curl/curl.h>

namespace tidewharf::core::registry_http::detail {

// The entry points the transfers call.
struct LibCurl {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL* handle);
  void (*easy_reset)(CURL* handle);
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

// Loaded and initialised once, then kept for the life of the process.
// Throws RegistryHttpError when the library or one of its entry points is
// missing, or its initialisation fails.
const LibCurl& libcurl();

}  // namespace tidewharf::core::registry_http::detail
