#pragma once

// Each Kubernetes record's writers are instantiated once, in its area's
// .cpp: the header says so beside the record's table with
// TIDEWHARF_K8S_EXTERN_RECORD(T), the area's .cpp instantiates it with
// TIDEWHARF_K8S_RECORD_INSTANCE(T).

#include "json/record.hpp"

#define TIDEWHARF_K8S_EXTERN_RECORD(T) extern template struct ::tidewharf::json::record_codec<T>
#define TIDEWHARF_K8S_RECORD_INSTANCE(T) template struct ::tidewharf::json::record_codec<T>
