#pragma once

// Each Kubernetes record's writers are compiled once, in its area's .cpp.
// Every header of records lists them once, beside their tables:
//
//   #define TIDEWHARF_CORE_K8S_POD_RECORDS(X) X(tidewharf::core::k8s::K8sPodSummary) ...
//   TIDEWHARF_CORE_K8S_POD_RECORDS(TIDEWHARF_K8S_EXTERN_RECORD)
//
// and the area's .cpp instantiates the list:
//
//   TIDEWHARF_CORE_K8S_POD_RECORDS(TIDEWHARF_K8S_RECORD_INSTANCE)

#include "json/record.hpp"

#define TIDEWHARF_K8S_EXTERN_RECORD(T) extern template struct ::tidewharf::json::record_codec<T>;
#define TIDEWHARF_K8S_RECORD_INSTANCE(T) template struct ::tidewharf::json::record_codec<T>;
