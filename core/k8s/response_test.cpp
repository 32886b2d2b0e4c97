#include "core/k8s/response.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error/core_error_test_support.hpp"
#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

// A generated row: {"v":"xxx..."} with as many x as asked.
struct FillerRow {
  std::string v;
};

// Counts how often the first row of a list is written: every measurement
// of a non-empty prefix writes it once.
struct CountingRow {
  int index = 0;
  std::string v;
};
int first_row_writes = 0;

}  // namespace
}  // namespace tidewharf::core::k8s

namespace tidewharf::json {
template <>
inline constexpr auto record<core::k8s::FillerRow> =
    record_def<core::k8s::FillerRow>("FillerRow", field("v", &core::k8s::FillerRow::v));
template <>
struct codec<core::k8s::CountingRow> {
  static std::string expected() { return "CountingRow"; }
  static nlohmann::ordered_json write(const core::k8s::CountingRow& row) {
    if (row.index == 0) ++core::k8s::first_row_writes;
    return {{"v", row.v}};
  }
};
}  // namespace tidewharf::json

namespace tidewharf::core::k8s {
namespace {

constexpr std::uint64_t L = K8S_RESPONSE_LIMIT_BYTES;
// {"items":[ ... ],"forbidden":false,"truncated":false}
constexpr std::uint64_t envelope = 48;
// {"v":""} and the comma before every row but the first.
constexpr std::uint64_t row_frame = 8;

// n rows whose response, with `truncated` false, is exactly `total` bytes.
std::vector<FillerRow> rows_totalling(std::size_t n, std::uint64_t total) {
  std::uint64_t payload = total - envelope - n * row_frame - (n - 1);
  std::vector<FillerRow> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t len = payload / (n - i);
    rows[i].v.assign(len, 'x');
    payload -= len;
  }
  return rows;
}

std::uint64_t measured(const std::vector<FillerRow>& rows, bool truncated) {
  return encoded_list_response_size(std::span<const FillerRow>(rows), false, truncated);
}

TEST(ListBound, EnvelopeWritersAndEmptyLists) {
  testing::expect_writers(K8sListResponse<FillerRow>{{{"a"}}, false, false},
                          R"({"items":[{"v":"a"}],"forbidden":false,"truncated":false})");
  EXPECT_EQ(json::to_text(forbidden_list_response<FillerRow>()).size(), 47u);
  const auto empty = bound_list_response(std::vector<FillerRow>{});
  EXPECT_EQ(json::to_text(empty), R"({"items":[],"forbidden":false,"truncated":false})");
  EXPECT_EQ(measured({}, false), envelope);
  // A refused list keeps no rows and is never cut.
  testing::expect_writers(forbidden_list_response<nlohmann::json>(), R"({"items":[],"forbidden":true,"truncated":false})");
}

TEST(ListBound, ByteBoundaryWithGeneratedRows) {
  auto exact = rows_totalling(64, L);
  ASSERT_EQ(measured(exact, false), L);
  const auto whole = bound_list_response(exact);
  EXPECT_EQ(whole.items.size(), 64u);
  EXPECT_FALSE(whole.truncated);
  EXPECT_FALSE(whole.forbidden);

  auto over = rows_totalling(64, L + 1);
  ASSERT_EQ(measured(over, false), L + 1);
  // Over by exactly the byte that `true` saves: the full list would fit
  // with `truncated` true, yet the last row still goes.
  ASSERT_EQ(measured(over, true), L);
  const auto cut = bound_list_response(over);
  EXPECT_TRUE(cut.truncated);
  ASSERT_EQ(cut.items.size(), 63u);
  for (std::size_t i = 0; i < cut.items.size(); ++i) EXPECT_EQ(cut.items[i].v, over[i].v);
  EXPECT_LE(measured(cut.items, true), L);
}

TEST(ListBound, KeepsTheLongestPrefixThatFits) {
  // Rows of 100 000 bytes: k rows take 48 + k * 100 008 + (k - 1) bytes.
  std::vector<FillerRow> rows(60, FillerRow{std::string(100000, 'y')});
  const std::uint64_t per_row = 100000 + row_frame + 1;
  const std::size_t k = (L - envelope + 2) / per_row;  // with `truncated` true, one byte less
  const auto cut = bound_list_response(rows);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.items.size(), k);
  auto longer = cut.items;
  longer.push_back(rows.back());
  EXPECT_LE(measured(cut.items, true), L);
  EXPECT_GT(measured(longer, true), L);
}

TEST(ListBound, OneRowOverTheCapLeavesNoRows) {
  const auto cut = bound_list_response(std::vector<FillerRow>{{std::string(L, 'z')}});
  EXPECT_TRUE(cut.items.empty());
  EXPECT_TRUE(cut.truncated);
  EXPECT_FALSE(cut.forbidden);
  EXPECT_EQ(json::to_text(cut).size(), 47u);
}

TEST(ListBound, GenericObjectsAreMeasuredAsTheyAre) {
  std::vector<nlohmann::json> objects(3, nlohmann::json{{"kind", "Pod"}, {"metadata", {{"name", "a"}}}});
  const auto all = bound_list_response(objects);
  EXPECT_EQ(json::to_text(all),
            R"({"items":[{"kind":"Pod","metadata":{"name":"a"}},{"kind":"Pod","metadata":{"name":"a"}},)"
            R"({"kind":"Pod","metadata":{"name":"a"}}],"forbidden":false,"truncated":false})");
}

TEST(ListBound, CountsEncodings) {
  const std::size_t n = 1000;
  std::vector<CountingRow> rows(n);
  for (std::size_t i = 0; i < n; ++i) rows[i] = {static_cast<int>(i), std::string(100, 'c')};
  first_row_writes = 0;
  EXPECT_FALSE(bound_list_response(rows).truncated);
  EXPECT_EQ(first_row_writes, 1);

  for (auto& row : rows) row.v.assign(8000, 'c');
  first_row_writes = 0;
  const auto cut = bound_list_response(rows);
  ASSERT_TRUE(cut.truncated);
  // Every measurement but the one of the empty list writes the first row.
  const int encodings = first_row_writes + 1;
  EXPECT_LE(encodings, 2 + static_cast<int>(std::ceil(std::log2(static_cast<double>(n)))));
}

TEST(ResponseLimit, SingleObjectIsRefusedNeverCut) {
  EXPECT_NO_THROW(ensure_response_within_limit(nlohmann::json{{"a", std::string(1000, 'q')}}));
  // {"a":"..."} is 8 bytes around the string.
  EXPECT_NO_THROW(ensure_response_within_limit(nlohmann::json{{"a", std::string(L - 8, 'q')}}));
  const auto e = error::core_error_of(
      [] { ensure_response_within_limit(nlohmann::json{{"a", std::string(L - 7, 'q')}}); });
  EXPECT_EQ(e.code(), "other_error");
  EXPECT_STREQ(e.what(), "Kubernetes response is too large (4194305 bytes, limit 4194304 bytes)");
}

TEST(TruncatedNames, SortedAndCutToThree) {
  testing::expect_writers(truncated_names({"e", "d", "c", "b", "a"}),
                          R"({"names":["a","b","c"],"count":5,"truncated":true})");
  testing::expect_writers(truncated_names({"ab", "a", "b"}), R"({"names":["a","ab","b"],"count":3,"truncated":false})");
  testing::expect_writers(truncated_names({}), R"({"names":[],"count":0,"truncated":false})");
}

}  // namespace
}  // namespace tidewharf::core::k8s
