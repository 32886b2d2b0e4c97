/*
 * Assembles the configuration, package data and permission authority from constants into one
 * AppContext. The development address and the version pass through parsers that throw
 * ContextBuildError instead of returning partial values. The threaded entry point wraps the
 * builder in a closure, runs it on a joined pthread, and passes the result or the failure text
 * back through a job on the caller's stack. A ContextBuildError from the builder therefore reaches
 * a caller of the threaded path as ContextPanic.
 */
#include "gui/context/generate_context.hpp"

#include <pthread.h>

#include <charconv>
#include <cstring>
#include <exception>
#include <optional>

#include <curl/curl.h>

#include "gui/context/manifests.hpp"
#include "gui/context/resolved.hpp"
#include "platform/version.hpp"

namespace tidewharf::gui::context {

namespace {

constexpr std::string_view kProductName = "Tidewharf";
constexpr std::string_view kIdentifier = "app.tidewharf";
constexpr std::string_view kDevUrl = "http://localhost:1420/";
constexpr std::string_view kFrontendDist = "../dist";
constexpr std::array<std::string_view, 5> kBundleIcons = {"icons/linux/32x32.png", "icons/linux/128x128.png",
                                                          "icons/linux/128x128@2x.png", "icons/icon.icns",
                                                          "icons/icon.ico"};
constexpr std::string_view kAuthors = "Tidewharf developers";
constexpr std::string_view kDescription = "Tidewharf container and cluster desktop";
constexpr std::string_view kCrateName = "tidewharf";

constexpr std::string_view kUpdateEndpoint = "https://releases.tidewharf.app/desktop/latest.json";
// A minisign public key, Base64 of its comment line and key line.
constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjJGOTcyQUExQTAxN0RDNwpSV1RIZlFFYXFuTDVZbS9PQzF1NjFh"
    "eGRvTS8velhqN2dIYW1ZUzV3SjB3Mmc1NTNsbXdHTWR5OAo=";
constexpr std::string_view kDeepLinkScheme = "tidewharf";
constexpr std::string_view kSqlPreload = "sqlite:tidewharf.db";

std::string text(std::string_view s) { return std::string(s); }

// json::array spells out the one-element lists, while a braced list of pairs that start with a
// string becomes an object. The deep-link entry comes out as
// {"desktop":{"schemes":["tidewharf"]}}.
std::unordered_map<std::string, nlohmann::json> plugin_settings() {
  std::unordered_map<std::string, nlohmann::json> plugins;
  nlohmann::json schemes = nlohmann::json::array({text(kDeepLinkScheme)});
  nlohmann::json desktop = {{"schemes", std::move(schemes)}};
  plugins.insert_or_assign("deep-link", nlohmann::json{{"desktop", std::move(desktop)}});
  nlohmann::json preload = nlohmann::json::array({text(kSqlPreload)});
  plugins.insert_or_assign("sql", nlohmann::json{{"preload", std::move(preload)}});
  nlohmann::json endpoints = nlohmann::json::array({text(kUpdateEndpoint)});
  plugins.insert_or_assign("updater",
                           nlohmann::json{{"endpoints", std::move(endpoints)}, {"pubkey", text(kUpdaterPublicKey)}});
  return plugins;
}

// Owns the libcurl handle and frees it on every exit, exceptions included. It has to stay an
// uncopied local, because a copy would free the same handle again.
struct CurlUrlHandle {
  CURLU* url = curl_url();
  ~CurlUrlHandle() { curl_url_cleanup(url); }
  std::optional<std::string> part(CURLUPart which) const {
    char* value = nullptr;
    // CURLU_DEFAULT_PORT makes a port query answer with the scheme's own port when the address
    // names none, for example 443 for https. The text belongs to libcurl, so it is copied and then
    // released with curl_free.
    if (curl_url_get(url, which, &value, CURLU_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  }
};

std::optional<std::uint64_t> version_number(std::string_view digits) {
  // A lone "0" is a number, but "01" is refused, as semantic versions allow no leading zeros.
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // from_chars stops at the first non-digit without an error, so "1x" is caught only by comparing
  // end. A value beyond 64 bits sets ec.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

bool identifier_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.';
    if (!ok) return false;
  }
  // Dots separate identifiers that must not be empty: "rc.1" passes, while ".1", "rc." and "rc..1"
  // fail.
  return s.front() != '.' && s.back() != '.' && s.find("..") == std::string_view::npos;
}

}  // namespace

DevUrl parse_dev_url(std::string_view input) {
  CurlUrlHandle handle;
  if (handle.url == nullptr) throw ContextBuildError("cannot parse the development address: out of memory");
  const std::string owned(input);
  // With no flags libcurl neither guesses nor assumes a scheme, so text without one is refused
  // here.
  if (curl_url_set(handle.url, CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) {
    throw ContextBuildError("cannot parse the development address " + owned);
  }
  auto scheme = handle.part(CURLUPART_SCHEME);
  auto host = handle.part(CURLUPART_HOST);
  auto port = handle.part(CURLUPART_PORT);
  auto path = handle.part(CURLUPART_PATH);
  std::uint16_t port_number = 0;
  bool port_read = false;
  if (port && !port->empty()) {
    const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), port_number);
    // Both checks matter: ec reports a port that does not fit 16 bits, and end shows that the
    // whole text was digits.
    port_read = ec == std::errc() && end == port->data() + port->size();
  }
  if (!scheme || !host || !port_read || !path) {
    throw ContextBuildError("cannot parse the development address " + owned);
  }
  return DevUrl{*scheme, *host, port_number, *path};
}

SemanticVersion parse_semantic_version(std::string_view input) {
  const auto fail = [&] { return ContextBuildError("cannot parse the version " + std::string(input)); };
  SemanticVersion v;
  std::string_view rest = input;
  // The build part is cut off before the dash is looked for, since it may contain dashes itself.
  // "1.22.3-rc.1+b7" gives build "b7", then pre-release "rc.1", and leaves "1.22.3" for the loop.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!identifier_chars(v.build)) throw fail();
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    if (!identifier_chars(v.pre_release)) throw fail();
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) throw fail();
    auto n = version_number(rest.substr(0, dot));
    if (!n) throw fail();
    *parts[i] = *n;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return v;
}

AppContext generate_context(std::unique_ptr<AssetProvider> assets, IconImage window_icon) {
  AppConfiguration config;
  config.product_name = text(kProductName);
  config.version = platform::tidewharf_version();
  config.identifier = text(kIdentifier);
  config.dev_url = parse_dev_url(kDevUrl);
  config.frontend_dist = std::filesystem::path(kFrontendDist);
  for (std::string_view icon : kBundleIcons) config.bundle_icons.emplace_back(icon);
  config.plugins = plugin_settings();

  PackageInfo package{text(kProductName), parse_semantic_version(platform::tidewharf_version()), kAuthors,
                      kDescription, kCrateName};

  PermissionAuthority authority;
  add_core_manifests(authority.manifests);
  add_plugin_manifests_before_fs(authority.manifests);
  add_fs_manifest(authority.manifests);
  add_plugin_manifests_after_fs(authority.manifests);
  // A pattern that does not compile is rethrown as ContextBuildError, the type the header
  // promises, with its message kept.
  try {
    authority.resolved.allowed_commands = build_allowed_commands();
  } catch (const GlobPatternError& e) {
    throw ContextBuildError(e.what());
  }
  authority.resolved.command_scopes = build_command_scopes();
  authority.resolved.global_scopes = build_global_scopes();
  authority.resolved.flag = false;

  AppContext context;
  context.config = std::move(config);
  context.package_info = std::move(package);
  context.default_window_icon = window_icon;
  context.authority = std::move(authority);
  context.assets = std::move(assets);
  return context;
}

namespace {

// Shared by the caller and the thread without a lock: the thread writes it, and the caller reads
// it only after the join. An empty context means the build failed.
struct ContextThreadJob {
  std::function<AppContext()> build;
  std::optional<AppContext> context;
  std::string failure;
};

void* run_context_job(void* arg) {
  auto* job = static_cast<ContextThreadJob*>(arg);
  // An exception that left a pthread start routine would end the process, so a std::exception is
  // reduced to its text here.
  try {
    job->context = job->build();
  } catch (const std::exception& e) {
    job->failure = e.what();
  }
  return nullptr;
}

}  // namespace

AppContext run_on_context_thread(std::function<AppContext()> build) {
  ContextThreadJob job{std::move(build), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0) throw ContextThreadError("unable to create thread with 8MiB stack");
  // No thread is created if the stack size is refused. The attributes are destroyed on both
  // outcomes, before the throw, as a running thread no longer needs them.
  const bool started = pthread_attr_setstacksize(&attr, kContextThreadStack) == 0 &&
                       pthread_create(&thread, &attr, run_context_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) throw ContextThreadError("unable to create thread with 8MiB stack");
  pthread_setname_np(thread, "generate-ctx");
  // The thread holds a pointer to job in this stack frame, so the join must come before job is
  // read or the function returns.
  pthread_join(thread, nullptr);
  if (!job.context) throw ContextPanic("the generated context panicked during its creation: " + job.failure);
  return std::move(*job.context);
}

AppContext generate_context_on_thread(std::unique_ptr<AssetProvider> assets, IconImage window_icon) {
  // The table moves into the thread's job, as the builder takes it.
  auto shared = std::make_shared<std::unique_ptr<AssetProvider>>(std::move(assets));
  // std::function needs a copyable callable, and a captured unique_ptr would make the lambda
  // move-only, hence the shared_ptr around it. The job may run once, as a second call would pass
  // on an empty pointer.
  return run_on_context_thread([shared, window_icon] { return generate_context(std::move(*shared), window_icon); });
}

}  // namespace tidewharf::gui::context
