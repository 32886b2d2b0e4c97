/*
 * Decides whether a kind can take a name, and makes random name suffixes and uids. check_name
 * returns quietly or throws the 422 error to send back, and it tests for an empty name, then
 * length, then pattern, so a name with several faults reports the first of these. generate_name
 * and new_uid draw from one random engine per thread, which needs no lock.
 */
#include "testing/kube_api/names.hpp"

#include <random>
#include <regex>

#include "testing/kube_api/resources.hpp"
#include "testing/kube_api/status.hpp"

namespace tidewharf::testing::kube_api {
namespace {

// Kinds whose names go into DNS labels.
bool label_named(const Resource& r) {
  // The group must be the core one, so a kind called Service in another group follows the looser
  // subdomain rule.
  return r.group.empty() &&
         (r.kind == "Namespace" || r.kind == "Service" || r.kind == "ReplicationController");
}

std::mt19937& random_engine() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return engine;
}

}  // namespace

void check_name(const Resource& r, const std::string& name) {
  if (name.empty()) {
    throw ApiError(
        422, "Invalid",
        r.kind +
            " \"\" is invalid: metadata.name: Required value: name or generateName is required",
        {{"kind", r.kind},
         {"causes",
          nlohmann::json::array({{{"reason", "FieldValueRequired"},
                                  {"message", "Required value: name or generateName is required"},
                                  {"field", "metadata.name"}}})}});
  }
  static const std::regex label("[a-z0-9]([-a-z0-9]*[a-z0-9])?");
  static const std::regex subdomain(
      "[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*");
  if (label_named(r)) {
    // Length is tested apart from the pattern, which sets no upper bound of its own.
    if (name.size() > 63)
      throw invalid(r.kind, name, "metadata.name", name, "must be no more than 63 characters");
    if (!std::regex_match(name, label)) {
      throw invalid(r.kind, name, "metadata.name", name,
                    "a lowercase RFC 1123 label must consist of lower case alphanumeric characters "
                    "or '-', and must "
                    "start and end with an alphanumeric character (e.g. 'my-name',  or '123-abc', "
                    "regex used for "
                    "validation is '[a-z0-9]([-a-z0-9]*[a-z0-9])?')");
    }
    // Stops here because the subdomain pattern below also allows dots.
    return;
  }
  if (name.size() > 253)
    throw invalid(r.kind, name, "metadata.name", name, "must be no more than 253 characters");
  if (!std::regex_match(name, subdomain)) {
    throw invalid(
        r.kind, name, "metadata.name", name,
        "a lowercase RFC 1123 subdomain must consist of lower case alphanumeric characters, '-' or "
        "'.', "
        "and must start and end with an alphanumeric character (e.g. 'example.com', regex used for "
        "validation is '[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*')");
  }
}

std::string generate_name(const std::string& prefix) {
  static constexpr char kAlphabet[] = "bcdfghjklmnpqrstvwxz2456789";
  // The bounds are inclusive and sizeof counts the closing zero byte: 27 characters give a size of
  // 28 and a last index of 26.
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  // 58 characters plus the five random ones make 63, the most a label may have, so a long prefix
  // is cut and the suffix is kept whole.
  std::string name = prefix.substr(0, 58);
  for (int i = 0; i < 5; ++i) name += kAlphabet[pick(random_engine())];
  return name;
}

std::string new_uid() {
  std::uniform_int_distribution<int> nibble(0, 15);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string uid;
  for (int i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      uid += '-';
    } else if (i == 14) {
      // The version digit of a random uid.
      uid += '4';
    } else if (i == 19) {
      // The variant digit must be 8, 9, a or b: a nibble of 7 gives 8 + 3 = 11, which is "b".
      uid += kHex[8 + nibble(random_engine()) % 4];
    } else {
      uid += kHex[nibble(random_engine())];
    }
  }
  return uid;
}

}  // namespace tidewharf::testing::kube_api
