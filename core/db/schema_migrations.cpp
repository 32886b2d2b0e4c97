// The texts of the schema-version series. Once a version has shipped its text
// never changes, not even in white space or comments: the SHA-384 of every
// text is recorded in tidewharf_schema_versions and compared on each start
// (the test pins them).
#include "core/db/migration.hpp"

namespace tidewharf::core::db {
namespace {

// The digest covers everything between the raw string's delimiters, including the SQL comment and
// the final line break; C++ comments out here do not count. Existing rules start with a fire_count
// of 0, as a NOT NULL column added to a filled table needs a default, and with NULL times.
constexpr std::string_view kV18 = R"sql(-- Evaluation state the daemon keeps per alert rule.
ALTER TABLE alert_rules ADD COLUMN last_fired_at TEXT;
ALTER TABLE alert_rules ADD COLUMN last_evaluated_at TEXT;
ALTER TABLE alert_rules ADD COLUMN fire_count INTEGER NOT NULL DEFAULT 0;
)sql";

// Deleting a source deletes its templates, but an installed app only loses its link: the row stays
// and keeps its own compose text, template name and hashes. An external_id is unique within its
// source and a project name within its host, so the same value may recur under another source or
// host. The sources table comes first because the others refer to it, and the final insert adds
// the 'official' row that version 23 removes.
constexpr std::string_view kV19 = R"sql(-- The app catalogue: template sources, their templates, installed apps and
-- the per-host data root.
CREATE TABLE template_sources (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('official', 'external')),
    url TEXT NOT NULL,
    format TEXT NOT NULL CHECK (format IN ('tidewharf', 'portainer-v2')),
    enabled INTEGER NOT NULL DEFAULT 1,
    etag TEXT,
    last_modified TEXT,
    last_synced_at TIMESTAMP,
    last_success_at TIMESTAMP,
    sync_error TEXT,
    created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE source_templates (
    id TEXT PRIMARY KEY,
    source_id TEXT NOT NULL REFERENCES template_sources(id) ON DELETE CASCADE,
    external_id TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('container', 'stack')),
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    icon_url TEXT,
    category TEXT,
    tags_json TEXT NOT NULL DEFAULT '[]',
    note_text TEXT,
    config_json TEXT NOT NULL,
    compose_content TEXT,
    variables_json TEXT NOT NULL DEFAULT '[]',
    raw_json TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    compat_warnings_json TEXT,
    updated_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (source_id, external_id)
);

CREATE INDEX idx_source_templates_source ON source_templates(source_id);
CREATE INDEX idx_source_templates_category ON source_templates(category);

CREATE TABLE installed_apps (
    id TEXT PRIMARY KEY,
    host_id TEXT NOT NULL,
    project_name TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'deploying' CHECK (status IN ('deploying', 'active', 'failed')),
    template_source_id TEXT REFERENCES template_sources(id) ON DELETE SET NULL,
    template_external_id TEXT NOT NULL,
    template_name TEXT NOT NULL,
    template_content_hash TEXT NOT NULL,
    rendered_compose_hash TEXT NOT NULL,
    compose_yaml TEXT NOT NULL,
    override_yaml TEXT NOT NULL,
    env_json TEXT NOT NULL,
    config_json TEXT NOT NULL,
    last_error TEXT,
    installed_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (host_id, project_name)
);

CREATE INDEX idx_installed_apps_host ON installed_apps(host_id);
CREATE INDEX idx_installed_apps_status ON installed_apps(status);

CREATE TABLE host_app_settings (
    host_id TEXT PRIMARY KEY,
    apps_data_root TEXT NOT NULL,
    data_root_confirmed_at TIMESTAMP,
    created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP
);

INSERT INTO template_sources (id, name, kind, url, format)
VALUES ('official', 'Tidewharf Official', 'official', 'https://apps.tidewharf.dev/catalog/official.json', 'tidewharf');
)sql";

// Existing templates get NULL. The column lands at the end of the table, and version 22 copies
// whole rows by position, so it depends on this order.
constexpr std::string_view kV20 = R"sql(-- The link to a template's upstream project page.
ALTER TABLE source_templates ADD COLUMN website TEXT;
)sql";

// All three columns are nullable without a default, so hosts saved earlier simply have no pinned
// key.
constexpr std::string_view kV21 = R"sql(-- The pinned SSH host key of a saved remote host.
ALTER TABLE ssh_connections ADD COLUMN host_key_fingerprint TEXT;
ALTER TABLE ssh_connections ADD COLUMN host_key_algorithm TEXT;
ALTER TABLE ssh_connections ADD COLUMN host_key_trusted_at TIMESTAMP;
)sql";

constexpr std::string_view kV22 = R"sql(-- Rebuild template_sources without the CHECK on format, keeping every row.
-- Foreign keys are enforced inside this transaction, so dropping the table
-- would delete the source templates and unlink the installed apps: both are
-- saved first and put back afterwards.
CREATE TEMP TABLE _bak_source_templates AS SELECT * FROM source_templates;
CREATE TEMP TABLE _bak_links AS
    SELECT id, template_source_id FROM installed_apps WHERE template_source_id IS NOT NULL;

CREATE TABLE template_sources_new (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('official', 'external')),
    url TEXT NOT NULL,
    format TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    etag TEXT,
    last_modified TEXT,
    last_synced_at TIMESTAMP,
    last_success_at TIMESTAMP,
    sync_error TEXT,
    created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP
);

INSERT INTO template_sources_new (
    id, name, kind, url, format, enabled, etag, last_modified,
    last_synced_at, last_success_at, sync_error, created_at, updated_at
)
SELECT
    id, name, kind, url, format, enabled, etag, last_modified,
    last_synced_at, last_success_at, sync_error, created_at, updated_at
FROM template_sources;

DROP TABLE template_sources;
ALTER TABLE template_sources_new RENAME TO template_sources;

INSERT INTO source_templates SELECT * FROM _bak_source_templates;

UPDATE installed_apps
SET template_source_id = (
    SELECT b.template_source_id FROM _bak_links b WHERE b.id = installed_apps.id
)
WHERE id IN (SELECT id FROM _bak_links);

DROP TABLE _bak_source_templates;
DROP TABLE _bak_links;
)sql";

// The new table has no foreign key to template_sources, so its record of a seeded default survives
// the deletion of that source. The DELETE relies on enforced foreign keys to remove the official
// templates and set the links of their installed apps to NULL.
constexpr std::string_view kV23 = R"sql(-- Default sources the start-up seeding has added once; a default the user
-- deleted is never added again. The built-in official source is retired.
CREATE TABLE seeded_default_sources (
    id TEXT PRIMARY KEY,
    seeded_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP
);

DELETE FROM template_sources WHERE id = 'official';
)sql";

// Changes data only. Both validators have to go, since either one could still make a conditional
// request come back as unchanged; templates, sync times and errors stay.
constexpr std::string_view kV24 = R"sql(-- Make the next synchronisation of every source fetch and normalise it in
-- full; unchanged templates are still recognised by content_hash.
UPDATE template_sources SET etag = NULL, last_modified = NULL;
)sql";

// The default also applies to later inserts that leave the column out, so code that writes
// templates must set it or its rows count as stale too.
constexpr std::string_view kV25 = R"sql(-- The normaliser version that produced a template row; 0 marks the rows
-- written before it was recorded as stale.
ALTER TABLE source_templates ADD COLUMN normalizer_version INTEGER NOT NULL DEFAULT 0;
)sql";

// The primary key allows one row per host and image, so a new scan has to replace the previous
// row. No foreign key ties host_id to a saved host, so deleting a host does not remove its
// results.
constexpr std::string_view kV26 = R"sql(-- The latest vulnerability scan of each image on each host.
CREATE TABLE IF NOT EXISTS image_scan_results (
    host_id TEXT NOT NULL,
    image_ref TEXT NOT NULL,
    scanned_at TEXT NOT NULL,
    target TEXT NOT NULL,
    summary_json TEXT NOT NULL,
    vulnerabilities_json TEXT NOT NULL,
    PRIMARY KEY (host_id, image_ref)
);

CREATE INDEX IF NOT EXISTS idx_image_scan_results_scanned_at ON image_scan_results(scanned_at);
)sql";

// The default fills existing rows and satisfies the CHECK; an insert for a TCP host must name the
// column, or it is stored as 'ssh'.
constexpr std::string_view kV27 = R"sql(-- Plain-TCP hosts have no SSH authentication; existing hosts are SSH hosts.
ALTER TABLE ssh_connections ADD COLUMN connection_type TEXT NOT NULL DEFAULT 'ssh'
    CHECK (connection_type IN ('ssh', 'tcp'));
)sql";

// A domain can occur once across all hosts, while one container may have several, as its index is
// not unique. Ports 0 and 65536 are both refused.
constexpr std::string_view kV28 = R"sql(-- Local domain names bound to a container port on a host.
CREATE TABLE IF NOT EXISTS local_domains (
    id TEXT NOT NULL PRIMARY KEY,
    host_id TEXT NOT NULL,
    container_name TEXT NOT NULL,
    domain TEXT NOT NULL UNIQUE,
    target_port INTEGER NOT NULL CHECK (target_port BETWEEN 1 AND 65535),
    created_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_local_domains_host_container ON local_domains(host_id, container_name);
)sql";

// A CHECK passes when its result is NULL, so older rows with no container_port are accepted even
// without an explicit IS NULL. The default state applies to new inserts as well, so code that
// writes a complete target must set target_state itself.
constexpr std::string_view kV29 = R"sql(-- Name a domain's target by the container-side TCP service; older rows wait
-- for their one-time migration as 'legacy_pending'.
ALTER TABLE local_domains ADD COLUMN container_port INTEGER CHECK (container_port BETWEEN 1 AND 65535);
ALTER TABLE local_domains ADD COLUMN protocol TEXT CHECK (protocol IS NULL OR protocol = 'tcp');
ALTER TABLE local_domains ADD COLUMN target_state TEXT NOT NULL DEFAULT 'legacy_pending'
    CHECK (target_state IN ('ready', 'legacy_pending', 'needs_reselection'));
)sql";

// Each host has at most one row, so a newer snapshot overwrites the older one. The container
// counts are required, while CPU, memory and disk may be NULL, which keeps a missing measurement
// apart from a real 0.
constexpr std::string_view kV30 = R"sql(-- The aggregates of each host's latest successful fleet snapshot.
CREATE TABLE IF NOT EXISTS fleet_host_projection (
    host_id TEXT NOT NULL PRIMARY KEY,
    schema_version INTEGER NOT NULL,
    engine_kind TEXT NOT NULL,
    sampled_at TEXT NOT NULL,
    running_containers INTEGER NOT NULL,
    total_containers INTEGER NOT NULL,
    unhealthy_containers INTEGER NOT NULL,
    cpu_percent REAL,
    mem_used_bytes INTEGER,
    mem_total_bytes INTEGER,
    disk_used_bytes INTEGER,
    disk_total_bytes INTEGER
);
)sql";

// The default of 1 keeps hosts saved earlier under observation. SQLite has no boolean type, so the
// CHECK confines the integer to 0 and 1.
constexpr std::string_view kV31 = R"sql(-- The one switch for all automatic observation of a saved host.
ALTER TABLE ssh_connections ADD COLUMN observed INTEGER NOT NULL DEFAULT 1 CHECK (observed IN (0, 1));
)sql";

// No default is given, so rows stored earlier read NULL instead of claiming zero images. The table
// comes from version 30, which has to run first.
constexpr std::string_view kV32 = R"sql(-- The number of images a host stores; NULL when not reported.
ALTER TABLE fleet_host_projection ADD COLUMN image_count INTEGER;
)sql";

// The list is in ascending order, and the entry for version v sits at index v - 18. Append a new
// version at the end and raise the array size with it: too many entries do not compile, but a size
// that is too large does, and leaves an empty entry with version 0.
constexpr std::array<Migration, 15> kSchema{{
    {18, "alert_rule_evaluation_state", kV18},
    {19, "app_marketplace", kV19},
    {20, "app_template_website", kV20},
    {21, "ssh_host_key_pinning", kV21},
    {22, "drop_template_source_format_check", kV22},
    {23, "retire_official_source", kV23},
    {24, "invalidate_template_sync_cache", kV24},
    {25, "template_normalizer_version", kV25},
    {26, "image_scan_results", kV26},
    {27, "host_connection_type", kV27},
    {28, "local_domains", kV28},
    {29, "local_domain_stable_targets", kV29},
    {30, "fleet_host_projection", kV30},
    {31, "fleet_host_observed", kV31},
    {32, "fleet_host_projection_images", kV32},
}};

}  // namespace

// The span refers to a constant array with static storage and its texts are literals, so callers
// may keep both for the life of the program.
std::span<const Migration> core_schema_migrations() { return kSchema; }

}  // namespace tidewharf::core::db
