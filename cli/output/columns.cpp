/*
 * Describes the readable tables as data and turns JSON items into their text. A table kind names
 * the keys that identify it and its columns. cell picks the text of one column by the column's
 * rule, build_rows does that for a whole array, and render_kind adds the headers and has the table
 * laid out. The two recognition lists are searched front to back by the printing code, so the
 * place of a kind in its list matters as much as its keys. The three backup tables stand outside
 * those lists and are fetched by name.
 */
#include "cli/output/columns.hpp"

#include "cli/output/cells.hpp"

namespace tidewharf::cli::output {

namespace {

using R = CellRule;

std::string image_reference(const nlohmann::json& item) {
  const auto* tags = member(item, "repoTags");
  // The order of the checks matters: the pointer is tested before it is read, and the array must
  // be known to have an element before [0], because indexing a const JSON array past its end is
  // undefined.
  if (tags != nullptr && tags->is_array() && !tags->empty() && (*tags)[0].is_string()) {
    return (*tags)[0].get<std::string>();
  }
  return "<none>:<none>";
}

}  // namespace

// Works on the top level only: values are copied as they are, so members of nested objects keep
// their names. Just the first letter changes, which makes "NCPU" into "nCPU" and "IPAM" into
// "iPAM"; keys looked up in the result must be spelled that way. The capitalised names stay in the
// result as well.
nlohmann::json with_camel_case_members(const nlohmann::json& item) {
  if (!item.is_object()) return item;
  nlohmann::json out = item;
  // Walks the original while adding to the copy, so the insertions can neither disturb the
  // iteration nor be visited by it.
  for (const auto& [key, value] : item.items()) {
    // The test for an empty name comes first so that key[0] is a real character. Only ASCII A to Z
    // counts as a capital.
    if (key.empty() || key[0] < 'A' || key[0] > 'Z') continue;
    std::string camel = key;
    // For "RepoTags", 'R' is 82 in ASCII, and 82 - 65 + 97 = 114 is 'r'.
    camel[0] = static_cast<char>(camel[0] - 'A' + 'a');
    // A camelCase member the item already has wins: {"Id":"a","id":"b"} keeps "b" under "id".
    if (!out.contains(camel)) out[camel] = value;
  }
  return out;
}

// Chooses the formatter by the column's rule. Scope, ProbeResult, Repository, Tag and RoleRef work
// from the item alone, so changing `key` in such a column does not change what it shows. The
// switch has no default label, which lets a compiler that checks enum switches warn when a rule is
// added to CellRule but not handled here.
std::string cell(const nlohmann::json& item, const Column& column) {
  switch (column.rule) {
    case R::Text: return string_field_cell(item, column.key);
    // Where the text rules show "-", an unusable number shows "0" here: an item that is no object
    // has 0 restarts, and so has one whose value is 2.0, since that is stored as a floating-point
    // number.
    case R::Count: return std::to_string(integer_field(item, column.key));
    case R::Integer: return integer_field_cell(item, column.key);
    case R::Flag: return bool_field_cell(item, column.key);
    case R::List: return string_list_cell(item, column.key);
    case R::Any: return field_text_cell(item, column.key);
    // An absent size counts as 0 and reads "0 B", while 1536 gives "1.5 KiB" and a negative size
    // gives "-".
    case R::Size: return format_byte_size(integer_field(item, column.key));
    case R::Id: {
      // A missing or empty id arrives as "-". That placeholder is passed through, and only real
      // text is shortened, for example "0123456789abcdef" to "0123456789ab".
      const auto text = string_field_cell(item, column.key);
      return text == "-" ? text : short_id(text);
    }
    case R::ContainerName: return container_name_cell(item, column.key);
    case R::Scope: return scope_cell(item);
    case R::PortList: return port_list_cell(member(item, column.key));
    case R::ProbeResult: return probe_result_cell(item);
    case R::Repository: return split_image_ref(image_reference(item)).first;
    case R::Tag: return split_image_ref(image_reference(item)).second;
    // Each half falls back on its own: a null kind with the name "edit" gives "-/edit".
    case R::RoleRef: return string_field_cell(item, "roleRefKind") + "/" + string_field_cell(item, "roleRefName");
  }
  // Reached only when `rule` holds a value that is none of the CellRule enumerators.
  return "-";
}

// Items are not checked against the required keys here: one that lacks members, or is no object at
// all, still gets a full row of fallback cells. Anything but an array yields no rows, which leaves
// a table with headers only.
std::vector<Row> build_rows(const TableKind& kind, const nlohmann::json& items) {
  std::vector<Row> rows;
  if (!items.is_array()) return rows;
  rows.reserve(items.size());
  for (const auto& item : items) {
    Row row;
    row.reserve(kind.columns.size());
    // Cells follow the column order that render_kind uses for the headers; the two are matched by
    // position alone.
    for (const auto& column : kind.columns) row.push_back(cell(item, column));
    rows.push_back(std::move(row));
  }
  return rows;
}

// The headers are views of the texts the kind refers to, so no header is copied and the kind has
// to stay valid for the whole call.
std::string render_kind(const TableKind& kind, const nlohmann::json& items) {
  std::vector<std::string_view> headers;
  headers.reserve(kind.columns.size());
  for (const auto& column : kind.columns) headers.push_back(column.header);
  return render_table(headers, build_rows(kind, items));
}

// A kind is chosen when every item holds all its required keys, so an earlier kind hides a later
// one where both would fit: items with `id`, `image`, `state` and `repoTags` become containers,
// not images. Required keys and columns are independent. Namespaces need `labels` but do not show
// it, and containers show `names` without needing it. The closing `true` marks engine rows; their
// keys are still written in camelCase, because they are looked up after with_camel_case_members.
const std::vector<TableKind>& array_kinds() {
  // Built on the first call and kept until the program ends, so the returned reference, and the
  // headers render_kind borrows, stay valid.
  static const std::vector<TableKind> kinds = {
      {"cluster table",
       {"id", "name", "clusterType", "status", "context"},
       {{"CLUSTER ID", "id"}, {"NAME", "name"}, {"TYPE", "clusterType"}, {"STATUS", "status"}, {"CONTEXT", "context"}}},
      {"namespace table",
       {"name", "status", "age", "labels"},
       {{"NAME", "name"}, {"STATUS", "status"}, {"AGE", "age"}}},
      {"event table",
       {"eventType", "involvedObject", "involvedKind", "namespace"},
       {{"TYPE", "eventType"},
        {"REASON", "reason"},
        {"OBJECT", "involvedObject"},
        {"NAMESPACE", "namespace"},
        {"COUNT", "count", R::Integer},
        {"LAST SEEN", "lastTimestamp"}}},
      {"API resource table",
       {"resource", "kind", "apiVersion", "namespaced", "group"},
       {{"RESOURCE", "resource"},
        {"KIND", "kind"},
        {"API VERSION", "apiVersion"},
        {"SCOPE", "namespaced", R::Scope},
        {"GROUP", "group"}}},
      {"container table",
       {"id", "image", "state"},
       {{"CONTAINER ID", "id", R::Id},
        {"NAME", "names", R::ContainerName},
        {"IMAGE", "image"},
        {"STATE", "state"},
        {"STATUS", "status"}},
       true},
      {"image table",
       {"id", "repoTags"},
       {{"IMAGE ID", "id", R::Id},
        {"REPOSITORY", "repoTags", R::Repository},
        {"TAG", "repoTags", R::Tag},
        {"SIZE", "size", R::Size}},
       true},
      {"compose project table",
       {"name", "status", "containerCount", "runningCount"},
       {{"PROJECT", "name"},
        {"STATUS", "status"},
        {"RUNNING", "runningCount", R::Count},
        {"TOTAL", "containerCount", R::Count},
        {"WORKDIR", "workingDir"}}},
      {"volume table",
       {"name", "driver", "mountpoint"},
       {{"VOLUME", "name"}, {"DRIVER", "driver"}, {"MOUNTPOINT", "mountpoint"}, {"SCOPE", "scope"}},
       true},
      {"network table",
       {"id", "name", "driver"},
       {{"NETWORK ID", "id", R::Id}, {"NAME", "name"}, {"DRIVER", "driver"}, {"SCOPE", "scope"}},
       true},
  };
  return kinds;
}

// Put a kind whose required keys include all those of another kind before that other one. Replica
// sets need everything daemon sets need plus `owner`; if daemon sets came first, they would claim
// every replica set list and the OWNER column would never appear. Only the first item is tested
// against the required keys, so the columns have to cope with later items that lack them.
const std::vector<TableKind>& k8s_list_kinds() {
  static const std::vector<TableKind> kinds = {
      {"pod list",
       {"name", "namespace", "status", "ready", "restarts", "age"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"STATUS", "status"},
        {"READY", "ready"},
        {"RESTARTS", "restarts", R::Count},
        {"AGE", "age"}}},
      {"deployment list",
       {"name", "namespace", "ready", "upToDate", "available", "age", "strategy"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"READY", "ready"},
        {"UP-TO-DATE", "upToDate", R::Count},
        {"AVAILABLE", "available", R::Count},
        {"AGE", "age"},
        {"STRATEGY", "strategy"}}},
      {"service list",
       {"name", "namespace", "serviceType", "clusterIp", "ports", "age"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"TYPE", "serviceType"},
        {"CLUSTER-IP", "clusterIp"},
        {"PORTS", "ports", R::PortList},
        {"AGE", "age"}}},
      {"stateful set list",
       {"name", "namespace", "ready", "images", "age"},
       {{"NAME", "name"}, {"NAMESPACE", "namespace"}, {"READY", "ready"}, {"IMAGES", "images", R::List}, {"AGE", "age"}}},
      {"replica set list",
       {"name", "namespace", "desired", "current", "ready", "owner", "age"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"DESIRED", "desired", R::Count},
        {"CURRENT", "current", R::Count},
        {"READY", "ready", R::Count},
        {"OWNER", "owner"},
        {"AGE", "age"}}},
      {"daemon set list",
       {"name", "namespace", "desired", "current", "ready", "age"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"DESIRED", "desired", R::Count},
        {"CURRENT", "current", R::Count},
        {"READY", "ready", R::Count},
        {"AGE", "age"}}},
      {"job list",
       {"name", "namespace", "completions", "duration", "status", "age"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"COMPLETIONS", "completions"},
        {"STATUS", "status"},
        {"DURATION", "duration"},
        {"AGE", "age"}}},
      {"cron job list",
       {"name", "namespace", "schedule", "suspend", "active", "age"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"SCHEDULE", "schedule"},
        {"SUSPEND", "suspend", R::Flag},
        {"ACTIVE", "active", R::Count},
        {"LAST", "lastSchedule"},
        {"AGE", "age"}}},
      {"ingress list",
       {"name", "namespace", "class", "hosts", "address", "ports", "age"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"CLASS", "class"},
        {"HOSTS", "hosts", R::List},
        {"ADDRESS", "address"},
        {"PORTS", "ports"},
        {"AGE", "age"}}},
      {"endpoints list",
       {"name", "namespace", "serviceName", "addresses", "age"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"SERVICE", "serviceName"},
        {"ADDRESSES", "addresses", R::Any},
        {"AGE", "age"}}},
      {"endpoint slice list",
       {"name", "namespace", "addressType", "endpoints", "ports", "age"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"TYPE", "addressType"},
        {"ENDPOINTS", "endpoints", R::Count},
        {"PORTS", "ports", R::Any},
        {"AGE", "age"}}},
      {"network policy list",
       {"name", "namespace", "podSelector", "policyTypes", "age"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"POD-SELECTOR", "podSelector"},
        {"TYPES", "policyTypes", R::List},
        {"AGE", "age"}}},
      {"config map list",
       {"name", "namespace", "dataCount", "age"},
       {{"NAME", "name"}, {"NAMESPACE", "namespace"}, {"KEYS", "dataCount", R::Count}, {"AGE", "age"}}},
      {"secret list",
       {"name", "namespace", "type", "keyCount", "age"},
       {{"NAME", "name"}, {"NAMESPACE", "namespace"}, {"TYPE", "type"}, {"KEYS", "keyCount", R::Count}, {"AGE", "age"}}},
      {"persistent volume claim list",
       {"name", "namespace", "status", "volume", "capacity", "storageClass", "age"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"STATUS", "status"},
        {"VOLUME", "volume"},
        {"CAPACITY", "capacity"},
        {"STORAGE", "storageClass"},
        {"AGE", "age"}}},
      {"service account list",
       {"name", "namespace", "secrets", "imagePullSecrets", "age"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"SECRETS", "secrets", R::List},
        {"PULL-SECRETS", "imagePullSecrets", R::List},
        {"AGE", "age"}}},
      {"role list",
       {"name", "namespace", "rulesCount", "rulesSummary", "age"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"RULES", "rulesCount", R::Count},
        {"RULE SUMMARY", "rulesSummary"},
        {"AGE", "age"}}},
      {"role binding list",
       {"name", "namespace", "roleRefKind", "roleRefName", "subjectsCount", "age"},
       {{"NAME", "name"},
        {"NAMESPACE", "namespace"},
        {"ROLE", "roleRefName", R::RoleRef},
        {"SUBJECTS", "subjectsCount", R::Count},
        {"AGE", "age"}}},
      {"node list",
       {"name", "status", "roles", "version", "age"},
       {{"NODE", "name"}, {"STATUS", "status"}, {"ROLES", "roles", R::List}, {"VERSION", "version"}, {"AGE", "age"}}},
      {"persistent volume list",
       {"name", "capacity", "accessModes", "reclaimPolicy", "status", "age"},
       {{"PV", "name"},
        {"STATUS", "status"},
        {"CAPACITY", "capacity"},
        {"ACCESS", "accessModes", R::List},
        {"RECLAIM", "reclaimPolicy"},
        {"AGE", "age"}}},
      {"storage class list",
       {"name", "provisioner", "reclaimPolicy", "volumeBindingMode", "isDefault", "age"},
       {{"NAME", "name"},
        {"PROVISIONER", "provisioner"},
        {"RECLAIM", "reclaimPolicy"},
        {"BINDING", "volumeBindingMode"},
        {"DEFAULT", "isDefault", R::Flag},
        {"AGE", "age"}}},
      {"custom resource definition list",
       {"name", "group", "kind", "plural", "scope", "versions"},
       {{"NAME", "name"},
        {"GROUP", "group"},
        {"KIND", "kind"},
        {"PLURAL", "plural"},
        {"SCOPE", "scope"},
        {"VERSIONS", "versions", R::List}}},
  };
  return kinds;
}

// The required keys are empty because this table is asked for directly. An empty key list fits any
// object, so adding this kind to a recognition list would make it swallow all the kinds behind it.
const TableKind& backup_volume_table() {
  static const TableKind kind{
      "backup volume table", {}, {{"VOLUME", "name"}, {"STATUS", "status"}, {"SIZE", "sizeBytes", R::Size}}};
  return kind;
}

// Reads the host path from `hostPath` and a flag from `included`, unlike the archive table, whose
// items use other member names. INDEX uses Count, so an item without an index shows 0.
const TableKind& backup_target_bind_mount_table() {
  static const TableKind kind{"backup target bind mount table",
                              {},
                              {{"INDEX", "index", R::Count},
                               {"HOST PATH", "hostPath"},
                               {"CONTAINER PATH", "containerPath"},
                               {"KIND", "kind"},
                               {"INCLUDED", "included", R::Flag},
                               {"SIZE", "sizeBytes", R::Size},
                               {"STATUS", "status"}}};
  return kind;
}

// Takes the host path from `originalHostPath` and ends with the outcome of the target probe, for
// example "unknown:timeout" for a result of "unknown" with the reason "timeout".
const TableKind& archive_bind_mount_table() {
  static const TableKind kind{"archive bind mount table",
                              {},
                              {{"INDEX", "index", R::Count},
                               {"HOST PATH", "originalHostPath"},
                               {"CONTAINER PATH", "containerPath"},
                               {"KIND", "kind"},
                               {"DATA", "hasData", R::Flag},
                               {"SIZE", "sizeBytes", R::Size},
                               {"TARGET PROBE", "targetProbe", R::ProbeResult}}};
  return kind;
}

}  // namespace tidewharf::cli::output
