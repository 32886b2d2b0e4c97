#pragma once

// The query of the schema routes.

#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// "format=mcp-tools" asks for the tool list instead of the document.
struct SchemaQuery {
  std::optional<std::string> format;

  friend bool operator==(const SchemaQuery&, const SchemaQuery&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::SchemaQuery> =
    record_def<ipc::SchemaQuery>("SchemaQuery", field("format", &ipc::SchemaQuery::format));

// Compiled once, in schema_query.cpp.
#define TIDEWHARF_IPC_TYPES_SCHEMA_QUERY_RECORDS(X) X(ipc::SchemaQuery)
TIDEWHARF_IPC_TYPES_SCHEMA_QUERY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
