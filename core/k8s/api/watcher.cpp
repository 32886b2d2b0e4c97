#include "core/k8s/api/watcher.hpp"

#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/resource_calls.hpp"

namespace tidewharf::core::k8s::api {
namespace asio = boost::asio;

namespace {

constexpr unsigned kGone = 410;

std::string version_of(const nlohmann::json& object) {
  const auto meta = object.find("metadata");
  if (meta == object.end() || !meta->is_object()) return {};
  const auto version = meta->find("resourceVersion");
  return version != meta->end() && version->is_string() ? version->get<std::string>() : std::string();
}

}  // namespace

Watcher::Watcher(KubeClient client, ResourceType type, std::optional<std::string> ns, WatchSettings settings)
    : client_(std::move(client)), type_(std::move(type)), ns_(std::move(ns)), settings_(std::move(settings)) {}

void Watcher::restart_list() {
  lines_.reset();
  listing_ = true;
  continue_token_.reset();
}

asio::awaitable<void> Watcher::read_page() {
  ListParams params = settings_.selection;
  params.limit = settings_.page_size;
  params.resource_version.reset();
  nlohmann::json page;
  bool expired = false;
  try {
    page = co_await list_objects(client_, type_, ns_, std::move(params), continue_token_);
  } catch (const KubeError& e) {
    // A page token the server has dropped: the list starts over.
    if (e.http_code() != kGone || !continue_token_) throw;
    expired = true;
  }
  if (expired) {
    restart_list();
    co_return;
  }
  if (!page.is_object()) throw KubeError::decode("the list is not an object");
  const auto items = page.find("items");
  if (items != page.end() && items->is_array()) {
    for (auto& item : *items) ready_.push_back(std::move(item));
  }
  const nlohmann::json meta = page.value("metadata", nlohmann::json::object());
  std::string token;
  if (meta.is_object()) {
    const auto next_page = meta.find("continue");
    if (next_page != meta.end() && !next_page->is_null()) {
      // A page token of another type would end the list early, in silence.
      if (!next_page->is_string()) throw KubeError::decode("the list's continue token is not a string");
      token = next_page->get<std::string>();
    }
  }
  if (meta.is_object() && meta.contains("resourceVersion") && meta["resourceVersion"].is_string())
    version_ = meta["resourceVersion"].get<std::string>();
  if (token.empty()) {
    listing_ = false;
    continue_token_.reset();
  } else {
    continue_token_ = token;
  }
}

asio::awaitable<void> Watcher::open_watch() {
  QueryParams query;
  query.emplace_back("watch", "1");
  if (settings_.selection.label_selector) query.emplace_back("labelSelector", *settings_.selection.label_selector);
  if (settings_.selection.field_selector) query.emplace_back("fieldSelector", *settings_.selection.field_selector);
  query.emplace_back("resourceVersion", version_);
  query.emplace_back("allowWatchBookmarks", "true");
  query.emplace_back("timeoutSeconds", std::to_string(settings_.timeout_seconds));
  std::string target = resource_path(type_, ns_) + query_string(query);
  KubeRequest request = KubeRequest{"GET", std::move(target)};
  bool gone = false;
  try {
    lines_.emplace(co_await client_.stream(std::move(request)));
  } catch (const KubeError& e) {
    if (e.http_code() != kGone) throw;
    gone = true;
  }
  if (gone) restart_list();
}

std::optional<nlohmann::json> Watcher::take_event(const std::string& line) {
  nlohmann::json event = decode_json(line);
  if (!event.is_object() || !event.contains("type") || !event["type"].is_string() || !event.contains("object"))
    throw KubeError::decode("a watch line is not a watch event");
  const std::string type = event["type"].get<std::string>();
  nlohmann::json& object = event["object"];
  if (type == "ERROR") {
    ApiStatus status = api_status_fields(object);
    if (status.code == kGone) {
      restart_list();
      return std::nullopt;
    }
    const unsigned code = status.code;
    throw KubeError::api(code, std::move(status));
  }
  const std::string version = version_of(object);
  if (!version.empty()) version_ = version;
  if (type == "ADDED" || type == "MODIFIED") return std::move(object);
  if (type == "DELETED" || type == "BOOKMARK") return std::nullopt;
  throw KubeError::decode("unknown watch event type " + type);
}

asio::awaitable<nlohmann::json> Watcher::next() {
  for (;;) {
    if (!ready_.empty()) {
      nlohmann::json object = std::move(ready_.front());
      ready_.pop_front();
      co_return object;
    }
    if (listing_) {
      co_await read_page();
      continue;
    }
    if (!lines_) {
      co_await open_watch();
      continue;
    }
    std::optional<std::string> line = co_await lines_->next();
    if (!line) {
      // The server ended this watch (its time was up): the next one goes
      // on from the last version.
      lines_.reset();
      continue;
    }
    if (line->empty()) continue;
    if (auto object = take_event(*line)) co_return std::move(*object);
  }
}

}  // namespace tidewharf::core::k8s::api
