/*
 * Obtains a bearer token by running an external command and checking the JSON it prints.
 * run_exec_plugin refuses an unknown apiVersion before it starts a process, passes the request in
 * an environment variable, and hands the output of a successful run to read_exec_credential. The
 * result carries an optional end time, which expired() compares with the clock so that the client
 * knows when to run the command again.
 */
#include "core/k8s/api/exec_credential.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/k8s/api/kube_error.hpp"
#include "json/error.hpp"
#include "json/text_reader.hpp"
#include "platform/child_process.hpp"

namespace tidewharf::core::k8s::api {
namespace {

constexpr auto kPluginLimit = std::chrono::seconds(60);
// A credential this close to its end is renewed before it is used.
constexpr std::int64_t kExpiryMarginSeconds = 10;

const std::string kVersions[] = {"client.authentication.k8s.io/v1", "client.authentication.k8s.io/v1beta1"};

}  // namespace

bool ExecCredential::expired() const {
  if (!expires) return false;
  Instant now = now_utc();
  // Moving the clock forward makes the credential count as expired early: one that ends at
  // 12:00:30 is renewed from 12:00:20 on, so it does not run out while a request is under way.
  now.seconds += kExpiryMarginSeconds;
  return *expires <= now;
}

ExecCredential read_exec_credential(std::string_view output, std::string_view api_version) {
  nlohmann::json value;
  try {
    value = json::parse(output);
  } catch (const json::Error& e) {
    throw KubeError::auth(std::string("exec plugin output is not an ExecCredential: ") + e.what());
  }
  // The object test must come first, as value() throws on other JSON types. A missing kind reads
  // as null, which differs from the string, so one comparison covers missing and wrong.
  if (!value.is_object() || value.value("kind", nlohmann::json()) != "ExecCredential")
    throw KubeError::auth("exec plugin output is not an ExecCredential");
  auto version = value.find("apiVersion");
  if (version == value.end() || !version->is_string() || *version != api_version)
    throw KubeError::auth("exec plugin answered another apiVersion than " + std::string(api_version));
  auto status = value.find("status");
  if (status == value.end() || !status->is_object()) throw KubeError::auth("exec plugin credential has no status");
  auto token = status->find("token");
  // An empty token counts as none. Certificate data matters only for the choice of message: when a
  // token is there too, the token is used and the certificate ignored.
  if (token == status->end() || !token->is_string() || token->get<std::string>().empty()) {
    if (status->contains("clientCertificateData"))
      throw KubeError::auth("exec plugin client certificates are not supported");
    throw KubeError::auth("exec plugin credential has no token");
  }
  ExecCredential credential{token->get<std::string>(), std::nullopt};
  // Without a timestamp string `expires` stays empty and expired() is always false, so only a 401
  // makes the client replace the credential.
  auto expiry = status->find("expirationTimestamp");
  if (expiry != status->end() && expiry->is_string()) {
    credential.expires = try_parse_rfc3339(expiry->get<std::string>());
    if (!credential.expires) throw KubeError::auth("exec plugin credential has a bad expirationTimestamp");
  }
  return credential;
}

boost::asio::awaitable<ExecCredential> run_exec_plugin(const ExecConfig& exec) {
  bool known = false;
  for (const auto& v : kVersions) known = known || v == exec.api_version;
  if (!known) throw KubeError::auth("exec plugin apiVersion \"" + exec.api_version + "\" is not supported");
  platform::ChildCommand command{exec.command, exec.args, {}, std::nullopt};
  for (const auto& [name, value] : exec.env) command.env[name] = value;
  // Set after the configured variables, so an entry of the same name in the kubeconfig cannot
  // replace it. The value tells the plugin that it cannot prompt a user.
  command.env["KUBERNETES_EXEC_INFO"] =
      nlohmann::json{{"apiVersion", exec.api_version}, {"kind", "ExecCredential"}, {"spec", {{"interactive", false}}}}
          .dump();
  std::optional<platform::CapturedRun> run;
  try {
    run = co_await platform::run_captured_for(std::move(command), kPluginLimit);
  } catch (const std::system_error& e) {
    throw KubeError::auth("exec plugin " + exec.command + " could not be run: " + e.code().message());
  }
  if (!run) throw KubeError::auth("exec plugin " + exec.command + " did not finish in time");
  if (run->exit_code != 0)
    throw KubeError::auth("exec plugin " + exec.command + " failed with exit code " + std::to_string(run->exit_code));
  co_return read_exec_credential(run->out, exec.api_version);
}

}  // namespace tidewharf::core::k8s::api
