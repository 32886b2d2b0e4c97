/*
 * Instantiates the records' JSON code that records.hpp declares extern.
 */
#include "core/time_series/records.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_TIME_SERIES_RECORDS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json
