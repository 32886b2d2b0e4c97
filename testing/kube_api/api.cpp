#include "testing/kube_api/api.hpp"

#include <charconv>

#include "testing/kube_api/status.hpp"
#include "testing/kube_api/table.hpp"

namespace tidewharf::testing::kube_api {
namespace {

ApiResponse json_answer(int status, const nlohmann::json& body) { return {status, "application/json", body.dump()}; }

std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 1;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) out.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

ApiError page_not_found() { return ApiError(404, "NotFound", "the server could not find the requested resource"); }

// Where a resource path points: the kind, the namespace, the name and the
// subresource, any of the last three possibly empty.
struct Target {
  const Resource* resource = nullptr;
  std::string ns;
  std::string name;
  std::string sub;
};

Target resolve(const ResourceTable& table, const std::string& group, const std::string& version,
               std::vector<std::string> rest) {
  Target t;
  bool namespace_itself = group.empty() && rest.size() >= 2 && rest[0] == "namespaces" &&
                          (rest.size() == 2 || (rest.size() == 3 && (rest[2] == "status" || rest[2] == "finalize")));
  if (!namespace_itself && rest.size() >= 3 && rest[0] == "namespaces") {
    t.ns = rest[1];
    rest.erase(rest.begin(), rest.begin() + 2);
  }
  if (rest.empty() || rest.size() > 3) throw page_not_found();
  t.resource = table.find(group, version, rest[0]);
  if (!t.resource) throw page_not_found();
  if (!t.ns.empty() && !t.resource->namespaced) throw page_not_found();
  if (rest.size() >= 2) t.name = rest[1];
  if (rest.size() == 3) t.sub = rest[2];
  return t;
}

std::uint64_t number_param(const ApiRequest& request, const std::string& name) {
  std::string text = request.param(name);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw bad_request("invalid " + name + " \"" + text + "\"");
  }
  return value;
}

bool wants_table(const ApiRequest& request) { return request.accept.find("as=Table") != std::string::npos; }

nlohmann::json parse_body(const ApiRequest& request) {
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    throw bad_request("the body of the request was in an unknown format - accepted media types include: "
                      "application/json, application/yaml");
  }
  return body;
}

// The body's apiVersion and kind, when given, must be those of the URL.
void check_body_kind(const Resource& r, const nlohmann::json& body) {
  std::string kind = body.value("kind", "");
  std::string api_version = body.value("apiVersion", "");
  if ((!kind.empty() && kind != r.kind) || (!api_version.empty() && api_version != r.group_version())) {
    throw bad_request("the API version in the data (" + api_version + ") does not match the expected API version (" +
                      r.group_version() + ")");
  }
}

}  // namespace

std::string ApiRequest::param(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? "" : it->second;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::multimap<std::string, std::string> parse_query(std::string_view query) {
  std::multimap<std::string, std::string> out;
  std::size_t start = 0;
  while (start < query.size()) {
    auto amp = query.find('&', start);
    auto pair = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!pair.empty()) {
      auto eq = pair.find('=');
      out.emplace(percent_decode(pair.substr(0, eq), true),
                  eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1), true));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

ApiResponse Api::handle(const ApiRequest& request) {
  std::lock_guard lock(mutex_);
  try {
    return serve(request);
  } catch (const ApiError& e) {
    return json_answer(e.code(), e.status());
  }
}

ApiResponse Api::serve(const ApiRequest& request) {
  const auto parts = segments(request.path);
  const bool get = request.method == "GET";
  if (request.path == "/version" && get) return json_answer(200, resources_.version_document());
  if (parts.empty()) throw page_not_found();
  std::string group, version;
  std::vector<std::string> rest;
  if (parts[0] == "api") {
    if (parts.size() == 1 && get) return json_answer(200, resources_.core_versions());
    if (parts.size() < 2) throw page_not_found();
    version = parts[1];
    rest.assign(parts.begin() + 2, parts.end());
  } else if (parts[0] == "apis") {
    if (parts.size() == 1 && get) return json_answer(200, resources_.groups());
    if (parts.size() == 2 && get) {
      auto doc = resources_.group(parts[1]);
      if (!doc) throw page_not_found();
      return json_answer(200, *doc);
    }
    if (parts.size() < 3) throw page_not_found();
    group = parts[1];
    version = parts[2];
    rest.assign(parts.begin() + 3, parts.end());
  } else {
    throw page_not_found();
  }
  if (rest.empty()) {
    auto doc = get ? resources_.resources(group, version) : std::nullopt;
    if (!doc) throw page_not_found();
    return json_answer(200, *doc);
  }
  Target t = resolve(resources_, group, version, rest);
  const Resource& r = *t.resource;
  const bool dry_run = request.param("dryRun") == "All";
  if (!t.sub.empty()) throw ApiError(404, "NotFound", "the server could not find the requested resource");
  if (t.name.empty()) {
    if (get) {
      ListOptions options;
      options.labels = parse_label_selector(request.param("labelSelector"));
      options.fields = parse_field_selector(request.param("fieldSelector"), r);
      options.limit = number_param(request, "limit");
      options.continue_token = request.param("continue");
      auto list = store_.list(r, t.ns, options);
      if (wants_table(request)) {
        auto table = render_table(r, list["items"], list["metadata"]["resourceVersion"], request.param("includeObject"));
        if (list["metadata"].contains("continue")) table["metadata"]["continue"] = list["metadata"]["continue"];
        return json_answer(200, table);
      }
      return json_answer(200, list);
    }
    if (request.method == "POST") {
      auto body = parse_body(request);
      check_body_kind(r, body);
      return json_answer(201, store_.create(r, t.ns, std::move(body), dry_run));
    }
    if (request.method == "DELETE") {
      ListOptions options;
      options.labels = parse_label_selector(request.param("labelSelector"));
      options.fields = parse_field_selector(request.param("fieldSelector"), r);
      auto list = store_.list(r, t.ns, options);
      for (const auto& item : list["items"]) {
        store_.remove(r, t.ns, item["metadata"]["name"].get<std::string>(), dry_run);
      }
      return json_answer(200, list);
    }
    throw ApiError(405, "MethodNotAllowed", "the server does not allow this method on the requested resource");
  }
  if (get) {
    auto object = store_.fetch(r, t.ns, t.name);
    if (wants_table(request)) {
      return json_answer(200, render_table(r, nlohmann::json::array({object}),
                                           object["metadata"]["resourceVersion"], request.param("includeObject")));
    }
    return json_answer(200, object);
  }
  if (request.method == "PUT") {
    auto body = parse_body(request);
    check_body_kind(r, body);
    return json_answer(200, store_.replace(r, t.ns, t.name, std::move(body), dry_run));
  }
  if (request.method == "DELETE") return json_answer(200, store_.remove(r, t.ns, t.name, dry_run));
  throw ApiError(405, "MethodNotAllowed", "the server does not allow this method on the requested resource");
}

const Resource& Api::kind_of(const nlohmann::json& object) const {
  std::string api_version = object.value("apiVersion", "");
  auto slash = api_version.find('/');
  std::string group = slash == std::string::npos ? "" : api_version.substr(0, slash);
  std::string version = slash == std::string::npos ? api_version : api_version.substr(slash + 1);
  for (const auto* r : resources_.all()) {
    if (r->group == group && r->version == version && r->kind == object.value("kind", "")) return *r;
  }
  throw bad_request("no kind \"" + object.value("kind", "") + "\" is registered for version \"" + api_version + "\"");
}

nlohmann::json Api::seed(const nlohmann::json& object) {
  std::lock_guard lock(mutex_);
  const Resource& r = kind_of(object);
  std::string ns = r.namespaced ? object.value("metadata", nlohmann::json::object()).value("namespace", "default") : "";
  nlohmann::json copy = object;
  // A seeded object keeps the status the test gives it.
  return store_.create(r, ns, std::move(copy));
}

void Api::clear() {
  std::lock_guard lock(mutex_);
  store_.clear();
}

void Api::compact() {
  std::lock_guard lock(mutex_);
  store_.compact();
}

}  // namespace tidewharf::testing::kube_api
