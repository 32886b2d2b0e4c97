/*
 * Turns the method catalogue's descriptors into JSON: a full schema document, a shorter tool list,
 * or the answer for a single method. The format decides between the two shapes, and the order
 * argument is passed down to the schema builders. catalogue_schema_source() wraps both lookups as
 * the callbacks the router's schema routes call.
 */
#include "core/rpc/schema_documents.hpp"

#include "core/rpc/router.hpp"

#include "core/rpc/catalogue.hpp"
#include "core/rpc/session_description.hpp"
#include "json/writer.hpp"

namespace tidewharf::core::rpc {

namespace {

// An absent format compares unequal, so it gets the full schema, as does any unknown format.
bool asks_for_tools(std::optional<std::string_view> format) { return format == mcp_tools_format; }

}  // namespace

nlohmann::ordered_json rpc_schema_entry_from_descriptor(const RpcDescriptor& d, json::SchemaOrder order) {
  // ordered_json keeps insertion order, so the assignments below fix the key order of the output.
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  entry["rpc"] = d.rpc;
  entry["path"] = d.path;
  entry["cli"] = d.cli;
  entry["params"] = d.params_schema(order);
  entry["returns"] = nullptr;
  entry["returnsDoc"] = d.returns_doc;
  entry["hostBinding"] = host_binding_text(d.host_binding);
  entry["streaming"] = d.streaming;
  entry["destructive"] = d.destructive;
  entry["guiOnly"] = d.gui_only;
  entry["callable"] = d.callable;
  // "frame" and "session" are left out entirely, not set to null, when the descriptor has no
  // function for them.
  if (d.frame_schema) {
    entry["frame"] = {{"envelope", stream_frame_envelope_name}, {"dataSchema", d.frame_schema(order)}};
  }
  if (d.session_info) entry["session"] = json::to_ordered(d.session_info());
  return entry;
}

nlohmann::ordered_json rpc_tool_entry_from_descriptor(const RpcDescriptor& d, json::SchemaOrder order) {
  return {{"name", d.rpc}, {"description", d.returns_doc}, {"inputSchema", d.params_schema(order)}};
}

// Decides both what the tool list holds and whether a single method can be asked for as a tool.
bool is_rpc_tool(const RpcDescriptor& d) { return d.callable && !d.streaming; }

nlohmann::ordered_json build_rpc_schema_document(json::SchemaOrder order) {
  nlohmann::ordered_json commands = nlohmann::ordered_json::array();
  for (const auto& [name, d] : build_rpc_catalog())
    commands.push_back(rpc_schema_entry_from_descriptor(d, order));
  return {{"version", rpc_schema_version}, {"commands", std::move(commands)}};
}

nlohmann::ordered_json build_rpc_tool_list(json::SchemaOrder order) {
  nlohmann::ordered_json tools = nlohmann::ordered_json::array();
  for (const auto& [name, d] : build_rpc_catalog()) {
    if (is_rpc_tool(d)) tools.push_back(rpc_tool_entry_from_descriptor(d, order));
  }
  return tools;
}

std::optional<nlohmann::ordered_json> lookup_rpc_schema_entry(std::string_view name, json::SchemaOrder order) {
  const auto d = take_rpc_descriptor(name);
  if (!d) return std::nullopt;
  return rpc_schema_entry_from_descriptor(*d, order);
}

RpcSchemaResponse build_rpc_schema_response(std::optional<std::string_view> format, json::SchemaOrder order) {
  if (asks_for_tools(format)) return {RpcSchemaResponse::Kind::Tools, build_rpc_tool_list(order)};
  return {RpcSchemaResponse::Kind::Document, build_rpc_schema_document(order)};
}

std::optional<RpcSchemaResponse> rpc_schema_for_method(std::string_view name,
                                                       std::optional<std::string_view> format,
                                                       json::SchemaOrder order) {
  const auto d = take_rpc_descriptor(name);
  if (!d) return std::nullopt;
  if (!asks_for_tools(format))
    return RpcSchemaResponse{RpcSchemaResponse::Kind::Entry, rpc_schema_entry_from_descriptor(*d, order)};
  // A known method that is no tool gives none, just like an unknown name, so the router answers
  // 404 in this format although the default format has an entry.
  if (!is_rpc_tool(*d)) return std::nullopt;
  // An array even for one tool, so the reader gets the same shape as from the full list.
  nlohmann::ordered_json tools = nlohmann::ordered_json::array();
  tools.push_back(rpc_tool_entry_from_descriptor(*d, order));
  return RpcSchemaResponse{RpcSchemaResponse::Kind::Tools, std::move(tools)};
}

std::string rpc_schema_response_text(const RpcSchemaResponse& response) {
  return json::write(response.body);
}

SchemaSource catalogue_schema_source() {
  return {
      .document = [](const std::optional<std::string>& format) {
        // Takes only the body: the Kind is dropped, since the router needs just the JSON.
        return build_rpc_schema_response(format, json::SchemaOrder::ByName).body;
      },
      .entry = [](std::string_view rpc,
                  const std::optional<std::string>& format) -> std::optional<nlohmann::ordered_json> {
        auto found = rpc_schema_for_method(rpc, format, json::SchemaOrder::ByName);
        if (!found) return std::nullopt;
        return std::move(found->body);
      },
  };
}

}  // namespace tidewharf::core::rpc

namespace tidewharf::json {

TIDEWHARF_CORE_RPC_SCHEMA_DOCUMENTS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
