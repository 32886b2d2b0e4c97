#pragma once

// The naming rules of the API: which names a kind takes, and the random
// suffix a generateName gets.

#include <string>

namespace tidewharf::testing::kube_api {

struct Resource;

// Throws the 422 a real server gives for a name this kind cannot take.
void check_name(const Resource& resource, const std::string& name);
// `prefix` and five random characters from the server's alphabet.
std::string generate_name(const std::string& prefix);
// A fresh version 4 uid.
std::string new_uid();

}  // namespace tidewharf::testing::kube_api
