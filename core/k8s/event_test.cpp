/*
 * Checks how Kubernetes JSON becomes event, condition and owner rows, by feeding small literal
 * objects to the functions of event.hpp and comparing the written records with exact JSON text.
 * Many of the cases turn on what is absent: which other field steps in, and whether the row then
 * holds null or an empty string.
 */
#include "core/k8s/event.hpp"

#include <gtest/gtest.h>

#include "core/error/core_error_test_support.hpp"
#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

using testing::expect_writers;
using testing::parse;

// Each case gives one event and the text expected from both row shapes. In the first, eventTime
// fills both missing timestamps (.5 is written as .500) and the namespace comes from metadata. In
// the second, the involved object's namespace `inv` wins over `own`, and the series supplies count
// 4 and the last time. In the third, the event's own count 2 wins over the series' 9.
TEST(EventRows, FallbacksOfBothRows) {
  const struct {
    const char* event;
    const char* embedded;
    const char* listed;
  } cases[] = {
      {R"({"eventTime":"2024-05-01T10:00:00.5Z","metadata":{"namespace":"own"},"involvedObject":{"name":"p","kind":"Pod","apiVersion":"v1"},"reason":"Pulled","message":"m","type":"Normal"})",
       R"({"reason":"Pulled","message":"m","eventType":"Normal","involvedObject":"p","involvedKind":"Pod","namespace":"own","apiVersion":"v1","firstTimestamp":"2024-05-01T10:00:00.500+00:00","lastTimestamp":"2024-05-01T10:00:00.500+00:00","count":null})",
       R"({"reason":"Pulled","message":"m","eventType":"Normal","involvedObject":"p","involvedKind":"Pod","namespace":"own","firstTimestamp":"2024-05-01T10:00:00.500+00:00","lastTimestamp":"2024-05-01T10:00:00.500+00:00","count":null})"},
      {R"({"firstTimestamp":"2024-05-01T10:00:00Z","series":{"count":4,"lastObservedTime":"2024-05-01T11:00:00Z"},"involvedObject":{"namespace":"inv"},"metadata":{"namespace":"own"}})",
       R"({"reason":null,"message":null,"eventType":null,"involvedObject":"","involvedKind":null,"namespace":"inv","apiVersion":null,"firstTimestamp":"2024-05-01T10:00:00+00:00","lastTimestamp":"2024-05-01T11:00:00+00:00","count":4})",
       R"({"reason":null,"message":null,"eventType":null,"involvedObject":"","involvedKind":"","namespace":"inv","firstTimestamp":"2024-05-01T10:00:00+00:00","lastTimestamp":"2024-05-01T11:00:00+00:00","count":4})"},
      {R"({"count":2,"series":{"count":9},"lastTimestamp":"2024-05-01T12:00:00Z"})",
       R"({"reason":null,"message":null,"eventType":null,"involvedObject":"","involvedKind":null,"namespace":null,"apiVersion":null,"firstTimestamp":null,"lastTimestamp":"2024-05-01T12:00:00+00:00","count":2})",
       R"({"reason":null,"message":null,"eventType":null,"involvedObject":"","involvedKind":"","namespace":"","firstTimestamp":null,"lastTimestamp":"2024-05-01T12:00:00+00:00","count":2})"},
  };
  for (const auto& c : cases) {
    const auto event = parse(c.event);
    expect_writers(summarize_embedded_event(Field(event)), c.embedded);
    expect_writers(summarize_event(Field(event)), c.listed);
  }
}

// A field of the wrong JSON type is not treated as missing: the string under `count` throws, and
// the message names the field, the type found and the type expected.
TEST(EventRows, WrongKindOfFieldIsOneDecodeError) {
  const auto event = parse(R"({"count":"two"})");
  const auto e = error::core_error_of([&] { summarize_embedded_event(Field(event)); });
  EXPECT_EQ(e.code(), "other_error");
  EXPECT_STREQ(e.what(), "failed to decode Kubernetes object: `count` is a string, expected an integer");
}

// The input has Progressing before Available, so index 0 tells the two functions apart: input
// order keeps Progressing there, sorting moves Available up.
TEST(Conditions, CopiedInOrderOrSortedByType) {
  const auto conditions = parse(
      R"([{"type":"Progressing","status":"True","lastTransitionTime":"2024-05-01T10:00:00Z","reason":"R","message":"M"},)"
      R"({"type":"Available","status":"False"}])");
  const auto in_order = collect_conditions(Field(conditions));
  // Stops the test on a wrong size, because the lines below index both elements.
  ASSERT_EQ(in_order.size(), 2u);
  expect_writers(in_order[0],
                 R"({"conditionType":"Progressing","status":"True","reason":"R","message":"M","lastTransition":"2024-05-01T10:00:00+00:00"})");
  expect_writers(in_order[1], R"({"conditionType":"Available","status":"False","reason":null,"message":null,"lastTransition":null})");
  EXPECT_EQ(collect_sorted_conditions(Field(conditions))[0].condition_type, "Available");
}

// Position alone does not decide: rs-a has no controller flag and is passed over for rs-b. A flag
// that is false, or a default-made Field, gives an empty optional.
TEST(OwnerRefs, FirstControllerOnly) {
  const auto refs = parse(
      R"([{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"rs-a"},{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"rs-b","controller":true}])");
  expect_writers(*controller_owner_ref(Field(refs)), R"({"apiVersion":"apps/v1","kind":"ReplicaSet","name":"rs-b"})");
  EXPECT_FALSE(controller_owner_ref(Field(parse(R"([{"kind":"ReplicaSet","name":"a","controller":false}])"))));
  EXPECT_FALSE(controller_owner_ref(Field()));
}

}  // namespace
}  // namespace tidewharf::core::k8s
