// The writers and readers of the workload records, compiled once, apart
// from the builders and in two halves: in one file they took over a minute.
#include "core/k8s/workload.hpp"

TIDEWHARF_CORE_K8S_WORKLOAD_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
