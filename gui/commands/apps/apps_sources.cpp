/*
 * Serves the front-end commands that list, add, change and delete template sources, and the one
 * that lists their templates. Each handler reads its arguments first and then passes a lambda to
 * with_catalog_db, which supplies the database; the lambda returns the answer as JSON text. Bad
 * arguments and unknown formats are therefore refused before the database is involved. Sources of
 * kind "official" are protected: they cannot be deleted or switched off.
 */
#include "gui/commands/apps/apps_sources.hpp"

#include <memory>
#include <optional>

#include <SQLiteCpp/Database.h>

#include "core/apps/template_store.hpp"
#include "core/async/blocking.hpp"
#include "core/db/db_error.hpp"
#include "core/error/command_error.hpp"
#include "core/host_resolver/uuid.hpp"
#include "gui/commands/apps/apps_db.hpp"
#include "gui/commands/args.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::commands {

using core::error::CommandError;

// Case counts: "casaos" is accepted and "Casaos" is not.
bool is_source_format(std::string_view format) {
  return format == "tidewharf" || format == "portainer-v2" || format == "compose-repo" || format == "casaos";
}

namespace {

void check_source_format(const std::string& format) {
  if (!is_source_format(format)) throw CommandError::other("unsupported source format: " + format);
}

// Turns a missing row into CommandError NotFound, so that update and delete answer an unknown id
// with an error instead of creating a row or quietly doing nothing.
core::apps::TemplateSource stored_source(SQLite::Database& db, const std::string& id) {
  auto source = core::apps::get_template_source(db, id);
  if (!source) throw CommandError(CommandError::Kind::NotFound, "template source");
  return std::move(*source);
}

}  // namespace

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::apps_sources_wrappers {

namespace apps = core::apps;

Answer list_template_sources(const CommandContext& ctx, Invocation&) {
  auto work = [](SQLite::Database& db) { return json::to_text(apps::list_template_sources_rows(db)); };
  co_return co_await with_catalog_db(ctx, work);
}

Answer add_template_source(const CommandContext& ctx, Invocation& inv) {
  auto name = required_arg<std::string>(inv.args(), inv.name(), "name");
  auto url = required_arg<std::string>(inv.args(), inv.name(), "url");
  auto format = required_arg<std::string>(inv.args(), inv.name(), "format");
  // Has to run before the format is moved into the source below.
  check_source_format(format);
  // A new random id on each call means that adding the same address twice makes two sources. The
  // kind is fixed to "external", so this command cannot create a protected one. Name and url are
  // stored as given, blanks included.
  apps::TemplateSource source{.id = core::host_resolver::random_uuid_v4(),
                              .name = std::move(name),
                              .kind = "external",
                              .url = std::move(url),
                              .format = std::move(format),
                              .enabled = true};
  auto work = [source](SQLite::Database& db) {
    apps::upsert_template_source(db, source);
    // The answer is the stored record, which is how the front end learns the new id.
    return json::to_text(source);
  };
  co_return co_await with_catalog_db(ctx, work);
}

// Changes only the fields that were given. The row is read, altered and written back whole, so an
// omitted argument keeps its stored value.
Answer update_template_source(const CommandContext& ctx, Invocation& inv) {
  auto id = required_arg<std::string>(inv.args(), inv.name(), "id");
  auto name = optional_arg<std::string>(inv.args(), inv.name(), "name");
  auto url = optional_arg<std::string>(inv.args(), inv.name(), "url");
  auto format = optional_arg<std::string>(inv.args(), inv.name(), "format");
  auto enabled = optional_arg<bool>(inv.args(), inv.name(), "enabled");
  if (format) check_source_format(*format);
  auto work = [id, name, url, format, enabled](SQLite::Database& db) {
    apps::TemplateSource source = stored_source(db, id);
    // Set when the url or the format really differs from the stored one. Sending the same url
    // again leaves it false, and the synchronisation state survives; renaming or disabling a
    // source does not touch it either.
    bool moved = false;
    if (name) source.name = *name;
    if (url) {
      // The comparison must come before the assignment on the next line, or it would never see a
      // difference.
      moved = moved || *url != source.url;
      source.url = *url;
    }
    if (format) {
      moved = moved || *format != source.format;
      source.format = *format;
    }
    if (enabled) source.enabled = *enabled;
    // A built-in source stays on.
    if (source.kind == "official") source.enabled = true;
    if (moved) {
      // Validators and status of the old address say nothing about the new one.
      source.etag.reset();
      source.last_modified.reset();
      source.last_synced_at.reset();
      source.sync_error.reset();
    }
    apps::upsert_template_source(db, source);
    return json::to_text(source);
  };
  co_return co_await with_catalog_db(ctx, work);
}

Answer delete_template_source(const CommandContext& ctx, Invocation& inv) {
  auto id = required_arg<std::string>(inv.args(), inv.name(), "id");
  auto work = [id](SQLite::Database& db) {
    // The row is read first because its kind decides whether it may go, and because an unknown id
    // should be an error.
    const apps::TemplateSource source = stored_source(db, id);
    if (source.kind == "official") throw CommandError::other("cannot delete the official source");
    apps::delete_template_source_row(db, id);
    return std::string("null");
  };
  co_return co_await with_catalog_db(ctx, work);
}

Answer list_source_templates(const CommandContext& ctx, Invocation& inv) {
  // The filter is optional: when omitted, the empty optional is passed on to the query as it is.
  auto source_id = optional_arg<std::string>(inv.args(), inv.name(), "sourceId");
  auto work = [source_id](SQLite::Database& db) {
    return json::to_text(apps::list_source_templates_rows(db, source_id));
  };
  co_return co_await with_catalog_db(ctx, work);
}

}  // namespace tidewharf::gui::commands::apps_sources_wrappers
