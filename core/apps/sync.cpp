#include "core/apps/sync.hpp"

#include <chrono>
#include <exception>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/apps/archive_import.hpp"
#include "core/apps/casaos.hpp"
#include "core/apps/catalog_parse_error.hpp"
#include "core/apps/compose_repo.hpp"
#include "core/apps/content_hash.hpp"
#include "core/apps/default_sources.hpp"
#include "core/apps/own_catalog.hpp"
#include "core/apps/portainer_payload.hpp"
#include "core/apps/raw_stackfile_url.hpp"
#include "core/apps/store_columns.hpp"
#include "core/apps/template_store.hpp"
#include "core/async/blocking.hpp"
#include "core/db/db_error.hpp"
#include "core/db/sqlite_step.hpp"
#include "core/registry_http/registry_http.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::apps {
namespace {

namespace asio = boost::asio;

bool is_success(unsigned status) { return status >= 200 && status <= 299; }

// The decoder's description of the first ill-formed sequence, recorded
// after "invalid utf-8 in response body: ".
std::optional<std::string> utf8_fault(std::string_view text) {
  const auto at = platform::invalid_utf8_at(text);
  if (!at) return std::nullopt;
  return "invalid utf-8 sequence from index " + std::to_string(*at);
}

// The failure written on the source row, then thrown.
[[noreturn]] void fail_recorded(SQLite::Database& db, const std::string& source_id, const std::string& message,
                                TemplateSyncError error) {
  try {
    record_source_sync_error(db, source_id, message);
  } catch (const db::DbError& e) {
    throw TemplateSyncError::sqlite(e.what());
  }
  throw error;
}

[[noreturn]] void fail_recorded(SQLite::Database& db, const std::string& source_id, const std::string& message) {
  fail_recorded(db, source_id, message, TemplateSyncError::json_parse(message));
}

asio::awaitable<std::optional<std::string>> policy_refusal(std::string url) {
  auto refusal = co_await async::run_blocking([url = std::move(url)]() -> std::optional<std::string> {
    try {
      ensure_public_fetch_url(url);
      return std::nullopt;
    } catch (const FetchPolicyError& e) {
      return std::string(e.what());
    }
  });
  co_return refusal;
}

void not_modified(SQLite::Database& db, const std::string& source_id) {
  try {
    mark_source_not_modified(db, source_id);
  } catch (const db::DbError& e) {
    throw TemplateSyncError::sqlite(e.what());
  }
}

SyncOutcome replace_templates(SQLite::Database& db, const std::string& source_id,
                              const std::vector<NewSourceTemplate>& templates, std::uint64_t skipped_before,
                              const std::optional<std::string>& etag, const std::optional<std::string>& last_modified) {
  std::size_t duplicates = 0;
  try {
    duplicates = replace_source_templates(db, source_id, templates, etag, last_modified);
  } catch (const db::DbError& e) {
    try {
      record_source_sync_error(db, source_id, e.what());
    } catch (const db::DbError&) {
      // The replacement's own error is what the caller is told.
    }
    throw TemplateSyncError::sqlite(e.what());
  }
  return SyncOutcome{.changed = true,
                     .imported = templates.size() - duplicates,
                     .skipped = skipped_before + duplicates};
}

struct StackFetchState {
  std::vector<StackCandidate> candidates;
  std::size_t next = 0;
  std::uint64_t done = 0;
  std::vector<ResolvedStackFile> fetched;
};

// One of the parallel fetchers: takes the next candidate until none is
// left. All of them run on one strand.
asio::awaitable<void> stack_fetch_worker(std::shared_ptr<StackFetchState> state, const AppsHttpClient* client,
                                         SyncProgress progress) {
  while (state->next < state->candidates.size()) {
    const StackCandidate candidate = state->candidates[state->next++];
    std::optional<std::string> text;
    try {
      CatalogGet get{.url = candidate.url, .limit = kStackFileLimit, .whole_request = std::chrono::seconds(8)};
      CatalogResponse answer = co_await client->get(std::move(get));
      if (is_success(answer.status) && !utf8_fault(answer.body)) text = std::move(answer.body);
    } catch (const CatalogRequestError&) {
      // A stack file that cannot be fetched only drops its template.
    } catch (const CatalogBodyError&) {
      // The same for one too large or cut off.
    }
    ++state->done;
    if (text) state->fetched.push_back({candidate.position, std::move(*text)});
    if (progress) progress(SyncResolving{state->done, state->candidates.size()});
  }
}


asio::awaitable<SyncOutcome> sync_catalog(const SyncProgress& progress, SQLite::Database& db,
                                          const AppsHttpClient& client, const TemplateSource& source,
                                          const CatalogHosts& hosts) {
  if (auto refusal = co_await policy_refusal(source.url)) fail_recorded(db, source.id, *refusal);
  std::int64_t stored = 0;
  try {
    stored = count_source_templates(db, source.id);
  } catch (const db::DbError& e) {
    throw TemplateSyncError::sqlite(e.what());
  }
  CatalogGet get{.url = source.url, .limit = kCatalogBodyLimit};
  if (stored > 0) {
    if (source.etag) get.headers.emplace_back("If-None-Match", *source.etag);
    if (source.last_modified) get.headers.emplace_back("If-Modified-Since", *source.last_modified);
  }
  CatalogResponse answer;
  try {
    answer = co_await client.get(std::move(get));
  } catch (const CatalogRequestError& e) {
    fail_recorded(db, source.id, e.what(), TemplateSyncError::network(e.what()));
  } catch (const CatalogBodyError& e) {
    fail_recorded(db, source.id, e.what());
  }
  if (answer.status == 304) {
    not_modified(db, source.id);
    co_return SyncOutcome{};
  }
  if (!is_success(answer.status)) fail_recorded(db, source.id, "HTTP " + registry_http::status_text(answer.status));
  const auto etag = answer.validator("etag");
  const auto last_modified = answer.validator("last-modified");
  if (auto fault = utf8_fault(answer.body)) fail_recorded(db, source.id, "invalid utf-8 in response body: " + *fault);
  std::vector<NewSourceTemplate> templates;
  try {
    if (source.format == "tidewharf") {
      templates = parse_own_catalog(answer.body, source.id);
    } else if (source.format == "portainer-v2") {
      templates = parse_portainer_payload(answer.body, source.id, hosts);
    } else {
      fail_recorded(db, source.id, "unknown format " + source.format, TemplateSyncError::unsupported_format());
    }
  } catch (const CatalogParseError& e) {
    throw TemplateSyncError::json_parse(e.what());
  }
  if (source.format == "portainer-v2") {
    const std::vector<NewSourceTemplate>* list = &templates;
    auto candidates = co_await async::run_blocking([list, hosts] {
      std::vector<StackCandidate> found;
      for (std::size_t i = 0; i < list->size(); ++i) {
        if (auto candidate = stack_template_candidate(i, (*list)[i], hosts)) found.push_back(std::move(*candidate));
      }
      return found;
    });
    const std::vector<ResolvedStackFile> files = co_await resolve_stack_templates(std::move(candidates), client, progress);
    for (const auto& file : files) {
      NewSourceTemplate& t = templates[file.position];
      t.compose_content = file.compose;
      t.kind = "stack";
      std::erase_if(t.compat_warnings, [](const CompatWarning& w) { return w.field == "repository"; });
      t.content_hash = compute_template_content_hash(t.config, *t.compose_content);
    }
  }
  const std::size_t total = templates.size();
  std::erase_if(templates, [](const NewSourceTemplate& t) { return t.kind == "stack" && !t.compose_content; });
  const std::size_t kept = templates.size();
  if (kept == 0 && total > 0) {
    fail_recorded(db, source.id,
                  "all " + std::to_string(total) + " stack template(s) failed to resolve; keeping previous catalog");
  }
  if (kept == 0) fail_recorded(db, source.id, "catalog returned no usable templates; keeping previous catalog");
  if (progress) progress(SyncImporting{});
  const bool whole = kept == total;
  co_return replace_templates(db, source.id, templates, total - kept, whole ? etag : std::nullopt,
                              whole ? last_modified : std::nullopt);
}

asio::awaitable<SyncOutcome> sync_archive(const SyncProgress& progress, SQLite::Database& db,
                                          const AppsHttpClient& client, const TemplateSource& source,
                                          const CatalogHosts& hosts) {
  const SourceSyncLimits limits = sync_limits_for_source(source.id);
  std::string pending = "no branch resolved";
  for (const std::string branch : {"main", "master"}) {
    auto archive_url = co_await async::run_blocking([url = source.url, branch, hosts]() {
      try {
        return std::pair<bool, std::string>(true, parse_repo_source_url(url, branch, hosts));
      } catch (const FetchPolicyError& e) {
        return std::pair<bool, std::string>(false, e.what());
      }
    });
    if (!archive_url.first) fail_recorded(db, source.id, archive_url.second);
    CatalogGet get{.url = archive_url.second, .limit = limits.max_archive_bytes, .archive = true};
    if (source.etag) get.headers.emplace_back("If-None-Match", *source.etag);
    get.on_progress = [progress](std::uint64_t received, std::optional<std::uint64_t> total) {
      if (progress) progress(SyncDownloading{received, total});
    };
    CatalogResponse answer;
    try {
      answer = co_await client.get(std::move(get));
    } catch (const CatalogRequestError& e) {
      pending = format_error_chain(e);
      continue;
    } catch (const CatalogBodyError& e) {
      fail_recorded(db, source.id, e.what());
    }
    if (answer.status == 404) {
      pending = "branch " + branch + " not found";
      continue;
    }
    if (answer.status == 304) {
      not_modified(db, source.id);
      co_return SyncOutcome{};
    }
    if (!is_success(answer.status)) {
      pending = "HTTP " + registry_http::status_text(answer.status);
      continue;
    }
    const auto etag = answer.validator("etag");
    std::vector<RepoArchiveFile> files;
    try {
      files = import_apps_from_archive(answer.body, limits);
    } catch (const ArchiveImportError& e) {
      fail_recorded(db, source.id, e.what());
    }
    const ArchiveImportResult imported = source.format == "casaos" ? import_casaos_archive(files, source.id)
                                                                   : import_compose_repo_archive(files, source.id);
    if (imported.templates.empty() && imported.skipped > 0) {
      fail_recorded(db, source.id,
                    "archive yielded 0 importable apps (" + std::to_string(imported.skipped) +
                        " skipped); keeping previous catalog");
    }
    if (progress) progress(SyncImporting{});
    co_return replace_templates(db, source.id, imported.templates, imported.skipped, etag, std::nullopt);
  }
  fail_recorded(db, source.id, pending);
}

}  // namespace

void mark_source_not_modified(SQLite::Database& db, const std::string& source_id) {
  auto q = prepare(db, "UPDATE template_sources SET last_synced_at=CURRENT_TIMESTAMP, sync_error=NULL WHERE id=?");
  q.bind(1, source_id);
  db::sqlite_step([&] { q.exec(); });
}

std::optional<StackCandidate> stack_template_candidate(std::size_t position, const NewSourceTemplate& tmpl,
                                                       const CatalogHosts& hosts) {
  if (!tmpl.raw.is_object()) return std::nullopt;
  const auto repository = tmpl.raw.find("repository");
  if (repository == tmpl.raw.end() || !repository->is_object()) return std::nullopt;
  const auto url = repository->find("url");
  if (url == repository->end() || !url->is_string()) return std::nullopt;
  std::string stackfile;
  if (const auto file = repository->find("stackfile"); file != repository->end() && file->is_string()) {
    stackfile = file->get<std::string>();
  }
  std::string address;
  try {
    address = resolve_raw_stackfile_url(url->get<std::string>(), stackfile, hosts);
    ensure_public_fetch_url(address);
  } catch (const std::invalid_argument&) {
    return std::nullopt;  // no raw address for this repository
  } catch (const FetchPolicyError&) {
    return std::nullopt;  // an address the policy refuses is never fetched
  }
  return StackCandidate{position, std::move(address)};
}

asio::awaitable<std::vector<ResolvedStackFile>> resolve_stack_templates(std::vector<StackCandidate> candidates,
                                                                        const AppsHttpClient& client,
                                                                        SyncProgress progress) {
  auto state = std::make_shared<StackFetchState>();
  state->candidates = std::move(candidates);
  if (state->candidates.empty()) co_return std::vector<ResolvedStackFile>{};
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  using Fetcher = decltype(asio::co_spawn(strand, stack_fetch_worker(state, &client, progress), asio::deferred));
  std::vector<Fetcher> fetchers;
  const std::size_t count = std::min(kStackFetchesInFlight, state->candidates.size());
  for (std::size_t i = 0; i < count; ++i) {
    fetchers.push_back(asio::co_spawn(strand, stack_fetch_worker(state, &client, progress), asio::deferred));
  }
  auto [order, failures] = co_await asio::experimental::make_parallel_group(std::move(fetchers))
                               .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  co_return std::move(state->fetched);
}

asio::awaitable<SyncOutcome> sync_one_source(SyncProgress progress, SQLite::Database& db, const AppsHttpClient& client,
                                             TemplateSource source, CatalogHosts hosts) {
  // A built-in source seeded while its setting was unset: the address to
  // fetch is the user's to give, and the record says where.
  if (source.url.empty()) {
    if (const auto setting = default_source_setting(source.id)) {
      // Nothing was fetched, so nothing was parsed: the failure is the
      // fetch's, made before any request.
      const std::string why = "no address for this source: set " + std::string(*setting) +
                              " to its catalogue's address and start the program again";
      fail_recorded(db, source.id, why, TemplateSyncError::network(why));
    }
  }
  if (source.format == "casaos" || source.format == "compose-repo") {
    co_return co_await sync_archive(progress, db, client, source, hosts);
  }
  co_return co_await sync_catalog(progress, db, client, source, hosts);
}

}  // namespace tidewharf::core::apps
