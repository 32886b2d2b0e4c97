/*
 * Builds a container's inspect.json by joining its own inspect record with those of its image,
 * networks and volumes. The container record is either supplied by the caller or fetched, and
 * failing to fetch it is thrown. The related records are then looked up from fields inside it, and
 * a failure there only leaves an error object and a manifest error. Redaction is applied to the
 * document being written, while the returned record stays as received.
 */
#include "core/engine/engine_error.hpp"
#include "core/engine/url.hpp"
#include "gui/services/diagnostic/bundle_error.hpp"
#include "gui/services/diagnostic/collector.hpp"
#include "gui/services/diagnostic/redactor.hpp"

namespace tidewharf::gui::services::diagnostic {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

// Replaces the array of environment entries at `env` (when it is one) by
// its redaction: non-text elements are dropped. The number replaced.
std::uint32_t redact_env_array(nlohmann::json* env) {
  // Accepts null so that the result of member_at can be passed straight in. A missing or non-array
  // environment counts as 0.
  if (env == nullptr || !env->is_array()) return 0;
  std::vector<std::string> entries;
  for (const auto& e : *env) {
    if (e.is_string()) entries.push_back(e.get<std::string>());
  }
  RedactedEnv redacted = redact_env(entries);
  *env = redacted.entries;
  return redacted.count;
}

// Follows the keys one object at a time and returns null at the first one missing. The pointer
// refers into doc, so changes made through it alter doc itself.
nlohmann::json* member_at(nlohmann::json& doc, std::initializer_list<const char*> keys) {
  nlohmann::json* at = &doc;
  for (const char* key : keys) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

const std::string* text_at(const nlohmann::json& doc, std::initializer_list<const char*> keys) {
  const nlohmann::json* at = &doc;
  for (const char* key : keys) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  // Text only: a number or null at the end of the path is treated like a missing key.
  return at->is_string() ? at->get_ptr<const std::string*>() : nullptr;
}

// One related object's inspect: its record, or the error object with the
// failure recorded.
asio::awaitable<nlohmann::json> inspect_related(core::engine::EngineClient& client, std::string target,
                                                std::string file, std::string reason_prefix,
                                                std::vector<ManifestError>& errors) {
  // Only engine errors are turned into a record, and any other exception passes through to the
  // caller. The manifest gets the prefixed text, such as "inspect_image: ..." while the document
  // gets the bare message.
  std::optional<std::string> failure;
  nlohmann::json record;
  try {
    record = co_await client.get_json(std::move(target));
  } catch (const core::engine::EngineError& e) {
    failure = e.what();
  }
  if (!failure) co_return record;
  errors.push_back(manifest_error(std::move(file), reason_prefix + *failure));
  co_return nlohmann::json{{"error", *failure}};
}

}  // namespace

asio::awaitable<InspectCollection> collect_container_inspect(core::engine::EngineClient client,
                                                             std::string container_id, fs::path folder,
                                                             std::optional<nlohmann::json> known_inspect,
                                                             bool redact) {
  InspectCollection out;
  // A supplied record saves the request, and in that case TargetNotFound cannot arise here.
  if (known_inspect) {
    out.inspect = std::move(*known_inspect);
  } else {
    std::optional<core::engine::EngineError> failure;
    try {
      std::string target = core::engine::Target("/containers").segment(container_id).literal("/json").str();
      out.inspect = co_await client.get_json(std::move(target));
    } catch (const core::engine::EngineError& e) {
      failure = e;
    }
    // A 404 answer is kept apart because collect_container reacts to it by skipping the log
    // request. Other engine failures become the Engine kind.
    if (failure && failure->kind() == core::engine::EngineError::Kind::Api && failure->status() == 404) {
      throw BundleError::target_not_found(container_id);
    }
    if (failure) throw BundleError::engine(failure->what());
  }
  const std::string label = bundle_dir_label(folder);
  // The container record is copied into doc, so the redaction below leaves out.inspect untouched.
  // The empty defaults remain when a section has nothing to look up.
  nlohmann::json doc = {{"container", out.inspect},
                        {"image", nullptr},
                        {"networks", nlohmann::json::object()},
                        {"volumes", nlohmann::json::object()}};
  if (redact) out.redacted_env_key_count = redact_env_array(member_at(doc, {"container", "Config", "Env"}));

  // The configured reference is preferred, and the image id is used only when that text is absent.
  // With neither, image stays null and no request is made.
  if (const std::string* ref = text_at(out.inspect, {"Config", "Image"})) {
    out.image_ref = *ref;
  } else if (const std::string* id = text_at(out.inspect, {"Image"})) {
    out.image_ref = *id;
  }
  if (out.image_ref) {
    std::string target = core::engine::Target("/images").segment(*out.image_ref).literal("/json").str();
    nlohmann::json image = co_await inspect_related(client, std::move(target), label + "/inspect.json:image",
                                                    "inspect_image: ", out.errors);
    // An image's environment holds the secrets its build set (ENV) just as
    // the container's does.
    if (redact && !image.contains("error")) {
      // Adds to the container's count: 2 replaced there and 3 here give 5.
      out.redacted_env_key_count = add_clamped(out.redacted_env_key_count,
                                               redact_env_array(member_at(image, {"Config", "Env"})));
      // A second place where an image record can carry an environment. It adds 0 when absent.
      out.redacted_env_key_count = add_clamped(out.redacted_env_key_count,
                                               redact_env_array(member_at(image, {"ContainerConfig", "Env"})));
    }
    doc["image"] = std::move(image);
  }

  // The pointer stays valid across the awaits below because out.inspect is not modified while the
  // loop runs.
  const nlohmann::json* networks = member_at(out.inspect, {"NetworkSettings", "Networks"});
  if (networks && networks->is_object()) {
    nlohmann::json table = nlohmann::json::object();
    for (const auto& [name, unused] : networks->items()) {
      std::string target = core::engine::Target("/networks").segment(name).str();
      nlohmann::json record = co_await inspect_related(client, std::move(target),
                                                       label + "/inspect.json:networks." + name, "inspect_network: ",
                                                       out.errors);
      // Stored under the network's name even when the lookup failed, so the table still shows
      // every attached network.
      table[name] = std::move(record);
    }
    doc["networks"] = std::move(table);
  }

  const nlohmann::json* mounts = member_at(out.inspect, {"Mounts"});
  if (mounts && mounts->is_array()) {
    nlohmann::json table = nlohmann::json::object();
    for (const auto& mount : *mounts) {
      const std::string* type = text_at(mount, {"Type"});
      // A mount entry without a type cannot be classed as a volume or a path, so it is left out.
      if (!type) continue;
      if (*type == "volume") {
        const std::string* name = text_at(mount, {"Name"});
        // A volume is looked up and keyed by name, so one without a name is skipped.
        if (!name) continue;
        std::string target = core::engine::Target("/volumes").segment(*name).str();
        nlohmann::json record = co_await inspect_related(client, std::move(target),
                                                         label + "/inspect.json:volumes." + *name,
                                                         "inspect_volume: ", out.errors);
        // A volume mounted at two places is requested twice but ends up as one entry, the later
        // record replacing the earlier.
        table[*name] = std::move(record);
      } else if (const std::string* source = text_at(mount, {"Source"})) {
        // Other mounts have no record to fetch, so only the source is listed: a bind of /srv/data
        // appears as "/srv/data": null.
        table[*source] = nullptr;
      }
    }
    doc["volumes"] = std::move(table);
  }

  // Written last, once all lookups are done. An error thrown here reaches collect_container, which
  // then tries to write an error document to the same path.
  co_await write_json_file(folder / "inspect.json", std::move(doc));
  co_return out;
}

}  // namespace tidewharf::gui::services::diagnostic
