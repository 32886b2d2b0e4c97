/*
 * Ties an in-memory API, a token table, a fault table and a request log to a TLS server, and
 * writes the kubeconfig files that lead clients to it. An API request goes from serve_api() to
 * answer_api(), which settles credentials and faults before the API handles it; a control request
 * goes from serve_control() to control(). The public calls act on the same Impl state, so a test
 * and the control port see one cluster. start() resets that state, then serves, then writes the
 * files, which need the ports; stop() ends serving before it removes them.
 */
#include "testing/kube_api/standin.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include "testing/kube_api/api.hpp"
#include "testing/kube_api/auth.hpp"
#include "testing/tls_authority.hpp"
#include "testing/kube_api/faults.hpp"
#include "testing/kube_api/kubeconfig.hpp"
#include "testing/kube_api/paths.hpp"
#include "testing/kube_api/request_log.hpp"
#include "testing/kube_api/server.hpp"
#include "testing/kube_api/status.hpp"
#include "testing/kube_api/yaml.hpp"
#include "testing/paths.hpp"

namespace tidewharf::testing::kube_api {
namespace {

const char* const kBuiltinNamespaces[] = {"default", "kube-system", "kube-public",
                                          "kube-node-lease"};

ApiResponse unauthorized() {
  return {401, "application/json", status_body(401, "Unauthorized", "Unauthorized").dump()};
}

}  // namespace

struct KubeApiStandin::Impl {
  explicit Impl(StandinOptions o)
      : options(std::move(o)), ca("standin-ca"), wrong_ca("standin-wrong-ca") {}

  void write(const std::string& name, const std::string& text, int mode = 0644) {
    auto path = options.dir / name;
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out) throw std::runtime_error("cannot write " + path.string());
    }
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
    // A rotation writes the credential files again, so a path is listed once however often it is
    // written; stop() removes what is listed.
    if (std::find(written.begin(), written.end(), path) == written.end()) written.push_back(path);
  }
  std::string file(const std::string& name) const { return (options.dir / name).string(); }

  void write_kubeconfig(const std::string& way, const std::optional<ClusterEntry>& cluster,
                        const std::optional<UserEntry>& user) {
    // They hold tokens and keys: for the owner only.
    write("kubeconfig-" + way, kubeconfig_document(cluster, user).dump(2) + "\n", 0600);
  }

  // Needs a started server, since the URL and the proxy entry carry ports the system picked in
  // Server::start().
  void write_files() {
    write("ca.crt", ca.cert_pem());
    write("wrong-ca.crt", wrong_ca.cert_pem());
    Pem client = ca.issue_client("cert-user", {"testers"});
    write("cert-user.crt", client.cert);
    write("cert-user.key", client.key, 0600);
    const std::string url = server_url();
    ClusterEntry by_file{url, file("ca.crt")};
    ClusterEntry by_data{url, std::nullopt, ca.cert_pem()};
    UserEntry token_user{admin_token};
    write_kubeconfig("token", by_file, token_user);
    write_kubeconfig("token-data", by_data, token_user);
    UserEntry cert_files{.cert_file = file("cert-user.crt"), .key_file = file("cert-user.key")};
    write_kubeconfig("cert", by_file, cert_files);
    write_kubeconfig("cert-data", by_file,
                     UserEntry{.cert_data = client.cert, .key_data = client.key});
    ClusterEntry named = by_file;
    named.tls_server_name = "standin.test";
    write_kubeconfig("tls-server-name", named, token_user);
    write_kubeconfig("insecure", ClusterEntry{.server = url, .insecure = true}, token_user);
    write_kubeconfig("wrong-ca", ClusterEntry{url, file("wrong-ca.crt")}, token_user);
    // This token is never given to auth, so a request that carries it ends in 401.
    write_kubeconfig("wrong-token", by_file, UserEntry{random_token()});
    write_kubeconfig("split-cluster", by_file, std::nullopt);
    write_kubeconfig("split-user", std::nullopt, token_user);
    write_exec_plugin();
    for (const char* version : {"v1beta1", "v1"}) {
      UserEntry exec_user;
      exec_user.exec = {{"apiVersion", std::string("client.authentication.k8s.io/") + version},
                        {"command", file("exec-plugin.sh")},
                        {"args", {version}}};
      // The v1 exec API makes interactiveMode mandatory; in v1beta1 it may be left out.
      if (std::string(version) == "v1") exec_user.exec["interactiveMode"] = "Never";
      write_kubeconfig(std::string("exec-") + version, by_file, exec_user);
    }
    ClusterEntry proxied = by_file;
    proxied.proxy_url = "http://127.0.0.1:" + std::to_string(server->proxy_port());
    write_kubeconfig("proxy", proxied, token_user);
  }

  std::string server_url() const {
    return "https://127.0.0.1:" + std::to_string(server->api_port());
  }

  ApiResponse serve_api(const HttpExchange& x) {
    // /api/v1/pods?limit=5 gives path /api/v1/pods and query limit=5; with no question mark
    // substr(0, npos) keeps the whole target as the path.
    auto question = x.target.find('?');
    // Starts with an empty user and auth none, which answer_api() overwrites once it knows the
    // caller; a redirect or a 401 is logged with these starting values.
    RequestRecord record{x.method,
                         x.target.substr(0, question),
                         question == std::string::npos ? "" : x.target.substr(question + 1),
                         x.content_type,
                         x.accept,
                         x.body,
                         "",
                         "none",
                         x.connection};
    record.impersonate_user = x.impersonate_user;
    record.impersonate_groups = x.impersonate_groups;
    ApiResponse answer = answer_api(x, record);
    record.status = answer.status;
    requests.add(std::move(record));
    return answer;
  }

  ApiResponse answer_api(const HttpExchange& x, RequestRecord& record) {
    // Like a real server, an unclean path is sent to its clean form before
    // anything else looks at it.
    std::string cleaned = clean_path(record.path);
    if (cleaned != record.path) {
      // The redirect leaves before credentials and faults are looked at, so it needs no token and
      // uses up no fault.
      ApiResponse moved{301, "text/html", ""};
      moved.headers.emplace_back("Location",
                                 cleaned + (record.query.empty() ? "" : "?" + record.query));
      return moved;
    }
    // A verified client certificate wins; the Authorization header is then not even read.
    std::optional<Identity> who = x.peer ? x.peer : auth.from_header(x.authorization);
    if (!who) return unauthorized();
    // Copied now, since who is moved into the request below.
    record.user = who->user;
    record.auth = who->method;
    ApiRequest request;
    request.method = x.method;
    // Faults and the API see the decoded path, while the record keeps it as sent. The query goes
    // to parse_query() still encoded.
    request.path = percent_decode(record.path, false);
    request.query = parse_query(record.query);
    request.content_type = x.content_type;
    request.accept = x.accept;
    request.user_agent = x.user_agent;
    request.body = x.body;
    request.who = std::move(*who);
    request.websocket = x.websocket;
    auto fault = faults.take(request.method, request.path);
    // A fault that answers alone keeps the request from the API, so nothing is stored or deleted.
    // Other faults are laid over the finished answer, when the request has already had its effect.
    if (fault && answers_alone(*fault)) return apply_fault(*fault, {});
    ApiResponse answer = api.handle(request);
    return fault ? apply_fault(*fault, std::move(answer)) : answer;
  }

  // The exec plugin prints the credential file of the version it is asked
  // for; each run adds a line to exec-plugin.runs.
  void write_exec_credentials() {
    // The token is registered before the files name it, so the plugin cannot hand out one the
    // server does not know yet. Both versions carry the same token.
    exec_token = random_token();
    auth.add_token(exec_token, Identity{"exec-user", {"execs"}, "exec"});
    for (const char* version : {"v1beta1", "v1"}) {
      nlohmann::json credential = {
          {"apiVersion", std::string("client.authentication.k8s.io/") + version},
          {"kind", "ExecCredential"},
          {"status", {{"token", exec_token}, {"expirationTimestamp", api_time_in(3600)}}}};
      write(std::string("exec-credential-") + version + ".json", credential.dump() + "\n", 0600);
    }
  }

  void write_exec_plugin() {
    std::string dir = options.dir.string();
    write("exec-plugin.runs", "", 0600);
    // The run is noted before the version check, so a refused version counts too. The quoted
    // prefix, the quoted argument and .json join into one shell word; for v1 that names
    // exec-credential-v1.json in the folder, which write_exec_credentials() wrote.
    write("exec-plugin.sh",
          "#!/bin/sh\n"
          "echo run >> " +
              shell_quote(dir + "/exec-plugin.runs") +
              "\n"
              "case \"$1\" in v1|v1beta1) ;; *) echo \"unknown version $1\" >&2; exit 1 ;; esac\n"
              "exec cat " +
              shell_quote(dir + "/exec-credential-") + "\"$1\".json\n",
          0700);
    write_exec_credentials();
  }

  int exec_plugin_runs() const {
    std::string runs = read_file(options.dir / "exec-plugin.runs");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }

  void seed_yaml(const std::string& text) {
    for (const auto& object : parse_yaml_documents(text)) api.seed(object);
  }

  // Drops the tokens, faults and records a test added. Counts kept elsewhere go on: the in-flight
  // maximum and the proxy targets live in the Server, the plugin runs in a file.
  void reset() {
    api.clear();
    auth.clear();
    auth.add_token(admin_token, Identity{"admin", {"system:masters", "system:authenticated"}});
    // Empty until start() has written the plugin files, which comes after its own reset. Later the
    // token must come back, or the credential files on disk would hold one the server has
    // forgotten.
    if (!exec_token.empty()) {
      auth.add_token(exec_token, Identity{"exec-user", {"execs"}, "exec"});
    }
    faults.clear();
    requests.clear();
    for (const char* name : kBuiltinNamespaces) {
      api.seed({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", name}}}});
    }
    for (const auto& path : options.seeds) seed_yaml(read_file(path));
  }

  // The control port. POST /seed takes YAML (or JSON) documents, the other
  // calls a JSON object; GET /objects/<group|core>/<plural>/<namespace|->/<name>
  // answers one stored object.
  ApiResponse serve_control(const HttpExchange& x) {
    try {
      return {200, "application/json", control(x).dump()};
    } catch (const ApiError& e) {
      return {e.code(), "application/json", e.status().dump()};
    } catch (const std::exception& e) {
      // Catches what the JSON calls throw: a body that does not parse, a missing field asked for
      // with at(), or a value of the wrong type all answer 400.
      return {400, "application/json", status_body(400, "BadRequest", e.what()).dump()};
    }
  }

  using ControlCall = std::function<void(const nlohmann::json&)>;
  // The table is looked up by the exact target, so a query string or trailing slash finds nothing
  // and ends in 404. Fields read with at() are required, those read with value() optional: a
  // /tokens body without groups makes a user in no group.
  std::map<std::string, ControlCall> control_calls() {
    return {
        {"/reset", [this](const nlohmann::json&) { reset(); }},
        {"/expire-continue", [this](const nlohmann::json&) { api.compact(); }},
        {"/tokens",
         [this](const nlohmann::json& b) {
           auth.add_token(b.at("token").get<std::string>(),
                          Identity{b.at("user").get<std::string>(),
                                   b.value("groups", std::vector<std::string>{})});
         }},
        {"/deny", [this](const nlohmann::json& b) { api.add_deny_rule(deny_rule_from_json(b)); }},
        {"/logs",
         [this](const nlohmann::json& b) {
           api.append_log(b.at("namespace").get<std::string>(), b.at("pod").get<std::string>(),
                          b.at("container").get<std::string>(), b.at("text").get<std::string>(),
                          b.value("previous", false));
         }},
        {"/evictions",
         [this](const nlohmann::json& b) {
           api.refuse_evictions(b.at("namespace").get<std::string>(),
                                b.at("pod").get<std::string>(), b.at("times").get<int>());
         }},
        {"/metrics",
         [this](const nlohmann::json& b) { api.set_metrics(b.at("served").get<bool>()); }},
        {"/bookmarks", [this](const nlohmann::json&) { api.send_bookmarks(); }},
        {"/faults", [this](const nlohmann::json& b) { faults.add(fault_from_json(b)); }},
        {"/forward",
         [this](const nlohmann::json& b) {
           api.forward_port(b.at("namespace").get<std::string>(), b.at("pod").get<std::string>(),
                            b.at("port").get<std::uint16_t>(),
                            b.at("localPort").get<std::uint16_t>());
         }},
        {"/discovery/prefer",
         [this](const nlohmann::json& b) {
           api.prefer_version(b.at("group").get<std::string>(), b.at("version").get<std::string>());
         }},
        {"/discovery/remove",
         [this](const nlohmann::json& b) {
           api.remove_group_version(b.at("group").get<std::string>(),
                                    b.at("version").get<std::string>());
         }},
        {"/faults/clear", [this](const nlohmann::json&) { faults.clear(); }},
        {"/requests/clear", [this](const nlohmann::json&) { requests.clear(); }},
        {"/exec-token/rotate", [this](const nlohmann::json&) { rotate_exec_token(); }},
    };
  }

  nlohmann::json control(const HttpExchange& x) {
    // Handled apart from the table because its body may be YAML, which json::parse() below would
    // reject.
    if (x.method == "POST" && x.target == "/seed") {
      seed_yaml(x.body);
      return {{"done", true}};
    }
    if (x.method == "POST") {
      auto calls = control_calls();
      auto call = calls.find(x.target);
      if (call != calls.end()) {
        // An empty body counts as an empty object, so calls without fields, such as /reset, need
        // none; a call with required fields then fails with 400.
        call->second(x.body.empty() ? nlohmann::json::object() : nlohmann::json::parse(x.body));
        return {{"done", true}};
      }
    }
    if (x.method == "GET" && x.target == "/requests") {
      nlohmann::json out = nlohmann::json::array();
      for (const auto& r : requests.records()) out.push_back(to_json(r));
      return out;
    }
    if (x.method == "GET" && x.target == "/stats") {
      return {{"highestInFlight", server->highest_in_flight()},
              {"execPluginRuns", exec_plugin_runs()},
              {"proxyTargets", server->proxy_targets()},
              {"openChannelSessions", open_channel_session_count()}};
    }
    static constexpr std::string_view kObjects = "/objects/";
    if (x.method == "GET" && x.target.starts_with(kObjects)) {
      std::vector<std::string> parts;
      std::stringstream path(x.target.substr(kObjects.size()));
      // Split first and decode after, so an encoded slash stays inside its part.
      // /objects/apps/deployments/shop/cart gives apps, deployments, shop, cart, and
      // /objects/core/namespaces/-/shop looks up shop with an empty group and namespace.
      for (std::string part; std::getline(path, part, '/');)
        parts.push_back(percent_decode(part, false));
      if (parts.size() != 4)
        throw bad_request("expected /objects/<group|core>/<plural>/<namespace|->/<name>");
      auto found = find(parts[0] == "core" ? "" : parts[0], parts[1],
                        parts[2] == "-" ? "" : parts[2], parts[3]);
      if (!found) throw not_found(parts[1], parts[3]);
      return *found;
    }
    throw ApiError(404, "NotFound", "no control call " + x.method + " " + x.target);
  }

  // The old exec token stops working; the plugin hands out a new one.
  void rotate_exec_token() {
    // Must come first, as write_exec_credentials() overwrites exec_token and the old value would
    // be lost. Clients that cached the old token get 401 until they run the plugin again.
    auth.remove_token(exec_token);
    write_exec_credentials();
  }

  std::optional<nlohmann::json> find(const std::string& group, const std::string& plural,
                                     const std::string& ns, const std::string& name) {
    // The lock spans lookup and read, and the result is built before it is released, so the
    // caller's object does not change with the store. An unknown kind and a missing object both
    // give nullopt; the API version plays no part in the match.
    std::lock_guard lock(api.mutex());
    for (const auto* r : api.resources().all()) {
      if (r->group == group && r->plural == plural) return api.store().get(*r, ns, name);
    }
    return std::nullopt;
  }

  StandinOptions options;
  CertificateAuthority ca;
  // Signs nothing; its certificate only goes into the wrong-ca files.
  CertificateAuthority wrong_ca;
  std::string admin_token = random_token();
  Api api;
  Authenticator auth;
  RequestLog requests;
  FaultTable faults;
  std::string exec_token;
  // Null while not running. Declared after the state its handlers use, so it is destroyed ahead of
  // that state.
  std::unique_ptr<Server> server;
  std::vector<std::filesystem::path> written;
};

KubeApiStandin::KubeApiStandin(StandinOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

KubeApiStandin::~KubeApiStandin() { stop(); }

void KubeApiStandin::start() {
  if (impl_->server) throw std::logic_error("the stand-in is already running");
  impl_->reset();
  impl_->api.set_scratch(impl_->options.dir / "exec-scratch");
  Pem server_pem = impl_->ca.issue_server();
  impl_->server = std::make_unique<Server>(
      TlsMaterial{server_pem.cert, server_pem.key, impl_->ca.cert_pem()},
      [this](const HttpExchange& x) { return impl_->serve_api(x); },
      [this](const HttpExchange& x) { return impl_->serve_control(x); });
  // When this or write_files() throws, server stays set, so stop() or the destructor still ends it
  // and removes the files listed so far.
  impl_->server->start();
  impl_->write_files();
}

void KubeApiStandin::stop() {
  if (!impl_->server) return;
  impl_->server->stop();
  impl_->server.reset();
  // Apart from the scratch folder only listed files go; the folder itself and anything else in it
  // stay. The objects and the request log remain readable until the next start().
  for (const auto& path : impl_->written) {
    std::error_code ignored;  // a file the test removed itself is gone already
    std::filesystem::remove(path, ignored);
  }
  impl_->written.clear();
  std::error_code ignored;  // no exec ran, so there is no scratch folder
  std::filesystem::remove_all(impl_->options.dir / "exec-scratch", ignored);
}

void KubeApiStandin::reset() { impl_->reset(); }

// The port, URL and server statistics calls go through impl_->server, so they are valid only
// between start() and stop().
std::uint16_t KubeApiStandin::port() const { return impl_->server->api_port(); }
std::uint16_t KubeApiStandin::control_port() const { return impl_->server->control_port(); }
std::string KubeApiStandin::server_url() const { return impl_->server_url(); }
std::filesystem::path KubeApiStandin::kubeconfig(const std::string& way) const {
  return impl_->options.dir / ("kubeconfig-" + way);
}
const std::string& KubeApiStandin::admin_token() const { return impl_->admin_token; }

// May be called before start(), but start() resets, so what is stored then is lost; objects that
// must outlast a reset belong in options.seeds.
nlohmann::json KubeApiStandin::seed(const nlohmann::json& object) {
  return impl_->api.seed(object);
}
void KubeApiStandin::seed_yaml(const std::string& text) { impl_->seed_yaml(text); }

std::optional<nlohmann::json> KubeApiStandin::object(const std::string& group,
                                                     const std::string& plural,
                                                     const std::string& ns,
                                                     const std::string& name) {
  return impl_->find(group, plural, ns, name);
}

void KubeApiStandin::add_token(const std::string& token, const std::string& user,
                               const std::vector<std::string>& groups) {
  impl_->auth.add_token(token, Identity{user, groups});
}

void KubeApiStandin::expire_continue_tokens() { impl_->api.compact(); }
Api& KubeApiStandin::api() { return impl_->api; }
void KubeApiStandin::add_fault(Fault fault) { impl_->faults.add(std::move(fault)); }
void KubeApiStandin::clear_faults() { impl_->faults.clear(); }
std::vector<RequestRecord> KubeApiStandin::requests() const { return impl_->requests.records(); }
void KubeApiStandin::clear_requests() { impl_->requests.clear(); }
int KubeApiStandin::highest_in_flight() const { return impl_->server->highest_in_flight(); }
std::vector<std::string> KubeApiStandin::proxy_targets() const {
  return impl_->server->proxy_targets();
}
std::uint16_t KubeApiStandin::proxy_port() const { return impl_->server->proxy_port(); }
int KubeApiStandin::exec_plugin_runs() const { return impl_->exec_plugin_runs(); }
void KubeApiStandin::rotate_exec_token() { impl_->rotate_exec_token(); }

}  // namespace tidewharf::testing::kube_api
