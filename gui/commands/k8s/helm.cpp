/*
 * Turns each helm command of the front-end into one argument list, runs the helm binary with it
 * once and answers JSON text. The listing commands decode helm's output into rows and write them
 * again as the front-end's rows; default values are answered as one string, and the changing
 * commands answer null. Commands on a release first look up the cluster's details in the shared
 * state, so an unknown cluster fails before helm runs. Failures at any step leave as exceptions.
 */
#include "gui/commands/k8s/helm.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/error/io_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/commands/k8s/frame.hpp"
#include "gui/commands/k8s/helm_records.hpp"
#include "gui/commands/k8s/tools.hpp"
#include "gui/state/state_services.hpp"
#include "json/error.hpp"
#include "platform/child_process.hpp"
#include "platform/unicode_space.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

namespace asio = boost::asio;
using core::error::CommandError;

// An "already exists" code with a folder as its path means that no free name was found in that
// folder: for /tmp the text is "too many temporary files exist at path /tmp". Other failures carry
// the system's message. The code itself is kept in both cases.
CommandError helm_values_file_error(const std::filesystem::filesystem_error& e) {
  const std::string text =
      e.code() == std::errc::file_exists && std::filesystem::is_directory(e.path1())
          ? std::string("too many temporary files exist")
          : e.code().message();
  return CommandError(core::error::IoError{e.code(), text + " at path " + platform::utf8_lossy(e.path1().string())});
}

// helm's whole output read as a list of rows; a text that is no such list
// is SerializeError with the reader's own text and position.
template <class Row>
std::vector<Row> read_helm_rows(const std::string& text) {
  // Filled in the handler and thrown after it, so the reader's exception is already gone when the
  // CommandError leaves.
  std::optional<CommandError> failure;
  try {
    return json::read_text<std::vector<Row>>(text);
  } catch (const json::Error& e) {
    failure = CommandError(CommandError::Kind::SerializeError, e.what());
  }
  throw std::move(*failure);
}

// The flow of install and upgrade: the cluster first (no file, no helm
// without it), then the values file, which lives until helm has exited.
asio::awaitable<std::string> change_release(const CommandContext& ctx, Invocation& inv, const char* verb) {
  // Arguments are read before the first await, so a missing one fails with no cluster looked up
  // and no file written.
  const auto& args = inv.args();
  const auto id = required_arg<std::string>(args, inv.name(), "clusterId");
  auto ns = required_arg<std::string>(args, inv.name(), "namespace");
  auto release = required_arg<std::string>(args, inv.name(), "releaseName");
  auto chart = required_arg<std::string>(args, inv.name(), "chart");
  auto version = optional_arg<std::string>(args, inv.name(), "version");
  const auto values = optional_arg<std::string>(args, inv.name(), "values");
  std::vector<std::string> cluster = co_await helm_kube_context_args(ctx.state, id);
  // Owned by this coroutine's frame: helm opens the path while it runs, so the object has to stay
  // alive across the await below. When it is none, helm gets no --values.
  std::optional<platform::TemporaryFile> file = write_helm_values_temp_file(values);
  std::vector<std::string> helm_args{verb};
  // With context dev, no kubeconfig, namespace web, version 1.2.0 and no values, installing
  // repo/app as shop runs: install --kube-context dev --namespace web --version 1.2.0 -- shop
  // repo/app.
  append_helm_release_args(helm_args, std::move(cluster), std::move(ns), std::move(version), file ? &*file : nullptr);
  std::vector<std::string> positionals{std::move(release), std::move(chart)};
  append_helm_positionals(helm_args, std::move(positionals));
  co_await run_helm_for_command(*ctx.app, std::move(helm_args));
  co_return "null";
}

// Rollback and uninstall: the verb, the cluster and namespace, then the
// release and, for a rollback, the revision in decimal.
asio::awaitable<std::string> act_on_release(const CommandContext& ctx, Invocation& inv, const char* verb,
                                            bool with_revision) {
  const auto& args = inv.args();
  const auto id = required_arg<std::string>(args, inv.name(), "clusterId");
  auto ns = required_arg<std::string>(args, inv.name(), "namespace");
  auto release = required_arg<std::string>(args, inv.name(), "releaseName");
  std::vector<std::string> after_release;
  // Read before the cluster lookup, so a missing revision fails first; an uninstall never asks for
  // one. Revision 3 becomes the text 3, and even -1 would reach helm as a positional, behind the
  // double dash.
  if (with_revision) after_release.push_back(std::to_string(required_arg<std::int32_t>(args, inv.name(), "revision")));
  std::vector<std::string> cluster = co_await helm_kube_context_args(ctx.state, id);
  std::vector<std::string> helm_args{verb};
  append_helm_release_args(helm_args, std::move(cluster), std::move(ns), std::nullopt, nullptr);
  std::vector<std::string> positionals{std::move(release)};
  for (auto& text : after_release) positionals.push_back(std::move(text));
  append_helm_positionals(helm_args, std::move(positionals));
  co_await run_helm_for_command(*ctx.app, std::move(helm_args));
  co_return "null";
}

// Shared tail of the repository commands that change something: a helm failure throws through
// here, so null is answered only after exit code 0.
asio::awaitable<std::string> helm_for_null(const CommandContext& ctx, std::vector<std::string> args) {
  co_await run_helm_for_command(*ctx.app, std::move(args));
  co_return "null";
}

}  // namespace

asio::awaitable<std::string> run_helm_command(const shell::AppHandle& app, std::vector<std::string> args) {
  const std::optional<std::filesystem::path> helm = resolve_helm_binary(app);
  if (!helm) throw CommandError(CommandError::Kind::Command, "Helm is not installed");
  platform::ChildCommand command;
  command.program = helm->string();
  command.args = std::move(args);
  std::optional<platform::CapturedRun> run;
  std::optional<CommandError> failure;
  try {
    run = co_await platform::run_captured(std::move(command));
  } catch (const std::system_error& e) {
    failure = CommandError(core::error::IoError::from(e.code()));
  }
  if (failure) throw std::move(*failure);
  // From here run holds a value, because a start that failed has just thrown. Whatever a failed
  // helm printed is not answered as a result.
  if (run->exit_code != 0) throw helm_output_error(*run);
  co_return platform::utf8_lossy(run->out);
}

asio::awaitable<void> run_helm_for_command(const shell::AppHandle& app, std::vector<std::string> args) {
  co_await run_helm_command(app, std::move(args));
}

CommandError cluster_metadata_not_found_error(std::string_view cluster_id) {
  return CommandError(CommandError::Kind::Error, "Cluster metadata not found for '" + std::string(cluster_id) + "'");
}

asio::awaitable<std::vector<std::string>> helm_kube_context_args(const state::AppState& state,
                                                                 const std::string& cluster_id) {
  std::optional<state::K8sClusterDetails> details = co_await state::k8s_cluster_details_for(state, cluster_id);
  if (!details) throw cluster_metadata_not_found_error(cluster_id);
  std::vector<std::string> args{"--kube-context", std::move(details->context)};
  // Without a stored path the flag is left out, and helm falls back to its own lookup. The result
  // thus has two or four texts.
  if (details->kubeconfig) {
    args.emplace_back("--kubeconfig");
    args.push_back(std::move(*details->kubeconfig));
  }
  co_return args;
}

std::filesystem::path helm_values_temp_dir() {
  // A variable set to the empty text counts as unset, since an empty folder would make the file's
  // path relative to the current one.
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return "/tmp";
}

std::optional<platform::TemporaryFile> write_helm_values_temp_file(const std::optional<std::string>& values) {
  // Trimming only decides whether there is anything to write; the text is stored untrimmed, as
  // leading spaces carry meaning in YAML. Two spaces and a newline give no file, while "  a: 1"
  // keeps both spaces.
  if (!values || platform::trim_unicode_space(*values).empty()) return std::nullopt;
  try {
    // Values can hold passwords, so mode 0600 limits the file to its owner.
    platform::TemporaryFile file = platform::TemporaryFile::create_short(helm_values_temp_dir(), 0600);
    // A failed write drops the file with the exception.
    file.write_all(*values);
    return file;
  } catch (const std::filesystem::filesystem_error& e) {
    throw helm_values_file_error(e);
  }
}

void append_helm_release_args(std::vector<std::string>& args, std::vector<std::string> cluster_args, std::string ns,
                              std::optional<std::string> version, const platform::TemporaryFile* values) {
  for (auto& text : cluster_args) args.push_back(std::move(text));
  // The namespace is passed even when empty, as its own argument, so the flag never takes the next
  // option as its value.
  args.emplace_back("--namespace");
  args.push_back(std::move(ns));
  if (version && !version->empty()) {
    args.emplace_back("--version");
    args.push_back(std::move(*version));
  }
  if (values != nullptr) {
    args.emplace_back("--values");
    args.push_back(platform::utf8_lossy(values->path().string()));
  }
}

// Call this last: an option appended afterwards would be read by helm as one more positional text.
void append_helm_positionals(std::vector<std::string>& args, std::vector<std::string> positionals) {
  args.emplace_back("--");
  for (auto& text : positionals) args.push_back(std::move(text));
}

// --versions asks for every version of a chart, so one chart name can fill several rows, such as
// 1.1.0 and 1.2.0 of the same chart.
std::vector<std::string> build_helm_search_args(std::string keyword) {
  std::vector<std::string> args{"search", "repo", "--versions", "-o", "json"};
  std::vector<std::string> positionals{std::move(keyword)};
  append_helm_positionals(args, std::move(positionals));
  return args;
}

namespace k8s_commands {

asio::awaitable<std::string> k8s_helm_repo_list(const CommandContext& ctx, Invocation&) {
  std::vector<std::string> args{"repo", "list", "-o", "json"};
  const std::string text = co_await run_helm_command(*ctx.app, std::move(args));
  std::vector<K8sHelmRepo> rows;
  for (auto& row : read_helm_rows<HelmRepoRow>(text)) rows.push_back({std::move(row.name), std::move(row.url)});
  co_return written_answer(rows);
}

asio::awaitable<std::string> k8s_helm_repo_add(const CommandContext& ctx, Invocation& inv) {
  auto name = required_arg<std::string>(inv.args(), inv.name(), "name");
  auto url = required_arg<std::string>(inv.args(), inv.name(), "url");
  std::vector<std::string> args{"repo", "add"};
  std::vector<std::string> positionals{std::move(name), std::move(url)};
  append_helm_positionals(args, std::move(positionals));
  co_return co_await helm_for_null(ctx, std::move(args));
}

asio::awaitable<std::string> k8s_helm_repo_remove(const CommandContext& ctx, Invocation& inv) {
  auto name = required_arg<std::string>(inv.args(), inv.name(), "name");
  std::vector<std::string> args{"repo", "remove"};
  std::vector<std::string> positionals{std::move(name)};
  append_helm_positionals(args, std::move(positionals));
  co_return co_await helm_for_null(ctx, std::move(args));
}

// No name is passed, so helm refreshes every repository it knows.
asio::awaitable<std::string> k8s_helm_repo_update(const CommandContext& ctx, Invocation&) {
  std::vector<std::string> args{"repo", "update"};
  co_return co_await helm_for_null(ctx, std::move(args));
}

asio::awaitable<std::string> k8s_helm_search(const CommandContext& ctx, Invocation& inv) {
  auto keyword = required_arg<std::string>(inv.args(), inv.name(), "keyword");
  std::vector<std::string> args = build_helm_search_args(std::move(keyword));
  const std::string text = co_await run_helm_command(*ctx.app, std::move(args));
  std::vector<K8sHelmChart> rows;
  // The rows are rebuilt as K8sHelmChart because the front-end's key is appVersion where helm
  // prints app_version.
  for (auto& row : read_helm_rows<HelmSearchChart>(text)) {
    rows.push_back({std::move(row.name), std::move(row.version), std::move(row.app_version),
                    std::move(row.description)});
  }
  co_return written_answer(rows);
}

asio::awaitable<std::string> k8s_helm_show_values(const CommandContext& ctx, Invocation& inv) {
  auto chart = required_arg<std::string>(inv.args(), inv.name(), "chart");
  auto version = optional_arg<std::string>(inv.args(), inv.name(), "version");
  std::vector<std::string> args{"show", "values"};
  if (version && !version->empty()) {
    args.emplace_back("--version");
    args.push_back(std::move(*version));
  }
  std::vector<std::string> positionals{std::move(chart)};
  append_helm_positionals(args, std::move(positionals));
  const std::string text = co_await run_helm_command(*ctx.app, std::move(args));
  // The YAML is written as one JSON string, quotes and line breaks escaped, rather than parsed.
  co_return written_answer(text);
}

asio::awaitable<std::string> k8s_helm_install_chart(const CommandContext& ctx, Invocation& inv) {
  co_return co_await change_release(ctx, inv, "install");
}

// No --install is passed, so helm exits non-zero for a release that does not exist, and that
// becomes this command's error.
asio::awaitable<std::string> k8s_helm_upgrade(const CommandContext& ctx, Invocation& inv) {
  co_return co_await change_release(ctx, inv, "upgrade");
}

asio::awaitable<std::string> k8s_helm_rollback(const CommandContext& ctx, Invocation& inv) {
  co_return co_await act_on_release(ctx, inv, "rollback", true);
}

asio::awaitable<std::string> k8s_helm_uninstall(const CommandContext& ctx, Invocation& inv) {
  co_return co_await act_on_release(ctx, inv, "uninstall", false);
}

}  // namespace k8s_commands

}  // namespace tidewharf::gui::commands::k8s
