// The writers and readers of the job records, compiled once (see
// workload_records.cpp).
#include "core/k8s/workload.hpp"

TIDEWHARF_CORE_K8S_WORKLOAD_JOB_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
