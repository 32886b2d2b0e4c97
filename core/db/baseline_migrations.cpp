// The texts of the baseline series. Once a version has shipped its text never
// changes, not even in white space: the SHA-384 of every text is recorded in
// the database and compared on each start (the test pins them).
#include "core/db/migration.hpp"

namespace tidewharf::core::db {
namespace {

// All between the opening R"sql( and the closing )sql" is text to be hashed, including this
// leading SQL comment and the final newline, so even a reworded SQL comment changes the checksum.
// The plain CREATE statements fail when a table already exists, and that failure rolls back the
// whole series. A credential row belongs to its connection: with foreign keys enforced, deleting
// the host deletes it too.
constexpr std::string_view kV1 = R"sql(-- Saved remote hosts and their stored credentials.
CREATE TABLE ssh_connections (
    id TEXT PRIMARY KEY NOT NULL,
    icon TEXT NOT NULL,
    label TEXT NOT NULL,
    username TEXT NOT NULL,
    address TEXT NOT NULL,
    port INTEGER NOT NULL DEFAULT 22,
    auth_type TEXT NOT NULL CHECK (auth_type IN ('password', 'key')),
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE ssh_credentials (
    id TEXT PRIMARY KEY NOT NULL,
    connection_id TEXT NOT NULL REFERENCES ssh_connections(id) ON DELETE CASCADE,
    credential TEXT NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX idx_ssh_connections_label ON ssh_connections(label);
CREATE INDEX idx_ssh_credentials_connection ON ssh_credentials(connection_id);
)sql";

// IF NOT EXISTS keeps a build_records table that is already there exactly as it is, without
// comparing its columns. A row may lack error_message and duration_ms, but build_logs has to be
// given from the first insert. The updated_at default works on insert only and no trigger renews
// it, so an UPDATE must set the column itself.
constexpr std::string_view kV2 = R"sql(-- Image builds and their logs.
CREATE TABLE IF NOT EXISTS build_records (
    id TEXT PRIMARY KEY NOT NULL,
    image_tag TEXT NOT NULL,
    build_params TEXT NOT NULL,
    build_logs TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('running', 'success', 'error')),
    error_message TEXT,
    duration_ms INTEGER,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX IF NOT EXISTS idx_build_records_image_tag ON build_records(image_tag);
CREATE INDEX IF NOT EXISTS idx_build_records_status ON build_records(status);
CREATE INDEX IF NOT EXISTS idx_build_records_created_at ON build_records(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_build_records_updated_at ON build_records(updated_at DESC);
)sql";

// Needs the tables of versions 1 and 2. With foreign keys enforced, SQLite accepts an added
// REFERENCES column only if its default is NULL, which is why no DEFAULT is given and older builds
// count as local. Deleting a saved host deletes its build records with it.
constexpr std::string_view kV3 = R"sql(-- Builds may run on a saved remote host; local builds keep NULL.
PRAGMA foreign_keys = ON;

ALTER TABLE build_records ADD COLUMN ssh_connection_id TEXT
    REFERENCES ssh_connections(id) ON DELETE CASCADE ON UPDATE CASCADE;

CREATE INDEX IF NOT EXISTS idx_build_records_ssh_connection_id ON build_records(ssh_connection_id);
)sql";

// Rows saved before this version read the default path without being rewritten. The column has no
// NOT NULL, so a statement that writes NULL explicitly stores NULL and does not get the default.
constexpr std::string_view kV4 = R"sql(-- The engine socket of a saved remote host.
ALTER TABLE ssh_connections ADD COLUMN socket_path TEXT DEFAULT '/var/run/docker.sock';
)sql";

// The two foreign keys act differently on purpose of the data: subfolders go with their parent,
// templates stay. If folder A holds folder B and B holds template t, deleting A deletes B and sets
// t's folder_id to NULL. The folders table comes first because templates refers to it. The
// timestamps have no default here, so each insert must supply both.
constexpr std::string_view kV5 = R"sql(-- Container templates and the folders that group them.
CREATE TABLE IF NOT EXISTS template_folders (
    id TEXT PRIMARY KEY NOT NULL,
    name TEXT NOT NULL,
    parent_id TEXT REFERENCES template_folders(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS templates (
    id TEXT PRIMARY KEY NOT NULL,
    name TEXT NOT NULL,
    description TEXT,
    icon TEXT,
    category TEXT,
    tags TEXT,
    folder_id TEXT REFERENCES template_folders(id) ON DELETE SET NULL,
    pinned INTEGER DEFAULT 0,
    deploy_count INTEGER DEFAULT 0,
    last_used_at TEXT,
    config TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_templates_folder_id ON templates(folder_id);
CREATE INDEX IF NOT EXISTS idx_templates_category ON templates(category);
CREATE INDEX IF NOT EXISTS idx_templates_pinned ON templates(pinned);
CREATE INDEX IF NOT EXISTS idx_template_folders_parent_id ON template_folders(parent_id);
)sql";

// Has the columns of templates without folder_id, and with compose_content and services in place
// of config. Both of those are NOT NULL, so a stack cannot be stored with its services left out.
// As in version 5, the caller supplies created_at and updated_at.
constexpr std::string_view kV6 = R"sql(-- Compose-based multi-container templates.
CREATE TABLE IF NOT EXISTS stack_templates (
    id TEXT PRIMARY KEY NOT NULL,
    name TEXT NOT NULL,
    description TEXT,
    icon TEXT,
    category TEXT,
    tags TEXT,
    pinned INTEGER DEFAULT 0,
    deploy_count INTEGER DEFAULT 0,
    last_used_at TEXT,
    compose_content TEXT NOT NULL,
    services TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_stack_templates_category ON stack_templates(category);
CREATE INDEX IF NOT EXISTS idx_stack_templates_pinned ON stack_templates(pinned);
)sql";

// The CHECK limits type to these seven values, and an insert with another one fails. Since this
// text is fixed, a further registry type needs a new migration that changes the table. Credentials
// sit in their own table and, with foreign keys enforced, are deleted with their registry.
constexpr std::string_view kV7 = R"sql(-- Container registries and their credentials.
CREATE TABLE registries (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    type TEXT NOT NULL CHECK (type IN ('dockerhub', 'quay', 'azure_cr', 'ghcr', 'gitlab_cr', 'aws_ecr', 'custom')),
    url TEXT NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
    updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE registry_credentials (
    id TEXT PRIMARY KEY,
    registry_id TEXT NOT NULL REFERENCES registries(id) ON DELETE CASCADE,
    username TEXT NOT NULL,
    credential TEXT NOT NULL,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX idx_registries_type ON registries(type);
CREATE INDEX idx_registry_credentials_registry ON registry_credentials(registry_id);
)sql";

// Versions 8 and 9 do not occur in this series, so the numbers jump from 7 to 10. The container
// ids are plain text without a foreign key, so nothing in the database removes a backup row when a
// container goes. The parentheses around datetime('now') are required by SQLite for a default that
// is an expression; it gives UTC.
constexpr std::string_view kV10 = R"sql(-- Containers set aside while their image is upgraded.
CREATE TABLE upgrade_backups (
    id TEXT PRIMARY KEY NOT NULL,
    new_container_id TEXT NOT NULL,
    backup_container_id TEXT NOT NULL,
    original_name TEXT NOT NULL,
    was_running INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_upgrade_backups_new_container ON upgrade_backups(new_container_id);
)sql";

// SQLite adds a NOT NULL column only with a default that is not NULL, because rows already in the
// table need a value at once. The index must follow the ALTER, as it names the new column.
constexpr std::string_view kV11 = R"sql(-- The host an upgrade backup belongs to.
ALTER TABLE upgrade_backups ADD COLUMN host_id TEXT NOT NULL DEFAULT '';

CREATE INDEX idx_upgrade_backups_host ON upgrade_backups(host_id);
)sql";

// Existing hosts take the default, so 'auto' has to be among the values the CHECK allows. As with
// the registry types, a further engine kind needs a new migration and not an edit of this list.
constexpr std::string_view kV12 = R"sql(-- The engine kind a saved remote host prefers.
ALTER TABLE ssh_connections ADD COLUMN runtime_preference TEXT NOT NULL DEFAULT 'auto'
    CHECK (runtime_preference IN ('auto', 'docker', 'podman'));
)sql";

// Versions 14 to 16 insert into tasks and alert_rules, so this one must run before them. Runs are
// deleted with their task and events with their rule when foreign keys are enforced; the samples
// have no foreign key and must be pruned by a statement of their own. The unique index admits one
// 5m row per host, container and bucket_start, while raw samples may repeat. Times are TEXT and
// the indexes sort them as text, so the order is right only if all writers use one format.
constexpr std::string_view kV13 = R"sql(-- Scheduled tasks, statistics samples, notification channels and alerts.
CREATE TABLE tasks (
    id TEXT PRIMARY KEY NOT NULL,
    kind TEXT NOT NULL,
    schedule_json TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    config_json TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE task_runs (
    id TEXT PRIMARY KEY NOT NULL,
    task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    started_at TEXT NOT NULL,
    finished_at TEXT,
    status TEXT NOT NULL,
    message TEXT
);

CREATE INDEX idx_task_runs_task_started_at ON task_runs(task_id, started_at DESC);

CREATE TABLE stats_samples_raw (
    id TEXT PRIMARY KEY NOT NULL,
    host_id TEXT NOT NULL,
    container_id TEXT NOT NULL,
    ts TEXT NOT NULL,
    cpu_percent REAL NOT NULL,
    mem_percent REAL NOT NULL,
    net_rx_bytes INTEGER NOT NULL,
    net_tx_bytes INTEGER NOT NULL,
    blk_read_bytes INTEGER NOT NULL,
    blk_write_bytes INTEGER NOT NULL
);

CREATE INDEX idx_stats_samples_raw_lookup ON stats_samples_raw(host_id, container_id, ts DESC);

CREATE TABLE stats_samples_5m (
    id TEXT PRIMARY KEY NOT NULL,
    host_id TEXT NOT NULL,
    container_id TEXT NOT NULL,
    bucket_start TEXT NOT NULL,
    cpu_percent REAL NOT NULL,
    mem_percent REAL NOT NULL,
    net_rx_bytes INTEGER NOT NULL,
    net_tx_bytes INTEGER NOT NULL,
    blk_read_bytes INTEGER NOT NULL,
    blk_write_bytes INTEGER NOT NULL
);

CREATE UNIQUE INDEX idx_stats_samples_5m_bucket ON stats_samples_5m(host_id, container_id, bucket_start);

CREATE TABLE notification_channels (
    id TEXT PRIMARY KEY NOT NULL,
    name TEXT NOT NULL,
    kind TEXT NOT NULL,
    shoutrrr_url_redacted TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE alert_rules (
    id TEXT PRIMARY KEY NOT NULL,
    name TEXT NOT NULL,
    kind TEXT NOT NULL,
    scope TEXT NOT NULL,
    target_ids_json TEXT NOT NULL,
    params_json TEXT NOT NULL,
    cooldown_seconds INTEGER NOT NULL DEFAULT 0,
    silence_windows_json TEXT NOT NULL DEFAULT '[]',
    severity TEXT NOT NULL,
    channels_json TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE alert_events (
    id TEXT PRIMARY KEY NOT NULL,
    rule_id TEXT NOT NULL REFERENCES alert_rules(id) ON DELETE CASCADE,
    host_id TEXT NOT NULL,
    triggered_at TEXT NOT NULL,
    context_json TEXT NOT NULL,
    delivered_channels_json TEXT NOT NULL
);

CREATE INDEX idx_alert_events_rule_triggered_at ON alert_events(rule_id, triggered_at DESC);
)sql";

// A host can watch an image reference once, by the UNIQUE pair, and its checks are deleted with
// the watch. The seeds use OR IGNORE so that a row already stored under the same key or id keeps
// its values instead of failing the series. The seeded task needs the tasks table of version 13;
// its interval of 21600 seconds is 6 hours.
constexpr std::string_view kV14 = R"sql(-- Watches that compare running images with their registries.
CREATE TABLE image_upgrade_watches (
    id TEXT PRIMARY KEY NOT NULL,
    host_id TEXT NOT NULL,
    image_ref TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    last_status TEXT,
    last_checked_at TEXT,
    last_remote_digest TEXT,
    last_error_message TEXT,
    last_affected_containers_json TEXT,
    last_excluded_by_watchtower_json TEXT,
    last_notified_digest TEXT,
    last_notified_at TEXT,
    retry_after_until TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (host_id, image_ref)
);

CREATE INDEX idx_image_upgrade_watches_host ON image_upgrade_watches(host_id);
CREATE INDEX idx_image_upgrade_watches_enabled ON image_upgrade_watches(enabled);

CREATE TABLE image_upgrade_checks (
    id TEXT PRIMARY KEY NOT NULL,
    watch_id TEXT NOT NULL REFERENCES image_upgrade_watches(id) ON DELETE CASCADE,
    checked_at TEXT NOT NULL,
    trigger TEXT NOT NULL,
    status TEXT NOT NULL,
    remote_digest TEXT,
    error_message TEXT,
    notified INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX idx_image_upgrade_checks_watch ON image_upgrade_checks(watch_id);
CREATE INDEX idx_image_upgrade_checks_checked_at ON image_upgrade_checks(checked_at);

CREATE TABLE image_upgrade_settings (
    key TEXT PRIMARY KEY NOT NULL,
    value_json TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

INSERT OR IGNORE INTO image_upgrade_settings (key, value_json) VALUES ('default_channels', '[]');

INSERT OR IGNORE INTO tasks (id, kind, schedule_json, enabled, config_json)
VALUES ('image-upgrade-check-default', 'image_upgrade_check', '{"kind":"interval_seconds","value":21600}', 1, '{}');
)sql";

// The intervals are 300 seconds, or 5 minutes, for the aggregation and 3600 seconds, or 1 hour,
// for the pruning. With the task of version 14 a new database starts with three tasks. The fixed
// ids let OR IGNORE recognise a task that is already there.
constexpr std::string_view kV15 = R"sql(-- The default statistics aggregation and retention tasks.
INSERT OR IGNORE INTO tasks (id, kind, schedule_json, enabled, config_json)
VALUES ('stats-aggregation-default', 'stats_aggregation', '{"kind":"interval_seconds","value":300}', 1, '{}');

INSERT OR IGNORE INTO tasks (id, kind, schedule_json, enabled, config_json)
VALUES ('stats-retention-prune-default', 'stats_retention_prune', '{"kind":"interval_seconds","value":3600}', 1, '{}');
)sql";

// The ALTER must come first because both inserts name is_builtin. Rules that exist at this point
// get 0, and only the two presets are written with 1. The restart preset's parameters are a count
// of 3 within 300 seconds, with a cooldown of 600 seconds; the crash preset has no parameters and
// a cooldown of 300.
constexpr std::string_view kV16 = R"sql(-- Built-in alert rules, shipped disabled.
ALTER TABLE alert_rules ADD COLUMN is_builtin INTEGER NOT NULL DEFAULT 0;

INSERT OR IGNORE INTO alert_rules (
    id, name, kind, scope, target_ids_json, params_json, cooldown_seconds,
    silence_windows_json, severity, channels_json, enabled, is_builtin
) VALUES (
    'preset-restart-loop', 'Restart loop', 'restart_burst', 'all_containers', '[]',
    '{"count":3,"windowSeconds":300}', 600, '[]', 'warning', '["system-default"]', 0, 1
);

INSERT OR IGNORE INTO alert_rules (
    id, name, kind, scope, target_ids_json, params_json, cooldown_seconds,
    silence_windows_json, severity, channels_json, enabled, is_builtin
) VALUES (
    'preset-container-crash', 'Container crash (non-zero exit)', 'container_exit_non_zero', 'all_containers', '[]',
    '{}', 300, '[]', 'warning', '["system-default"]', 0, 1
);
)sql";

// Changes only the two named rules, and only while their cooldown is zero or negative: 0 becomes
// 300, but 60 stays 60. No earlier version inserts these ids, so on a new database the UPDATE
// matches no row and still succeeds. It runs once per database, so a cooldown set to 0 later is
// left as it is.
constexpr std::string_view kV17 = R"sql(-- Rules migrated from the old notification toggles came with a cooldown of
-- 0, which the rule engine reads as no throttling; give them the presets' 300 s.
UPDATE alert_rules
SET cooldown_seconds = 300
WHERE id IN ('legacy-notification:container_exit_non_zero', 'legacy-notification:health_unhealthy')
  AND cooldown_seconds <= 0;
)sql";

// The order is the order of application and must stay ascending, since later texts alter tables
// that earlier ones create. Versions 1 to 7 and 10 to 17 make 7 + 8 = 15 entries; the array size
// is written out, so a further row does not compile until it is raised. Position and version
// differ: index 4 is version 5, but index 7 is version 10. The numbers from 18 on belong to
// core_schema_migrations.
constexpr std::array<Migration, 15> kBaseline{{
    {1, "create_ssh_connections_table", kV1},
    {2, "create_build_records_table", kV2},
    {3, "build_records_with_host", kV3},
    {4, "add_socket_path_to_ssh_connections", kV4},
    {5, "create_templates_tables", kV5},
    {6, "create_stack_templates_table", kV6},
    {7, "create_registries_tables", kV7},
    {10, "create_upgrade_backups_table", kV10},
    {11, "add_host_id_to_upgrade_backups", kV11},
    {12, "add_runtime_preference_to_ssh_connections", kV12},
    {13, "create_homelab_phase1_tables", kV13},
    {14, "image_upgrade_watch", kV14},
    {15, "seed_stats_scheduler_tasks", kV15},
    {16, "preset_alert_rules", kV16},
    {17, "normalize_legacy_notification_cooldown", kV17},
}};

}  // namespace

// The span views the constant array above, which lives as long as the program, so a caller may
// keep it and nothing is copied.
std::span<const Migration> baseline_migrations() { return kBaseline; }

}  // namespace tidewharf::core::db
