#include "json/sorted_json_text.hpp"

#include "json/writer.hpp"

namespace tidewharf::json {

SortedJsonText sorted_json_text(const nlohmann::json& value) { return SortedJsonText{write(value)}; }

}  // namespace tidewharf::json
