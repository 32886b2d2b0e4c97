/*
 * Checks the quantity parsers against tables of texts and expected numbers, and the pod summary
 * through the JSON it is written as. The pod cases feed members of the wrong type on purpose, to
 * pin down which ones become null and which drop a whole row.
 */
#include "core/k8s/metrics.hpp"

#include <gtest/gtest.h>

#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

// The cases cover each unit path and its rounding: "500u" rounds up to 1 while "0.0009" is cut to
// 0. Signs, surrounding blanks and clamping at the upper end are pinned as well.
TEST(Quantities, Cpu) {
  const struct {
    const char* text;
    std::optional<std::int64_t> millicores;
  } cases[] = {{"250m", 250},     {"1", 1000},     {"0.5", 500},        {"2.0", 2000},     {"1.5m", std::nullopt},
               {"", std::nullopt}, {"100000u", 100}, {"1500u", 2},       {"499u", 0},       {"500u", 1},
               {"250000000n", 250}, {" 300m\t", 300}, {"1k", std::nullopt}, {"1e-3", 1},    {"0.0009", 0},
               {"+2", 2000},     {"-1", -1000},   {"+-1", std::nullopt}, {"inf", std::nullopt}, {"m", std::nullopt},
               {"-1500u", -2},   {"1e30", INT64_MAX}};
  for (const auto& c : cases) EXPECT_EQ(parse_cpu_millicores(c.text), c.millicores) << '"' << c.text << '"';
}

// Fractions and exponents are refused even where their value would be whole, as in "1e3". "1Ei" is
// the single unit that still fits, and "16Ei" overflows.
TEST(Quantities, Memory) {
  const struct {
    const char* text;
    std::optional<std::int64_t> bytes;
  } cases[] = {{"1Ki", 1024},        {"128Mi", 134217728}, {"1Gi", 1073741824}, {"1k", 1000},
               {"1M", 1000000},      {"2G", 2000000000},   {"1048576", 1048576}, {"1K", std::nullopt},
               {"1.5Gi", std::nullopt}, {"100m", std::nullopt}, {"Ki", std::nullopt}, {"", std::nullopt},
               {" 1Ei ", 1LL << 60}, {"16Ei", std::nullopt}, {"1e3", std::nullopt}, {"-1Ki", -1024}};
  for (const auto& c : cases) EXPECT_EQ(parse_memory_bytes(c.text), c.bytes) << '"' << c.text << '"';
}

// CPU sums to 2 + 3 = 5, since "lots" has no number. The entry named 5 and the one without a name
// vanish, and so do their 100m and 1 core. The numeric window and the numeric memory 7 become
// null, because only strings are read.
TEST(PodMetrics, RowsAndSums) {
  const auto object = testing::parse(R"({"metadata":{"name":"web","namespace":"prod"},"timestamp":"2024-05-01T10:00:00Z","window":15,
    "containers":[{"name":"a","usage":{"cpu":"2m","memory":"10Mi"}},{"name":"b","usage":{"cpu":"3m","memory":7}},
                  {"name":"c","usage":{"cpu":"lots"}},{"name":"d"},{"name":5,"usage":{"cpu":"100m"}},{"usage":{"cpu":"1"}}]})");
  testing::expect_writers(summarize_pod_metrics(object),
    R"({"name":"web","namespace":"prod","timestamp":"2024-05-01T10:00:00Z","window":null,"cpuMillicores":5,"memoryBytes":10485760,"containers":[)"
    R"({"name":"a","cpu":"2m","cpuMillicores":2,"memory":"10Mi","memoryBytes":10485760},)"
    R"({"name":"b","cpu":"3m","cpuMillicores":3,"memory":null,"memoryBytes":null},)"
    R"({"name":"c","cpu":"lots","cpuMillicores":null,"memory":null,"memoryBytes":null},)"
    R"({"name":"d","cpu":null,"cpuMillicores":null,"memory":null,"memoryBytes":null}]})");
  // An object in place of the containers array gives no rows and zero totals, not an error.
  testing::expect_writers(summarize_pod_metrics(testing::parse(R"({"containers":{}})")),
    R"({"name":"","namespace":"","timestamp":null,"window":null,"cpuMillicores":0,"memoryBytes":0,"containers":[]})");
  EXPECT_EQ(pod_metrics_api_resource().api_version, "metrics.k8s.io/v1beta1");
}

}  // namespace
}  // namespace tidewharf::core::k8s
