/*
 * Keeps JSON key-value stores in memory for the front-end and writes them back to files in the
 * data folder. A load turns the given name into a checked path, builds a Store, adds it to the
 * shared resources and records its rid by path; later commands find the store by that rid. Two
 * locks are in play: the registry's covers lookup and creation, and each store's own covers its
 * entries. Changes pass through `changed`, which writes the whole file unless auto-save is off.
 */
#include "gui/plugins/store.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/plugins/io_errors.hpp"
#include "gui/plugins/plugin_services.hpp"
#include "platform/atomic_file.hpp"

namespace tidewharf::gui::plugins {

// The "options" of load.
struct StoreOptions {
  // Must be a JSON object; store_load refuses other types.
  std::optional<nlohmann::json> defaults;
  std::optional<nlohmann::json> autoSave;  // true, false, or a delay in milliseconds
  // When true, load neither shares an open store nor reads the file, and starts from the defaults.
  std::optional<bool> createNew;
  // When true, the defaults win over the file's values for the keys they hold.
  std::optional<bool> overrideDefaults;
};

}  // namespace tidewharf::gui::plugins

namespace tidewharf::json {
// A specialization has to stand in the namespace of its template and before its first use, which
// is why the plugin namespace is closed and reopened around it. The strings are the JSON keys of
// the options.
template <>
inline constexpr auto record<gui::plugins::StoreOptions> = record_def<gui::plugins::StoreOptions>(
    "StoreOptions", field("defaults", &gui::plugins::StoreOptions::defaults),
    field("autoSave", &gui::plugins::StoreOptions::autoSave),
    field("createNew", &gui::plugins::StoreOptions::createNew),
    field("overrideDefaults", &gui::plugins::StoreOptions::overrideDefaults));
}

namespace tidewharf::gui::plugins {
namespace {

// One open store. Its methods take no lock themselves: a handler locks `mutex` first and holds it
// through the change and the save, so the file is written from a settled state. Locking inside
// `save` as well would deadlock, since std::mutex is not recursive.
class Store : public Resource {
 public:
  Store(std::filesystem::path file, ordered_json defaults, bool auto_save)
      : file_(std::move(file)), defaults_(std::move(defaults)), auto_save_(auto_save) {}

  std::mutex mutex;
  const std::filesystem::path& file() const { return file_; }
  const ordered_json& defaults() const { return defaults_; }
  // An ordered object: keys stay in the order they were first added, in listings as well as in
  // memory, and setting an existing key keeps its place.
  ordered_json entries = ordered_json::object();

  // Reads the file over the defaults (or the defaults over the file); a
  // missing file leaves the defaults.
  void load(bool override_defaults) {
    entries = defaults_;
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    // The `false` makes the parser return a discarded value instead of throwing, so broken syntax
    // and a non-object such as [1,2] end in the same error.
    ordered_json stored = ordered_json::parse(text.str(), nullptr, false);
    if (stored.is_discarded() || !stored.is_object()) {
      throw CommandError::other("failed to read store " + file_.string() + ": not a JSON object");
    }
    for (auto& [key, value] : stored.items()) {
      // With defaults {a:1, b:2} and a file {b:3, c:4}, the result is {a:1, b:3, c:4} normally and
      // {a:1, b:2, c:4} with `override_defaults`.
      if (override_defaults && defaults_.contains(key)) continue;
      entries[key] = value;
    }
  }

  void save() const {
    with_io_errors([&] {
      // A name such as "ui/settings.json" may point into a folder that does not exist before the
      // first save.
      std::filesystem::create_directories(file_.parent_path());
      platform::write_json_atomic(file_, entries);
    });
  }

  // After a change.
  void changed() const {
    if (auto_save_) save();
  }

 private:
  std::filesystem::path file_;
  ordered_json defaults_;
  bool auto_save_;
};

ResourceId rid_arg(const json& args, std::string_view command) {
  return required_arg<ResourceId>(args, command, "rid");
}

// The shared pointer keeps the store alive for the whole command even if its rid is closed
// meanwhile. Callers use the result without a null check, so an unknown rid has to end in an
// exception from `get`.
std::shared_ptr<Store> store_arg(const json& args, std::string_view command, PluginCallContext& ctx) {
  return ctx.services.resources.get<Store>(rid_arg(args, command));
}

// Returns the rid of the store for a file, sharing one that is already open. In that case the
// options of this call have no effect, since defaults and auto-save were fixed by the load that
// created the store.
boost::asio::awaitable<ordered_json> store_load(const json& args, PluginCallContext& ctx) {
  const auto name = required_arg<std::string>(args, "load", "path");
  const StoreOptions options = optional_arg<StoreOptions>(args, "load", "options").value_or(StoreOptions{});
  const std::filesystem::path file = store_file_path(name, ctx.app);
  auto& registry = ctx.services.stores;
  // Held to the end, so two loads of one file cannot both miss the entry and create separate
  // stores.
  std::lock_guard lock(registry.mutex);
  if (!options.createNew.value_or(false)) {
    if (auto it = registry.by_path.find(file); it != registry.by_path.end()) {
      // A recorded rid may belong to a store closed since. It then counts as absent, and the entry
      // is overwritten below.
      if (ctx.services.resources.try_get<Store>(it->second)) co_return it->second;
    }
  }
  ordered_json defaults = ordered_json::object();
  if (options.defaults) {
    if (!options.defaults->is_object()) throw CommandError::other("store defaults must be an object");
    // nlohmann::json sorts object keys, so defaults appear by name, not in the order the caller
    // wrote them.
    defaults = ordered_json(*options.defaults);
  }
  // A number is a delay before the write; changes are written at once here,
  // which a delay only postpones.
  const bool auto_save = !options.autoSave || !options.autoSave->is_boolean() || options.autoSave->get<bool>();
  auto store = std::make_shared<Store>(file, std::move(defaults), auto_save);
  if (options.createNew.value_or(false)) {
    store->entries = store->defaults();
  } else {
    // Runs before the store is registered: if the file is unreadable as an object, the exception
    // leaves no rid and no path entry. No other command can reach the store yet, so its mutex is
    // not needed.
    store->load(options.overrideDefaults.value_or(false));
  }
  const ResourceId rid = ctx.services.resources.add(store);
  // With `createNew` this may replace the entry of a store still open; later lookups by path then
  // find the new one.
  registry.by_path[file] = rid;
  co_return rid;
}

// Looks up only: null when the file was not loaded or its store has been closed, without opening
// anything.
boost::asio::awaitable<ordered_json> store_get_store(const json& args, PluginCallContext& ctx) {
  const std::filesystem::path file = store_file_path(required_arg<std::string>(args, "get_store", "path"), ctx.app);
  auto& registry = ctx.services.stores;
  std::lock_guard lock(registry.mutex);
  auto it = registry.by_path.find(file);
  if (it == registry.by_path.end() || !ctx.services.resources.try_get<Store>(it->second)) co_return nullptr;
  co_return it->second;
}

boost::asio::awaitable<ordered_json> store_set(const json& args, PluginCallContext& ctx) {
  auto store = store_arg(args, "set", ctx);
  const auto key = required_arg<std::string>(args, "set", "key");
  const auto value = required_arg<json>(args, "set", "value");
  // Nothing is awaited while the lock is held. A co_await added below could resume on another
  // thread, and a std::mutex must be unlocked by the thread that locked it.
  std::lock_guard lock(store->mutex);
  store->entries[key] = ordered_json(value);
  store->changed();
  co_return nullptr;
}

// Answers [value, found], so a stored null, [null,true], differs from a missing key, [null,false].
boost::asio::awaitable<ordered_json> store_get(const json& args, PluginCallContext& ctx) {
  auto store = store_arg(args, "get", ctx);
  const auto key = required_arg<std::string>(args, "get", "key");
  std::lock_guard lock(store->mutex);
  auto it = store->entries.find(key);
  if (it == store->entries.end()) co_return ordered_json::array({nullptr, false});
  co_return ordered_json::array({*it, true});
}

boost::asio::awaitable<ordered_json> store_has(const json& args, PluginCallContext& ctx) {
  auto store = store_arg(args, "has", ctx);
  const auto key = required_arg<std::string>(args, "has", "key");
  std::lock_guard lock(store->mutex);
  co_return store->entries.contains(key);
}

boost::asio::awaitable<ordered_json> store_delete(const json& args, PluginCallContext& ctx) {
  auto store = store_arg(args, "delete", ctx);
  const auto key = required_arg<std::string>(args, "delete", "key");
  std::lock_guard lock(store->mutex);
  const bool removed = store->entries.erase(key) > 0;
  // Deleting a missing key changes nothing, so the file is not rewritten.
  if (removed) store->changed();
  co_return removed;
}

// Removes the defaults' keys too; `store_reset` is the one that brings them back.
boost::asio::awaitable<ordered_json> store_clear(const json& args, PluginCallContext& ctx) {
  auto store = store_arg(args, "clear", ctx);
  std::lock_guard lock(store->mutex);
  store->entries = ordered_json::object();
  store->changed();
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> store_reset(const json& args, PluginCallContext& ctx) {
  auto store = store_arg(args, "reset", ctx);
  std::lock_guard lock(store->mutex);
  store->entries = store->defaults();
  store->changed();
  co_return nullptr;
}

// keys, values and entries: the entries in their order, each as `pick` makes it.
template <class Pick>
boost::asio::awaitable<ordered_json> store_listing(const json& args, PluginCallContext& ctx, std::string_view command,
                                                   Pick pick) {
  auto store = store_arg(args, command, ctx);
  std::lock_guard lock(store->mutex);
  ordered_json out = ordered_json::array();
  for (auto& [key, value] : store->entries.items()) out.push_back(pick(key, value));
  co_return out;
}

// Not a coroutine itself: it hands on the awaitable of `store_listing`. The command name is kept
// there as a string_view, which is sound because a literal outlives the call.
boost::asio::awaitable<ordered_json> store_keys(const json& args, PluginCallContext& ctx) {
  return store_listing(args, ctx, "keys", [](const std::string& key, const ordered_json&) { return ordered_json(key); });
}

boost::asio::awaitable<ordered_json> store_values(const json& args, PluginCallContext& ctx) {
  return store_listing(args, ctx, "values", [](const std::string&, const ordered_json& value) { return value; });
}

boost::asio::awaitable<ordered_json> store_entries(const json& args, PluginCallContext& ctx) {
  return store_listing(args, ctx, "entries", [](const std::string& key, const ordered_json& value) {
    return ordered_json::array({key, value});
  });
}

boost::asio::awaitable<ordered_json> store_length(const json& args, PluginCallContext& ctx) {
  auto store = store_arg(args, "length", ctx);
  std::lock_guard lock(store->mutex);
  co_return store->entries.size();
}

// Drops unsaved changes by reading the file over the defaults again, even if the store was loaded
// with `overrideDefaults`. With no file, the defaults remain.
boost::asio::awaitable<ordered_json> store_reload(const json& args, PluginCallContext& ctx) {
  auto store = store_arg(args, "reload", ctx);
  std::lock_guard lock(store->mutex);
  store->load(false);
  co_return nullptr;
}

// Writes whatever auto-save says; with auto-save off, this is how changes reach the disk.
boost::asio::awaitable<ordered_json> store_save(const json& args, PluginCallContext& ctx) {
  auto store = store_arg(args, "save", ctx);
  std::lock_guard lock(store->mutex);
  store->save();
  co_return nullptr;
}

constexpr PluginCommandEntry kStoreCommands[] = {
    {"clear", store_clear},   {"delete", store_delete}, {"entries", store_entries},
    {"get", store_get},       {"get_store", store_get_store}, {"has", store_has},
    {"keys", store_keys},     {"length", store_length}, {"load", store_load},
    {"reload", store_reload}, {"reset", store_reset},   {"save", store_save},
    {"set", store_set},       {"values", store_values},
};

}  // namespace

// Both load and get_store must get their path here, because the result is also the key of
// `by_path`.
std::filesystem::path store_file_path(const std::string& name, const shell::AppHandle& app) {
  const std::filesystem::path relative(name);
  if (name.empty() || relative.is_absolute()) {
    throw CommandError::other("store path must be a file name inside the data folder: " + name);
  }
  const std::filesystem::path file = app.app_data_dir() / relative;
  // Checked on the joined path: "a/../../persist.json" is relative and passes the first test, but
  // climbs out of the folder.
  if (!path_in_scope(ScopeLists{{"$APPDATA/**"}, {}}, file, app)) {
    throw CommandError::other("store path leaves the data folder: " + name);
  }
  return canonical_for_scope(file);
}

std::span<const PluginCommandEntry> store_plugin_commands() { return kStoreCommands; }

}  // namespace tidewharf::gui::plugins

