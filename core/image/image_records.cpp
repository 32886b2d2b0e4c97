// The one compiled copy of the machinery of the records in image_records.hpp.

#include "core/image/image_records.hpp"

namespace tidewharf::json {

TIDEWHARF_CORE_IMAGE_IMAGE_RECORDS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
