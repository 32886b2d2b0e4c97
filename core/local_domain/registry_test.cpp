/*
 * Checks the registry by replacing its whole content and then querying it, with run_async turning
 * each coroutine into a plain result to assert on.
 */
#include "core/local_domain/registry.hpp"

#include <gtest/gtest.h>


#include "testing/async.hpp"

namespace tidewharf::core::local_domain {
namespace {

LocalDomain registry_record(std::string domain, LocalDomainTargetState target, std::string id = "id") {
  return {std::move(id), "LOCALHOST", "web", std::move(domain), target, db::UtcTime{}};
}

TEST(LocalDomainRegistry, LookupIsByteForByteOverTheWholeList) {
  LocalDomainRegistry registry;
  // Two records share one name and differ in id and port, so the id found tells which of them was
  // kept.
  testing::run_async(registry.replace_all({registry_record("app.tidewharf.localhost", Ready{80}, "first"),
                                           registry_record("old.tidewharf.localhost", NeedsReselection{}),
                                           registry_record("app.tidewharf.localhost", Ready{81}, "second")}));
  struct Case {
    std::string host;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"app.tidewharf.localhost", "second"},  // the later record of a name wins
      {"old.tidewharf.localhost", "id"},      // found although not routable
      {"App.tidewharf.localhost", std::nullopt},
      {"app.tidewharf.localhost:8080", std::nullopt},
      {"app.tidewharf.localhost.", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = testing::run_async(registry.lookup(c.host));
    // Compares ids, with nullopt for a miss, so both a wrong record and an unexpected hit fail.
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.id) << c.host;
  }
}

TEST(LocalDomainRegistry, CountsAndReadyRecords) {
  struct Case {
    std::vector<LocalDomain> records;
    bool has_records;
    bool has_ready;
  };
  // Pending and reselection records count as records but not as ready; in the last case a single
  // Ready entry is enough.
  const Case cases[] = {
      {{}, false, false},
      {{registry_record("a.tidewharf.localhost", NeedsReselection{})}, true, false},
      {{registry_record("a.tidewharf.localhost", LegacyPending{})}, true, false},
      {{registry_record("a.tidewharf.localhost", LegacyPending{}), registry_record("b.tidewharf.localhost", Ready{1})},
       true, true},
  };
  LocalDomainRegistry registry;
  // This name is in none of the cases, so finding it later would mean that old entries survived.
  // Even the empty first list has to remove it.
  testing::run_async(registry.replace_all({registry_record("x.tidewharf.localhost", Ready{80})}));
  for (const Case& c : cases) {
    testing::run_async(registry.replace_all(c.records));
    EXPECT_EQ(testing::run_async(registry.has_records()), c.has_records);
    EXPECT_EQ(testing::run_async(registry.has_ready_records()), c.has_ready);
    EXPECT_FALSE(testing::run_async(registry.lookup("x.tidewharf.localhost")));  // replaced whole
  }
}

}  // namespace
}  // namespace tidewharf::core::local_domain
