#pragma once

// The column sets of the readable tables: for every table kind its headers
// and, per column, the member and the rule that turns it into a cell.

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/output/table.hpp"

namespace tidewharf::cli::output {

enum class CellRule {
  Text,
  Count,
  Integer,
  Flag,
  List,
  Any,
  Size,
  Id,
  ContainerName,  // first of `names` without leading "/"
  Scope,          // `namespaced` as Namespaced / Cluster
  PortList,       // service ports "80/TCP, 443/TCP"
  ProbeResult,    // `targetProbe`
  Repository,     // from the first of `repoTags`
  Tag,
  RoleRef,        // roleRefKind "/" roleRefName
};

struct Column {
  std::string_view header;
  std::string_view key;
  CellRule rule = CellRule::Text;
};

struct TableKind {
  std::string_view name;
  std::vector<std::string_view> required_keys;  // what recognition looks for
  std::vector<Column> columns;
  // Rows that come from the engine: the daemon may pass them with the
  // engine's own member names ("Id", "RepoTags"), which the kind then
  // recognises and shows as it does the camelCase ones.
  bool engine_rows = false;
};

// The item with each member whose name starts with a capital letter also
// under its camelCase name ("RepoTags" as "repoTags"), unless that name is
// taken already. Anything but an object is returned unchanged.
nlohmann::json with_camel_case_members(const nlohmann::json& item);

std::string cell(const nlohmann::json& item, const Column& column);

// One row per item, one cell per column.
std::vector<Row> build_rows(const TableKind& kind, const nlohmann::json& items);

// The kind's table over an array of items.
std::string render_kind(const TableKind& kind, const nlohmann::json& items);

// Recognised from arrays, in the order they are tried.
const std::vector<TableKind>& array_kinds();
// Recognised from the first item of a Kubernetes list response, in order.
const std::vector<TableKind>& k8s_list_kinds();

const TableKind& backup_volume_table();
const TableKind& backup_target_bind_mount_table();
const TableKind& archive_bind_mount_table();

}  // namespace tidewharf::cli::output
