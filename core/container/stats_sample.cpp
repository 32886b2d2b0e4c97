// The one compiled copy of the machinery of the records in stats_sample.hpp.

#include "core/container/stats_sample.hpp"

namespace tidewharf::json {

TIDEWHARF_CORE_CONTAINER_STATS_SAMPLE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
