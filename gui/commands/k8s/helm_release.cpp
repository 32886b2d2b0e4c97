/*
 * Reads helm's stored releases out of a cluster and answers the list, detail, history and values
 * commands. A command takes its arguments, gets a client, and calls read_helm_release_secrets,
 * which lists Secrets and then ConfigMaps and turns their entries into HelmReleaseData. An entry
 * passes through Base64, gzip and the JSON reader, and one that fails a step is dropped without an
 * error, while a failed list request ends the command. The builders then shape the decoded
 * revisions into rows. Secrets are read first, and both the stable sort and the list's strict
 * comparison rely on that order when two revisions are equal.
 */
#include "gui/commands/k8s/helm_release.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "core/k8s/api/resource_calls.hpp"
#include "core/k8s/kube_ops.hpp"
#include "core/k8s/yaml_text.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/commands/k8s/frame.hpp"
#include "json/error.hpp"
#include "platform/base64.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

namespace asio = boost::asio;
using core::error::CommandError;

constexpr std::size_t kHelmInflateBuffer = 32 * 1024;

// Inflates one gzip stream through a 32 KiB buffer, each piece handed to
// `take`; false when the stream is damaged or cut short, or when more than
// the limit comes out.
template <class Take>
bool inflate_gzip(std::string_view packed, Take take) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer, so a bare zlib or
  // raw deflate stream is refused. An early return here needs no inflateEnd, as nothing was set
  // up.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::array<char, kHelmInflateBuffer> buffer;
  std::size_t total = 0;
  bool ok = false;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    // The output window is reset before each round, so what was produced is the buffer's size less
    // what zlib left free.
    z.avail_out = static_cast<uInt>(buffer.size());
    const int status = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = buffer.size() - z.avail_out;
    total += produced;
    // Checked before the piece is handed on, so `take` sees at most the limit in total. A stream
    // that unpacks to exactly the limit still passes.
    if (total > kHelmReleaseUnpackLimit) break;
    take(std::string_view(buffer.data(), produced));
    // zlib reports the end after it has checked the gzip trailer. Input after that point is not
    // looked at, so bytes following the first stream do no harm to the result.
    if (status == Z_STREAM_END) {
      ok = true;
      break;
    }
    // No progress with input left means a damaged stream; none left means
    // it was cut short.
    if (status != Z_OK || (produced == 0 && z.avail_in == 0)) break;
  }
  // Each way out of the loop is a break, so zlib's state is released here on success and failure
  // alike. An exception from `take` would skip this line.
  inflateEnd(&z);
  return ok;
}

// Counted first, so a payload past the limit never takes memory; then
// unpacked into a text of the size found.
std::optional<std::string> gunzip_bounded(std::string_view packed) {
  std::size_t size = 0;
  // The first pass adds up sizes and keeps no text. The second pass reads the same bytes, so it
  // yields the same size and the appends fit the reserved room.
  if (!inflate_gzip(packed, [&size](std::string_view piece) { size += piece.size(); })) return std::nullopt;
  std::string out;
  out.reserve(size);
  if (!inflate_gzip(packed, [&out](std::string_view piece) { out.append(piece); })) return std::nullopt;
  return out;
}

// A nested member: none from none, from a value that is no object, or for
// a key it lacks.
const nlohmann::json* helm_member(const nlohmann::json* value, const char* key) {
  // Passing null through lets calls be nested without checks between them: a missing chart gives
  // no metadata, which in turn gives no name. The pointer returned points into the caller's value
  // and lasts no longer than it.
  if (value == nullptr || !value->is_object()) return nullptr;
  auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

// Turns an optional field into the pointer form helm_member takes. It borrows from the release,
// which must outlive it.
const nlohmann::json* optional_ptr(const std::optional<nlohmann::json>& value) {
  return value ? &*value : nullptr;
}

std::string helm_text_or_empty(const nlohmann::json* value) { return json_value_to_text(value).value_or(""); }

// A revision without a version counts as 0, so it ranks below revision 1.
std::int32_t helm_revision(const HelmReleaseData& release) { return release.version.value_or(0); }

// Highest revision first; equal revisions keep reader order.
void sort_by_revision(std::vector<HelmReleaseData>& releases) {
  // The sort has to be stable: with the Secrets' revisions ahead of the ConfigMaps', a revision 1
  // stored in both places keeps the Secret's first, and callers that take the front get that one.
  std::stable_sort(releases.begin(), releases.end(), [](const HelmReleaseData& a, const HelmReleaseData& b) {
    return helm_revision(a) > helm_revision(b);
  });
}

// Appends the decodable "release" entries of a list's items; Secrets carry
// them under the API's own Base64.
void append_release_items(const nlohmann::json& list, bool secret, std::vector<HelmReleaseData>& out) {
  const nlohmann::json* items = helm_member(&list, "items");
  // A list without an items array adds nothing and is not an error.
  if (items == nullptr || !items->is_array()) return;
  for (const auto& item : *items) {
    const nlohmann::json* entry = helm_member(helm_member(&item, "data"), "release");
    if (entry == nullptr || !entry->is_string()) continue;
    const std::string& text = entry->get_ref<const std::string&>();
    std::optional<HelmReleaseData> release;
    if (secret) {
      // A Secret's entry has two Base64 layers. The API's is removed here and helm's own in
      // decode_helm_release_payload, while a ConfigMap's text has just the second and goes there
      // directly.
      const std::optional<std::string> bytes = platform::decode_base64(text);
      if (bytes) release = decode_helm_release_payload(*bytes);
    } else {
      release = decode_helm_release_payload(text);
    }
    // Still empty when either decoding failed, so one bad entry is passed over and the rest of the
    // list is kept.
    if (release) out.push_back(std::move(*release));
  }
}

// The client, namespace and parameters are taken by value so that the coroutine owns them while it
// is suspended. The resource type is a reference and must outlive the wait.
asio::awaitable<nlohmann::json> list_helm_storage(state::KubeClient client, const core::k8s::api::ResourceType& type,
                                                  std::optional<std::string> ns, core::k8s::ListParams params) {
  co_return co_await run_client_request(core::k8s::api::list_objects(std::move(client), type, std::move(ns),
                                                                     std::move(params)));
}

// The steps the three single-release commands share: the client, then the
// release's revisions, highest first.
asio::awaitable<std::vector<HelmReleaseData>> named_release_revisions(const CommandContext& ctx, Invocation& inv,
                                                                      std::string& name) {
  // The arguments are read before the first wait, so a call lacking one fails before a client is
  // asked for. `name` belongs to the caller, which needs it for the not-found message even when no
  // revision comes back.
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto ns = required_arg<std::string>(inv.args(), inv.name(), "namespace");
  name = required_arg<std::string>(inv.args(), inv.name(), "name");
  auto client = co_await frame_client(ctx, id);
  std::optional<std::string> scope{std::move(ns)};
  // A copy, since the caller goes on using `name` after the read.
  std::optional<std::string> release{name};
  std::vector<HelmReleaseData> revisions =
      co_await read_helm_release_secrets(std::move(client), std::move(scope), std::move(release));
  sort_by_revision(revisions);
  co_return revisions;
}

}  // namespace

std::optional<HelmReleaseData> decode_helm_release_payload(std::string_view bytes) {
  const std::optional<std::string> packed = platform::decode_base64(bytes);
  if (!packed) return std::nullopt;
  const std::optional<std::string> document = gunzip_bounded(*packed);
  if (!document) return std::nullopt;
  // Just the JSON reader's own errors become an empty result; another kind of exception, such as
  // running out of memory, goes on to the caller.
  try {
    return json::read_text<HelmReleaseData>(*document);
  } catch (const json::Error&) {
    // An unreadable revision is left out, as helm's own readers do.
    return std::nullopt;
  }
}

std::optional<std::string> json_value_to_text(const nlohmann::json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  // Strings are returned before the JSON writer is reached, as it would put quotes round them. A
  // chart version of \"1.5\" and one of 1.5 therefore give the same text.
  if (value->is_string()) return value->get<std::string>();
  // The value tree keeps object members in byte order already.
  return json::compact_text(nlohmann::ordered_json(*value));
}

std::string helm_release_values_yaml(const HelmReleaseData& release) {
  static const std::string kEmpty = "{}\n";
  const nlohmann::json config = release.config.value_or(nlohmann::json::object());
  // An absent config was replaced by an empty object above, so absent and empty share this exit.
  // Other values, an empty array among them, go to the YAML writer.
  if (config.is_object() && config.empty()) return kEmpty;
  std::string text;
  try {
    text = core::k8s::yaml_text(config);
  } catch (const std::exception&) {
    // The writer refusing the value shows as no values, which is what the
    // front-end has for a revision without any.
    return kEmpty;
  }
  // The emptiness test comes first because back() may not be called on an empty string.
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  return text;
}

// The common base of the three row shapes. Fields that are missing, or whose parent is not an
// object, become empty text, so a partly filled release still gets a row.
K8sHelmReleaseSummary build_helm_release_row(const HelmReleaseData& release) {
  const nlohmann::json* info = optional_ptr(release.info);
  const nlohmann::json* metadata = helm_member(optional_ptr(release.chart), "metadata");
  K8sHelmReleaseSummary row;
  row.name = release.name.value_or("");
  row.ns = release.ns.value_or("");
  row.revision = helm_revision(release);
  row.status = helm_text_or_empty(helm_member(info, "status"));
  row.chart_name = helm_text_or_empty(helm_member(metadata, "name"));
  row.chart_version = helm_text_or_empty(helm_member(metadata, "version"));
  // Name \"web\" and version \"1.2.3\" give \"web-1.2.3\", and without a version there is no dash.
  // A version without a name gives \"-1.0.0\".
  row.chart = row.chart_version.empty() ? row.chart_name : row.chart_name + "-" + row.chart_version;
  row.app_version = helm_text_or_empty(helm_member(metadata, "appVersion"));
  row.updated = helm_text_or_empty(helm_member(info, "last_deployed"));
  return row;
}

K8sHelmRevision build_helm_revision_row(const HelmReleaseData& release) {
  K8sHelmReleaseSummary row = build_helm_release_row(release);
  // The values are matched to the record by position, so their order must follow its fields; two
  // texts swapped would still compile. The description stays optional, so an absent one is told
  // apart from an empty one.
  return K8sHelmRevision{row.revision,
                         std::move(row.status),
                         std::move(row.chart),
                         std::move(row.app_version),
                         std::move(row.updated),
                         json_value_to_text(helm_member(optional_ptr(release.info), "description"))};
}

K8sHelmReleaseDetail build_helm_release_detail(const HelmReleaseData& release) {
  K8sHelmReleaseSummary row = build_helm_release_row(release);
  // Filled by position like the revision row. Notes keep absent and empty apart, while a missing
  // manifest becomes empty text.
  return K8sHelmReleaseDetail{std::move(row.name),
                              std::move(row.ns),
                              row.revision,
                              std::move(row.status),
                              std::move(row.chart),
                              std::move(row.chart_name),
                              std::move(row.chart_version),
                              std::move(row.app_version),
                              std::move(row.updated),
                              json_value_to_text(helm_member(optional_ptr(release.info), "notes")),
                              helm_release_values_yaml(release),
                              release.manifest.value_or("")};
}

// The name goes in as it is, so a name \"a,b\" would read as a further selector term. Callers
// check it with is_label_value first.
std::string helm_release_label_selector(const std::optional<std::string>& name) {
  return name ? "owner=helm,name=" + *name : "owner=helm";
}

bool is_label_value(std::string_view text) {
  // Empty text has to leave here, before front() and back() are used below.
  if (text.empty()) return true;
  if (text.size() > 63) return false;
  // Plain ASCII ranges, so the result does not depend on the locale and bytes of multi-byte
  // characters are refused.
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!alnum(text.front()) || !alnum(text.back())) return false;
  return std::all_of(text.begin(), text.end(), [&](char c) { return alnum(c) || c == '-' || c == '_' || c == '.'; });
}

asio::awaitable<std::vector<HelmReleaseData>> read_helm_release_secrets(state::KubeClient client,
                                                                        std::optional<std::string> ns,
                                                                        std::optional<std::string> name) {
  std::vector<HelmReleaseData> releases;
  // Such a name would add terms of its own to the selector, and no stored
  // release carries it.
  if (name && !is_label_value(*name)) co_return releases;
  const std::string labels = helm_release_label_selector(name);
  core::k8s::ListParams secret_params;
  secret_params.label_selector = labels;
  secret_params.field_selector = "type=helm.sh/release.v1";
  // The client and namespace are copied for this first request and moved into the second, so the
  // order of the two calls matters for more than the results.
  const nlohmann::json secrets = co_await list_helm_storage(client, core::k8s::kinds::secrets, ns, secret_params);
  core::k8s::ListParams map_params;
  map_params.label_selector = labels;
  const nlohmann::json maps =
      co_await list_helm_storage(std::move(client), core::k8s::kinds::config_maps, std::move(ns), map_params);
  // Both lists have arrived by now, so a failure in either leaves no partial answer. Appending the
  // Secrets first sets the order that settles equal revisions.
  append_release_items(secrets, true, releases);
  append_release_items(maps, false, releases);
  co_return releases;
}

CommandError helm_release_not_found_error(std::string_view name) {
  return CommandError(CommandError::Kind::Error, "Helm release '" + std::string(name) + "' not found");
}

namespace k8s_commands {

asio::awaitable<std::string> k8s_helm_list_releases(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  // Without a namespace the lists cover the whole cluster.
  auto ns = optional_arg<std::string>(inv.args(), inv.name(), "namespace");
  auto client = co_await frame_client(ctx, id);
  std::optional<std::string> no_name;
  const std::vector<HelmReleaseData> releases =
      co_await read_helm_release_secrets(std::move(client), std::move(ns), std::move(no_name));
  // Keyed by name, then namespace: the answer's order.
  std::map<std::pair<std::string, std::string>, K8sHelmReleaseSummary> kept;
  for (const auto& release : releases) {
    K8sHelmReleaseSummary row = build_helm_release_row(release);
    // The key holds copies of the name and namespace, so the row can be moved into the map
    // afterwards.
    auto key = std::make_pair(row.name, row.ns);
    auto it = kept.find(key);
    if (it == kept.end()) {
      kept.emplace(std::move(key), std::move(row));
    } else if (row.revision > it->second.revision) {
      // Strictly greater, so on equal revisions the row met first stays, which is the Secret's.
      // Revisions 2, 1, 3 leave 3, whatever their status.
      it->second = std::move(row);
    }
  }
  std::vector<K8sHelmReleaseSummary> rows;
  rows.reserve(kept.size());
  // Walking the map gives the rows in name and namespace order. They are moved out, so the map's
  // rows are spent after this loop.
  for (auto& [key, row] : kept) rows.push_back(std::move(row));
  co_return written_answer(rows);
}

asio::awaitable<std::string> k8s_helm_get_release(const CommandContext& ctx, Invocation& inv) {
  std::string name;
  const std::vector<HelmReleaseData> revisions = co_await named_release_revisions(ctx, inv, name);
  // Must come before front(), which needs at least one revision. The front is the highest one
  // because named_release_revisions has sorted them.
  if (revisions.empty()) throw helm_release_not_found_error(name);
  co_return written_answer(build_helm_release_detail(revisions.front()));
}

asio::awaitable<std::string> k8s_helm_get_release_history(const CommandContext& ctx, Invocation& inv) {
  std::string name;
  const std::vector<HelmReleaseData> revisions = co_await named_release_revisions(ctx, inv, name);
  std::vector<K8sHelmRevision> rows;
  rows.reserve(revisions.size());
  // No revisions gives an empty array here, not the not-found error of the detail and values
  // commands.
  for (const auto& revision : revisions) rows.push_back(build_helm_revision_row(revision));
  co_return written_answer(rows);
}

asio::awaitable<std::string> k8s_helm_get_release_values(const CommandContext& ctx, Invocation& inv) {
  std::string name;
  const std::vector<HelmReleaseData> revisions = co_await named_release_revisions(ctx, inv, name);
  if (revisions.empty()) throw helm_release_not_found_error(name);
  // The answer is the YAML as one text, with the same fallback to \"{}\\n\" as in the detail.
  co_return written_answer(helm_release_values_yaml(revisions.front()));
}

}  // namespace k8s_commands

}  // namespace tidewharf::gui::commands::k8s
