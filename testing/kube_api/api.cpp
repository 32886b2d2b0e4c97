/*
 * Answers Kubernetes-style API requests from a store it holds, for tests. A request goes through
 * handle, which takes the lock and turns thrown errors into answers, to serve, which answers
 * discovery or resolves the path to a target and checks the deny rules, and then to the code for a
 * collection, object or subresource. The store reports changes back to on_change, which records
 * them and offers them to open watches. Writes to custom resource definitions rebuild the table
 * that later paths are resolved against. The setup methods share this state and take the same
 * lock.
 */
#include "testing/kube_api/api.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "testing/kube_api/apply.hpp"
#include "testing/kube_api/patch.hpp"
#include "testing/kube_api/status.hpp"
#include "testing/kube_api/table.hpp"
#include "testing/kube_api/target.hpp"
#include "testing/kube_api/watch.hpp"
#include "testing/kube_api/yaml.hpp"

namespace tidewharf::testing::kube_api {
namespace {

// Starts past the leading slash and drops empty parts, so "/api//v1/" gives "api" and "v1", and
// "/" gives nothing.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 1;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    std::string part =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) out.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// Reads the parts after the group and version: "namespaces/a/pods/b/log" gives namespace a,
// resource pods, name b and subresource log. A path that fits no resource in the table, or names a
// subresource its resource does not list, is answered as page not found.
Target resolve(const ResourceTable& table, const std::string& group, const std::string& version,
               std::vector<std::string> rest) {
  Target t;
  // A namespace is also an object: "namespaces/a" and "namespaces/a/status" are about a itself,
  // while "namespaces/a/pods" is the pods collection inside it.
  bool namespace_itself =
      group.empty() && rest.size() >= 2 && rest[0] == "namespaces" &&
      (rest.size() == 2 || (rest.size() == 3 && (rest[2] == "status" || rest[2] == "finalize")));
  if (!namespace_itself && rest.size() >= 3 && rest[0] == "namespaces") {
    t.ns = rest[1];
    rest.erase(rest.begin(), rest.begin() + 2);
  }
  if (rest.empty() || rest.size() > 3) throw page_not_found();
  t.resource = table.find(group, version, rest[0]);
  if (!t.resource) throw page_not_found();
  // The reverse passes: a namespaced resource asked for without a namespace leaves t.ns empty.
  if (!t.ns.empty() && !t.resource->namespaced) throw page_not_found();
  if (rest.size() >= 2) t.name = rest[1];
  if (rest.size() == 3) {
    t.sub = rest[2];
    const auto& subs = t.resource->subresources;
    if (std::find(subs.begin(), subs.end(), t.sub) == subs.end()) throw page_not_found();
  }
  return t;
}

// Names the verb that the deny rules are checked against. For a GET, watch is tested first, so
// listing pods with watch=true is "watch" and without it "list". A DELETE with no name is
// "deletecollection", apart from the plain "delete" of one object.
std::string verb_of(const ApiRequest& request, const Target& t) {
  const std::string& m = request.method;
  if (m == "GET") return request.flag("watch") ? "watch" : t.name.empty() ? "list" : "get";
  if (m == "POST") return "create";
  if (m == "PUT") return "update";
  if (m == "PATCH") return "patch";
  if (m == "DELETE") return t.name.empty() ? "deletecollection" : "delete";
  return "";
}

ListOptions list_options(const ApiRequest& request, const Resource& r) {
  ListOptions options;
  options.labels = parse_label_selector(request.param("labelSelector"));
  options.fields = parse_field_selector(request.param("fieldSelector"), r);
  options.limit = number_param(request, "limit").value_or(0);
  options.continue_token = request.param("continue");
  return options;
}

// Lets patch_object compare two objects while ignoring when their fields were applied; otherwise a
// repeated apply that differs only in its times would count as a change. It works on its own copy,
// so the times stay in the caller's object.
nlohmann::json without_apply_times(nlohmann::json object) {
  if (object.contains("/metadata/managedFields"_json_pointer)) {
    for (auto& entry : object["/metadata/managedFields"_json_pointer]) entry.erase("time");
  }
  return object;
}

ApiError method_not_allowed() {
  return ApiError(405, "MethodNotAllowed",
                  "the server does not allow this method on the requested resource");
}

}  // namespace

// An absent parameter and an empty one look the same to the caller.
std::string ApiRequest::param(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? "" : it->second;
}

bool ApiRequest::flag(const std::string& name) const {
  std::string value = param(name);
  return value == "true" || value == "1";
}

// Decodes in a single pass, so "%2525" becomes "%25" and is not decoded again. A percent sign
// without two hex digits after it, as in "%4" or "%zz", is kept as it stands.
std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The casts matter because isxdigit is undefined for negative values, which a plain char above
    // 0x7F can be.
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

// Splits at the raw separators before decoding, so an escaped one stays inside its value:
// "labelSelector=a%3Db&watch" gives labelSelector the value "a=b" and watch an empty one. Empty
// pairs are skipped, and repeated names are all kept.
std::multimap<std::string, std::string> parse_query(std::string_view query) {
  std::multimap<std::string, std::string> out;
  std::size_t start = 0;
  while (start < query.size()) {
    auto amp = query.find('&', start);
    auto pair =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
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

// The listener captures this, so the object has to stay at the address where it was built for as
// long as its store can report changes.
Api::Api() {
  store_.set_listener(
      [this](const std::string& group, const std::string& plural, Change change,
             const nlohmann::json& object) { on_change(group, plural, change, object); });
}

// One lock spans the whole request, so the serve methods run with it held and must not call the
// public methods that take it. Code further down refuses a request by throwing ApiError, which
// becomes the answer here.
ApiResponse Api::handle(const ApiRequest& request) {
  std::lock_guard lock(mutex_);
  try {
    return serve(request);
  } catch (const ApiError& e) {
    return json_answer(e.code(), e.status());
  } catch (const nlohmann::json::exception& e) {
    // A body whose fields have the wrong types.
    return json_answer(400, status_body(400, "BadRequest", e.what()));
  }
}

// Discovery documents are answered before the deny rules are consulted; the rules apply once a
// path names a resource. A path under "/api" leaves the group empty, while
// "/apis/apps/v1/deployments" has group "apps", version "v1" and "deployments" as the rest.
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
    // Another method than GET leaves doc empty too, so it gets the same not-found answer as an
    // unknown version.
    auto doc = get ? resources_.resources(group, version) : std::nullopt;
    if (!doc) throw page_not_found();
    return json_answer(200, *doc);
  }
  Target t = resolve(resources_, group, version, rest);
  const Resource& r = *t.resource;
  // This comes before serve_resource so that a refused request changes nothing. A subresource is
  // checked as "pods/log", not as "pods".
  authorize(deny_rules_, request.who,
            {verb_of(request, t), r.group, t.sub.empty() ? r.plural : r.plural + "/" + t.sub, t.ns,
             t.name});
  ApiResponse answer = serve_resource(request, t);
  // A write here can add or remove kinds. The table is rebuilt before the lock is released, so the
  // next request already resolves against the new kinds. A write that throws never gets this far.
  if (r.group == "apiextensions.k8s.io" && r.plural == "customresourcedefinitions" &&
      request.method != "GET") {
    sync_definitions();
  }
  return answer;
}

ApiResponse Api::serve_resource(const ApiRequest& request, const Target& t) {
  // Create-only resources are answered from the same deny rules that authorize uses, and nothing
  // is stored for them.
  if (t.resource->create_only) {
    if (request.method != "POST" || !t.name.empty()) throw method_not_allowed();
    return json_answer(201, review_access(deny_rules_, request.who, parse_body(request)));
  }
  if (t.sub == "status") return serve_status(request, t);
  if (t.sub == "scale") return serve_scale(request, t);
  if (t.sub == "eviction") return serve_eviction(request, t);
  if (t.sub == "log") return serve_log(request, t);
  if (t.sub == "exec" || t.sub == "portforward") return serve_session(request, t);
  // resolve accepts whatever subresource the table lists. One with no handler above must stop
  // here, or the request would be served as if it were for the object itself.
  if (!t.sub.empty()) throw bad_request(t.sub + " is not served by this server");
  return t.name.empty() ? serve_collection(request, t) : serve_object(request, t);
}

ApiResponse Api::serve_collection(const ApiRequest& request, const Target& t) {
  const Resource& r = *t.resource;
  const bool dry_run = request.param("dryRun") == "All";
  if (request.method == "GET") {
    if (request.flag("watch")) return serve_watch(request, t);
    auto list = store_.list(r, t.ns, list_options(request, r));
    if (!wants_table(request)) return json_answer(200, list);
    auto table = render_table(r, list["items"], list["metadata"]["resourceVersion"],
                              request.param("includeObject"));
    // render_table is not given the continue token, so it is copied over here; without it a client
    // paging through tables could not ask for the next page.
    if (list["metadata"].contains("continue"))
      table["metadata"]["continue"] = list["metadata"]["continue"];
    return json_answer(200, table);
  }
  if (request.method == "POST") {
    auto body = parse_body(request);
    check_body_kind(r, body);
    // There is no live object to compare with on a create, hence the nullopt.
    body = record_update(std::nullopt, std::move(body), update_manager(request));
    return json_answer(201, store_.create(r, t.ns, std::move(body), dry_run));
  }
  if (request.method == "DELETE") {
    // The list is taken before the first removal and is also the answer, so it shows the objects
    // as they were. Each item is removed under its own namespace because t.ns is empty when the
    // request names none.
    auto list = store_.list(r, t.ns, list_options(request, r));
    for (const auto& item : list["items"]) {
      store_.remove(r, item["metadata"].value("namespace", ""),
                    item["metadata"]["name"].get<std::string>(), dry_run);
    }
    return json_answer(200, list);
  }
  throw method_not_allowed();
}

ApiResponse Api::serve_object(const ApiRequest& request, const Target& t) {
  const Resource& r = *t.resource;
  const bool dry_run = request.param("dryRun") == "All";
  if (request.method == "GET") {
    auto object = store_.fetch(r, t.ns, t.name);
    if (!wants_table(request)) return json_answer(200, object);
    return json_answer(
        200, render_table(r, nlohmann::json::array({object}), object["metadata"]["resourceVersion"],
                          request.param("includeObject")));
  }
  if (request.method == "PUT") {
    auto body = parse_body(request);
    check_body_kind(r, body);
    auto live = store_.fetch(r, t.ns, t.name);
    // The false says that this write is not aimed at the status, as on_status does in
    // patch_object. No resourceVersion is filled in here, whereas patch_object supplies the live
    // one where a patch leaves it empty.
    auto written =
        record_update(live, keep_status(r, live, std::move(body), false), update_manager(request));
    return json_answer(200, store_.replace(r, t.ns, t.name, std::move(written), dry_run));
  }
  if (request.method == "PATCH") {
    bool created = false;
    auto object = patch_object(request, t, &created);
    return json_answer(created ? 201 : 200, object);
  }
  if (request.method == "DELETE") return json_answer(200, store_.remove(r, t.ns, t.name, dry_run));
  throw method_not_allowed();
}

// Patches the object or, when t.sub is "status", its status. An apply may create a missing object;
// the other patch types need a live one. created is written only when that happens, so the caller
// sets it to false beforehand.
nlohmann::json Api::patch_object(const ApiRequest& request, const Target& t, bool* created) {
  const Resource& r = *t.resource;
  const bool dry_run = request.param("dryRun") == "All";
  const bool on_status = t.sub == "status";
  auto live = store_.get(r, t.ns, t.name);
  if (request.content_type.starts_with("application/apply-patch+yaml")) {
    std::string manager = request.param("fieldManager");
    if (manager.empty()) {
      throw bad_request("PATCH, application/apply-patch+yaml requests require fieldManager");
    }
    std::vector<nlohmann::json> docs;
    // handle has no catch for a plain runtime_error, so a YAML error has to become a bad request
    // here.
    try {
      docs = parse_yaml_documents(request.body);
    } catch (const std::runtime_error& e) {
      throw bad_request(std::string("error decoding YAML: ") + e.what());
    }
    if (docs.size() != 1) throw bad_request("error decoding YAML: expected exactly one object");
    check_body_kind(r, docs.front());
    // The defaults turn missing metadata or a missing name into an empty name, which the
    // comparison below then refuses.
    std::string named = docs.front().value("metadata", nlohmann::json::object()).value("name", "");
    if (named != t.name) {
      throw bad_request("the name of the object (" + named +
                        ") does not match the name on the URL (" + t.name + ")");
    }
    auto applied = server_side_apply(live, docs.front(), manager, request.flag("force"));
    if (!live) {
      // An apply to the status cannot bring the object itself into being.
      if (on_status) throw not_found(r.qualified(), t.name);
      *created = true;
      return store_.create(r, t.ns, std::move(applied), dry_run);
    }
    // Applying what is already there writes nothing.
    if (without_apply_times(applied) == without_apply_times(*live)) return *live;
    // The live revision replaces whatever the applied document carried, so the write is made
    // against the object just read.
    applied["metadata"]["resourceVersion"] = (*live)["metadata"]["resourceVersion"];
    return store_.replace(r, t.ns, t.name, keep_status(r, *live, applied, on_status), dry_run);
  }
  if (!live) throw not_found(r.qualified(), t.name);
  auto patched = apply_patch(*live, request.content_type, request.body);
  if (!patched.is_object())
    throw ApiError(422, "Invalid", "the patch made the object something other than an object");
  // Puts the name back, so a patch cannot rename the object.
  patched["metadata"]["name"] = t.name;
  // A version set by the patch is kept and passed on to the store. Only when the patch removed or
  // blanked it does the live one take its place.
  if (patched["metadata"].value("resourceVersion", "").empty()) {
    patched["metadata"]["resourceVersion"] = (*live)["metadata"]["resourceVersion"];
  }
  auto written =
      record_update(live, keep_status(r, *live, patched, on_status), update_manager(request));
  return store_.replace(r, t.ns, t.name, std::move(written), dry_run);
}

// Finds the resource from the object alone, for seed, which has no path to resolve. "apps/v1"
// splits into group "apps" and version "v1"; a plain "v1" has no slash and means the empty group.
const Resource& Api::kind_of(const nlohmann::json& object) const {
  std::string api_version = object.value("apiVersion", "");
  auto slash = api_version.find('/');
  std::string group = slash == std::string::npos ? "" : api_version.substr(0, slash);
  std::string version = slash == std::string::npos ? api_version : api_version.substr(slash + 1);
  for (const auto* r : resources_.all()) {
    if (r->group == group && r->version == version && r->kind == object.value("kind", ""))
      return *r;
  }
  throw bad_request("no kind \"" + object.value("kind", "") + "\" is registered for version \"" +
                    api_version + "\"");
}

// Rebuilds the custom kinds from the stored definitions instead of tracking single changes: it
// drops them all, adds one resource for each served version, then removes objects whose kind is
// gone. That removal must come last, since until the kinds are added back every custom object
// would look orphaned.
void Api::sync_definitions() {
  resources_.remove_custom();
  const Resource* crd = resources_.find("apiextensions.k8s.io", "v1", "customresourcedefinitions");
  const auto definitions = store_.list(*crd, "", {});
  for (const auto& item : definitions["items"]) {
    const auto& spec = item.value("spec", nlohmann::json::object());
    const auto& names = spec.value("names", nlohmann::json::object());
    for (const auto& v : spec.value("versions", nlohmann::json::array())) {
      // A version that does not say whether it is served counts as served.
      if (!v.value("served", true)) continue;
      Resource r{spec.value("group", ""),
                 v.value("name", ""),
                 names.value("plural", ""),
                 names.value("singular", ""),
                 names.value("kind", ""),
                 spec.value("scope", "") == "Namespaced",
                 names.value("shortNames", std::vector<std::string>{})};
      // Held in a variable because items() only refers to its object, and a temporary could be
      // gone before the loop runs.
      const auto subresources = v.value("subresources", nlohmann::json::object());
      for (const auto& [sub, settings] : subresources.items()) r.subresources.push_back(sub);
      r.custom = true;
      resources_.add(std::move(r));
    }
  }
  // The objects of a kind whose definition went go with it.
  store_.remove_kinds_if([&](const std::string& group, const std::string& plural) {
    // The version plays no part, so a definition that drops one of two served versions keeps its
    // objects.
    return !resources_.knows(group, plural);
  });
}

// Takes no lock itself, because the methods that write to the store already hold it.
void Api::on_change(const std::string& group, const std::string& plural, Change change,
                    const nlohmann::json& object) {
  const char* type = change == Change::Added      ? "ADDED"
                     : change == Change::Modified ? "MODIFIED"
                                                  : "DELETED";
  // The entry is stamped with the store's current revision, which ties the event to its place in
  // the sequence of writes.
  history_.push_back({store_.revision(), group, plural, type, object});
  // The list holds weak pointers, so it does not keep a watch alive; those that have ended are
  // swept out on each change.
  std::erase_if(watches_, [](const std::weak_ptr<Watch>& w) { return w.expired(); });
  for (const auto& weak : watches_) {
    if (auto watch = weak.lock()) watch->offer(group, plural, type, object);
  }
}

// Stores an object directly, with no deny rules and no update_manager record. A namespaced object
// that names no namespace goes into "default". An unknown kind throws to the caller, since handle
// is not involved. Seeding a definition makes its kinds available at once.
nlohmann::json Api::seed(const nlohmann::json& object) {
  std::lock_guard lock(mutex_);
  const Resource& r = kind_of(object);
  std::string ns =
      r.namespaced
          ? object.value("metadata", nlohmann::json::object()).value("namespace", "default")
          : "";
  auto stored = store_.create(r, ns, object);
  if (r.group == "apiextensions.k8s.io") sync_definitions();
  return stored;
}

// A fresh table also undoes set_metrics, prefer_version and remove_group_version and drops the
// custom kinds. The scratch directory and the list of watches are left as they are.
void Api::clear() {
  std::lock_guard lock(mutex_);
  store_.clear();
  history_.clear();
  deny_rules_.clear();
  logs_.clear();
  eviction_refusals_.clear();
  forwards_.clear();
  resources_ = ResourceTable();
}

// The store and the history are cut back under one lock, so no request sees one compacted without
// the other.
void Api::compact() {
  std::lock_guard lock(mutex_);
  store_.compact();
  history_.clear();
}

void Api::add_deny_rule(DenyRule rule) {
  std::lock_guard lock(mutex_);
  deny_rules_.push_back(std::move(rule));
}

// previous is part of the key, so a container's earlier log is kept apart from its current one.
// Repeated calls add to the same log.
void Api::append_log(const std::string& ns, const std::string& pod, const std::string& container,
                     const std::string& text, bool previous) {
  std::lock_guard lock(mutex_);
  logs_.append({ns, pod, container, previous}, text);
}

// A second call for the same pod replaces the count instead of adding to it.
void Api::refuse_evictions(const std::string& ns, const std::string& pod, int times) {
  std::lock_guard lock(mutex_);
  eviction_refusals_[{ns, pod}] = times;
}

void Api::set_metrics(bool served) {
  std::lock_guard lock(mutex_);
  resources_.set_metrics(served);
}

void Api::set_scratch(std::filesystem::path dir) {
  std::lock_guard lock(mutex_);
  scratch_ = std::move(dir);
}

// Keyed by namespace, pod and port; a later call for the same three replaces the local port.
void Api::forward_port(const std::string& ns, const std::string& pod, std::uint16_t port,
                       std::uint16_t local_port) {
  std::lock_guard lock(mutex_);
  forwards_[{ns, pod, port}] = local_port;
}

void Api::prefer_version(const std::string& group, const std::string& version) {
  std::lock_guard lock(mutex_);
  resources_.set_preferred(group, version);
}

void Api::remove_group_version(const std::string& group, const std::string& version) {
  std::lock_guard lock(mutex_);
  resources_.remove_group_version(group, version);
}

// Offers the current revision to the watches that are still alive, without adding to the history.
void Api::send_bookmarks() {
  std::lock_guard lock(mutex_);
  for (const auto& weak : watches_) {
    if (auto watch = weak.lock()) watch->bookmark(store_.revision());
  }
}

}  // namespace tidewharf::testing::kube_api
