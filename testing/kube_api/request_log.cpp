#include "testing/kube_api/request_log.hpp"

namespace tidewharf::testing::kube_api {

nlohmann::json to_json(const RequestRecord& r) {
  return {{"method", r.method},
          {"path", r.path},
          {"query", r.query},
          {"contentType", r.content_type},
          {"accept", r.accept},
          {"body", r.body},
          {"user", r.user},
          {"auth", r.auth},
          {"connection", r.connection},
          {"status", r.status},
          {"impersonateUser", r.impersonate_user},
          {"impersonateGroups", r.impersonate_groups}};
}

void RequestLog::add(RequestRecord record) {
  if (record.body.size() > kBodyLimit) record.body.resize(kBodyLimit);
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
}

std::vector<RequestRecord> RequestLog::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace tidewharf::testing::kube_api
