#include "core/notifier/secret_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "json/record_error.hpp"
#include "json/text_reader.hpp"
#include "platform/atomic_file.hpp"
#include "platform/secret_box.hpp"

namespace tidewharf::core::notifier {
namespace {

namespace fs = std::filesystem;
using Map = std::map<std::string, std::string>;

Map load_store(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!fs::exists(path, ec) && !ec) return {};
    throw SecretStoreError::io("read", path.string(), std::strerror(errno));
  }
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) throw SecretStoreError::io("read", path.string(), std::strerror(errno));
  nlohmann::json value;
  try {
    value = json::parse(text.str());
  } catch (const json::Error& e) {
    throw SecretStoreError::json("parse", path.string(), e.what());
  }
  if (!value.is_object()) throw SecretStoreError::json("parse", path.string(), "expected a map of strings");
  Map out;
  for (auto& [key, secret] : value.items()) {
    if (!secret.is_string()) throw SecretStoreError::json("parse", path.string(), "expected a string for " + key);
    out.emplace(key, secret.get<std::string>());
  }
  return out;
}

void save_store(const fs::path& path, const Map& map) {
  const fs::path folder = path.parent_path();
  try {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  } catch (const fs::filesystem_error& e) {
    throw SecretStoreError::io("create parent directory for", path.string(), e.code().message());
  }
  // nlohmann's object keeps its keys in byte order.
  nlohmann::json value = nlohmann::json::object();
  for (const auto& [id, secret] : map) value[id] = secret;
  std::string text;
  try {
    text = value.dump(2);
  } catch (const nlohmann::json::exception& e) {
    throw SecretStoreError::json("serialize", path.string(), e.what());
  }
  try {
    platform::write_file_atomic(path, text, platform::FileMode::OwnerOnly);
  } catch (const fs::filesystem_error& e) {
    throw SecretStoreError::io("write", path.string(), e.code().message());
  }
}

}  // namespace

fs::path notification_secret_store_path(const fs::path& data_dir) {
  return data_dir / "secrets" / "notification-channels.json";
}

bool secret_store_disabled() {
  const char* value = std::getenv(kSecretStoreDisableEnv);
  if (!value) return false;
  const std::string_view text(value);
  constexpr std::string_view kDisabled = "disabled";
  if (text.size() != kDisabled.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kDisabled[i]) return false;
  }
  return true;
}

NotificationSecretStore::NotificationSecretStore(fs::path data_dir, fs::path path)
    : data_dir_(std::move(data_dir)), path_(std::move(path)) {}

NotificationSecretStore::NotificationSecretStore(const fs::path& data_dir)
    : NotificationSecretStore(data_dir, notification_secret_store_path(data_dir)) {}

std::optional<std::string> NotificationSecretStore::get(const std::string& id) const {
  if (secret_store_disabled()) throw SecretStoreError::disabled();
  const Map map = load_store(path_);
  const auto found = map.find(id);
  if (found == map.end()) return std::nullopt;
  try {
    return platform::unprotect_secret(data_dir_, found->second);
  } catch (const platform::SecretBoxError& e) {
    throw SecretStoreError::io("read", path_.string(), e.what());
  }
}

void NotificationSecretStore::put(const std::string& id, const std::string& secret) const {
  if (secret_store_disabled()) throw SecretStoreError::disabled();
  Map map = load_store(path_);
  try {
    map[id] = platform::protect_secret(data_dir_, secret);
  } catch (const platform::SecretBoxError& e) {
    throw SecretStoreError::io("write", path_.string(), e.what());
  }
  save_store(path_, map);
}

void NotificationSecretStore::remove(const std::string& id) const {
  if (secret_store_disabled()) return;
  Map map = load_store(path_);
  map.erase(id);
  save_store(path_, map);
}

}  // namespace tidewharf::core::notifier
