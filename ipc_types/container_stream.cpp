#include "ipc_types/container_stream.hpp"

namespace tidewharf::ipc {

nlohmann::json log_line_to_json_value(const LogLine& line) { return json::to_value(line); }

void write_log_line_json(const LogLine& line, std::string& sink) { sink += json::to_text(line); }

void write_stats_snapshot_json(const StatsSnapshot& snapshot, std::string& sink) { sink += json::to_text(snapshot); }

}  // namespace tidewharf::ipc

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_CONTAINER_STREAM_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
