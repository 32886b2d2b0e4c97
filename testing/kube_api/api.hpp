#pragma once

// The API itself, free of any transport: a request as the server read it
// (who sent it already settled) in, the answer out. The server and the
// control calls share one Api under its lock.

#include <nlohmann/json.hpp>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testing/kube_api/resources.hpp"
#include "testing/kube_api/store.hpp"

namespace tidewharf::testing::kube_api {

struct Identity {
  std::string user;
  std::vector<std::string> groups;
  std::string method;  // "token", "certificate", "exec"
};

struct ApiRequest {
  std::string method;
  std::string path;  // decoded, without the query
  std::multimap<std::string, std::string> query;
  std::string content_type;
  std::string accept;
  std::string body;
  Identity who;

  std::string param(const std::string& name) const;
};

struct ApiResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

// "/p?a=1&b=%2F" -> path and decoded parameters ("+" is a space in values).
std::string percent_decode(std::string_view text, bool plus_is_space);
std::multimap<std::string, std::string> parse_query(std::string_view query);

class Api {
 public:
  ApiResponse handle(const ApiRequest& request);

  // The object as the store keeps it after a create (`object` names its
  // kind through apiVersion and kind). Used to seed the cluster.
  nlohmann::json seed(const nlohmann::json& object);
  void clear();
  void compact();

  std::mutex& mutex() { return mutex_; }
  ResourceTable& resources() { return resources_; }
  Store& store() { return store_; }

 private:
  ApiResponse serve(const ApiRequest& request);
  const Resource& kind_of(const nlohmann::json& object) const;

  std::mutex mutex_;
  ResourceTable resources_;
  Store store_;
};

}  // namespace tidewharf::testing::kube_api
