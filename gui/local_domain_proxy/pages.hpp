#pragma once

// The proxy's two fixed answers. Neither names the address that was asked for.

#include <string_view>

namespace tidewharf::gui::local_domain_proxy {

inline constexpr std::string_view kNotFoundPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Local Domain not found \xC2\xB7 "
    "Tidewharf</title></head><body><main><h1>Local Domain not found</h1><p>No Local Domain is registered for this "
    "address in Tidewharf.</p></main></body></html>";

inline constexpr std::string_view kServiceUnavailablePage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Container service unavailable \xC2\xB7 "
    "Tidewharf</title></head><body><main><h1>Container service unavailable</h1><p>Tidewharf could not reach the "
    "service for this Local Domain.</p></main></body></html>";

inline constexpr std::string_view kPageContentType = "text/html; charset=utf-8";

}  // namespace tidewharf::gui::local_domain_proxy
