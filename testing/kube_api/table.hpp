#pragma once

// The server-side printing of a list or an object as a meta.k8s.io/v1 Table,
// with the columns a real server gives the kinds the tests look at and Name
// and Age for the rest.

#include <nlohmann/json.hpp>
#include <string>

namespace tidewharf::testing::kube_api {

struct Resource;

// `items` are the objects; `include` is the includeObject parameter
// ("None", "Object" or the default "Metadata").
nlohmann::json render_table(const Resource& resource, const nlohmann::json& items,
                            const std::string& resource_version, const std::string& include);

// "5s", "3m20s", "4h", "12d": how old a creationTimestamp is.
std::string age_of(const std::string& timestamp);

}  // namespace tidewharf::testing::kube_api
