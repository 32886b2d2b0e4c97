#include "core/image_upgrade/credentials.hpp"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/image_upgrade/error.hpp"
#include "core/image_upgrade/reference.hpp"

namespace tidewharf::core::image_upgrade {
namespace {

struct UrlOrigin {
  std::string scheme;
  std::string host;
  std::string port;
  friend bool operator==(const UrlOrigin&, const UrlOrigin&) = default;
};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Scheme, host and port of an absolute URL; the scheme's default port
// counts as none. None for a text without "scheme://host".
std::optional<UrlOrigin> url_origin(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  UrlOrigin origin{lower_ascii(url.substr(0, sep)), {}, {}};
  auto authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    origin.port = std::string(authority.substr(colon + 1));
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return std::nullopt;
  origin.host = lower_ascii(authority);
  if ((origin.scheme == "https" && origin.port == "443") || (origin.scheme == "http" && origin.port == "80")) {
    origin.port.clear();
  }
  return origin;
}

// A column's value as text. A value of another storage class (a blob, say)
// is refused rather than read as bytes: it is no address to compare nor a
// login to hand on.
std::string text_of(const SQLite::Column& column) {
  if (column.isText()) return column.getString();
  static constexpr const char* kClass[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
  const int type = column.getType();
  const char* name = type >= 1 && type <= 5 ? kClass[type] : "Unknown";
  throw std::runtime_error(std::string("Invalid column type ") + name + " for column " + column.getName());
}

ImageUpgradeError credential_lookup_error(const std::string& step, const std::exception& e) {
  return ImageUpgradeError::database(step + e.what());
}

// Prepares and binds one statement of the lookup: "prepare <what>: " and
// "query <what>: " name the step that failed.
void prepare_lookup(std::optional<SQLite::Statement>& q, SQLite::Database& db, const char* sql,
                    const std::string& what, const std::string& value) {
  try {
    q.emplace(db, sql);
  } catch (const SQLite::Exception& e) {
    throw credential_lookup_error("prepare " + what + ": ", e);
  }
  try {
    q->bind(1, value);
  } catch (const SQLite::Exception& e) {
    throw credential_lookup_error("query " + what + ": ", e);
  }
}

}  // namespace

std::optional<ipc::RegistryCredentialParams> lookup_registry_credentials(SQLite::Database& db,
                                                                          std::string_view image_ref) {
  const auto [kind, server] = registry_kind_server(image_ref);
  std::vector<std::pair<std::string, std::string>> rows;
  {
    std::optional<SQLite::Statement> q;
    prepare_lookup(q, db, "SELECT id, url FROM registries WHERE type = ?1", "registries by type",
                   std::string(registry_kind_text(kind)));
    try {
      while (q->executeStep()) rows.emplace_back(text_of(q->getColumn(0)), text_of(q->getColumn(1)));
    } catch (const std::exception& e) {
      throw credential_lookup_error("collect registries by type: ", e);
    }
  }
  const std::pair<std::string, std::string>* chosen = nullptr;
  if (kind == RegistryKind::Custom || kind == RegistryKind::AzureCr || kind == RegistryKind::AwsEcr) {
    const auto wanted = url_origin(server);
    for (const auto& row : rows) {
      if (wanted && url_origin(row.second) == wanted) {
        chosen = &row;
        break;
      }
    }
  } else if (rows.size() == 1) {
    chosen = &rows.front();
  }
  if (!chosen) return std::nullopt;

  std::optional<SQLite::Statement> q;
  prepare_lookup(q, db, "SELECT username, credential FROM registry_credentials WHERE registry_id = ?1 LIMIT 1",
                 "registry credentials", chosen->first);
  try {
    if (!q->executeStep()) return std::nullopt;
  } catch (const SQLite::Exception& e) {
    throw credential_lookup_error("read registry credentials: ", e);
  }
  std::string username;
  try {
    username = text_of(q->getColumn(0));
  } catch (const std::exception& e) {
    throw credential_lookup_error("get credential username: ", e);
  }
  std::string secret;
  try {
    secret = text_of(q->getColumn(1));
  } catch (const std::exception& e) {
    throw credential_lookup_error("get credential secret: ", e);
  }
  return ipc::RegistryCredentialParams{std::move(username), std::move(secret), chosen->second};
}

}  // namespace tidewharf::core::image_upgrade
