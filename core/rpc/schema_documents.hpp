#pragma once

// The documents that describe the RPC interface to clients, made afresh
// from the catalogue on every request:
//  - the schema document {"version": "2", "commands": [entry...]}, one
//    entry per method in catalogue order;
//  - the tool list [{"name", "description", "inputSchema"}...] of the
//    plain callable methods, asked for with format=mcp-tools.
// Members keep the order written here; the routers serve the compact text.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/rpc/descriptor.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::rpc {

inline constexpr std::string_view rpc_schema_version = "2";
// Every frame of a streamed method is this envelope around its payload.
inline constexpr std::string_view stream_frame_envelope_name = "StreamFrameEnvelope";
// The one format value (exact, case-sensitive) that asks for the tool list.
inline constexpr std::string_view mcp_tools_format = "mcp-tools";
inline constexpr std::string_view rpc_schema_content_type = "application/json";

// The query of both schema routes.
struct RpcSchemaQuery {
  std::optional<std::string> format;
};

// What a schema request answers: the document, one method's entry, or a
// tool list (an array).
struct RpcSchemaResponse {
  enum class Kind { Document, Entry, Tools };
  Kind kind = Kind::Document;
  nlohmann::ordered_json body;
};

// One method: "rpc", "path", "cli", "params", "returns" (null),
// "returnsDoc", "hostBinding", "streaming", "destructive", "guiOnly",
// "callable", then "frame" {"envelope", "dataSchema"} for a streamed method
// and "session" for a session method; absent keys leave no trace.
nlohmann::ordered_json rpc_schema_entry_from_descriptor(const RpcDescriptor& descriptor,
                                                       json::SchemaOrder order = json::SchemaOrder::Insertion);

// {"name", "description", "inputSchema"}.
nlohmann::ordered_json rpc_tool_entry_from_descriptor(const RpcDescriptor& descriptor,
                                                     json::SchemaOrder order = json::SchemaOrder::Insertion);

// Only plain callable methods are tools.
bool is_rpc_tool(const RpcDescriptor& descriptor);

// Every document in the given order: the desktop program keeps insertion
// order, the daemon serves properties and definitions by name.
nlohmann::ordered_json build_rpc_schema_document(json::SchemaOrder order = json::SchemaOrder::Insertion);
nlohmann::ordered_json build_rpc_tool_list(json::SchemaOrder order = json::SchemaOrder::Insertion);
std::optional<nlohmann::ordered_json> lookup_rpc_schema_entry(std::string_view name, json::SchemaOrder order = json::SchemaOrder::Insertion);

// GET /v1/schema: the tool list for format "mcp-tools", the document for
// any other value or none.
RpcSchemaResponse build_rpc_schema_response(std::optional<std::string_view> format,
                                            json::SchemaOrder order = json::SchemaOrder::Insertion);

// GET /v1/schema/{rpc}: the entry, or with "mcp-tools" a list of the one
// tool; none for a name not in the catalogue and for the tool form of a
// method that is not a tool (the router answers 404 with an empty body).
std::optional<RpcSchemaResponse> rpc_schema_for_method(std::string_view name,
                                                       std::optional<std::string_view> format,
                                                       json::SchemaOrder order = json::SchemaOrder::Insertion);

// The compact JSON text served with rpc_schema_content_type and status 200.
std::string rpc_schema_response_text(const RpcSchemaResponse& response);

struct SchemaSource;
// The schema documents both local servers serve, properties and definitions
// ordered by name.
SchemaSource catalogue_schema_source();

}  // namespace tidewharf::core::rpc

namespace tidewharf::json {

template <>
inline constexpr auto record<core::rpc::RpcSchemaQuery> = record_def<core::rpc::RpcSchemaQuery>(
    "RpcSchemaQuery", field("format", &core::rpc::RpcSchemaQuery::format));

// Compiled once, in schema_documents.cpp.
#define TIDEWHARF_CORE_RPC_SCHEMA_DOCUMENTS_RECORDS(X) \
  X(core::rpc::RpcSchemaQuery)
TIDEWHARF_CORE_RPC_SCHEMA_DOCUMENTS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
