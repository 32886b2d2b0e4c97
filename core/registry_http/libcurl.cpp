#include "core/registry_http/libcurl.hpp"

#include <dlfcn.h>

#include <string>

#include "core/registry_http/registry_http.hpp"

namespace tidewharf::core::registry_http::detail {
namespace {

// The name of libcurl's binary interface 4, which the headers describe.
constexpr const char* kLibCurlName = "libcurl.so.4";

std::string load_error() {
  const char* text = dlerror();
  return text ? std::string(text) : std::string("unknown error");
}

template <typename Function>
void resolve(void* library, const char* name, Function*& into) {
  void* found = dlsym(library, name);
  if (!found) throw RegistryHttpError(std::string("cannot use libcurl: ") + load_error());
  into = reinterpret_cast<Function*>(found);
}

LibCurl load_libcurl() {
  // Never closed: handles and their connections may live until the process ends.
  void* library = dlopen(kLibCurlName, RTLD_NOW | RTLD_LOCAL);
  if (!library) throw RegistryHttpError(std::string("cannot load libcurl: ") + load_error());
  LibCurl api{};
  resolve(library, "curl_global_init", api.global_init);
  resolve(library, "curl_easy_init", api.easy_init);
  resolve(library, "curl_easy_cleanup", api.easy_cleanup);
  resolve(library, "curl_easy_reset", api.easy_reset);
  resolve(library, "curl_easy_setopt", api.easy_setopt);
  resolve(library, "curl_easy_perform", api.easy_perform);
  resolve(library, "curl_easy_getinfo", api.easy_getinfo);
  resolve(library, "curl_easy_strerror", api.easy_strerror);
  resolve(library, "curl_slist_append", api.slist_append);
  resolve(library, "curl_slist_free_all", api.slist_free_all);
  const CURLcode init = api.global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) {
    throw RegistryHttpError(std::string("cannot initialise libcurl: ") + api.easy_strerror(init));
  }
  return api;
}

}  // namespace

const LibCurl& libcurl() {
  // A failed load is not kept: the next transfer tries again.
  static const LibCurl api = load_libcurl();
  return api;
}

}  // namespace tidewharf::core::registry_http::detail
