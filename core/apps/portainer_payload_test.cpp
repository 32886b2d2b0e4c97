/*
 * Checks how a payload is read as a whole: what a bare list leaves out, what makes a document
 * fail, and which ids come out. Failures are compared by message through payload_error, and ids
 * through external_ids, which keeps the order of the list.
 */
#include "core/apps/portainer_payload.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/apps/catalog_parse_error.hpp"
#include "core/apps/content_hash.hpp"

namespace tidewharf::core::apps {
namespace {

using ::testing::HasSubstr;

// Gives "" when nothing is thrown, so a payload accepted by mistake fails the comparison. An
// exception of another type passes through and fails the test.
std::string payload_error(std::string_view text) {
  try {
    parse_portainer_payload(text, "src");
  } catch (const CatalogParseError& e) {
    return e.what();
  }
  return "";
}

std::vector<std::string> external_ids(const std::vector<NewSourceTemplate>& templates) {
  std::vector<std::string> out;
  for (const auto& t : templates) out.push_back(t.external_id);
  return out;
}

TEST(PortainerPayload, BareListSkipsWhatItCannotRead) {
  // Of four elements one is left: 5 and "s" are no objects, and the last has no title. The unknown
  // member "zz" must survive in the raw JSON.
  const auto templates = parse_portainer_payload(R"([{"title":"Web App","image":"x","zz":[1]},5,"s",{"image":"y"}])", "src");
  ASSERT_EQ(templates.size(), 1u);
  const auto& t = templates[0];
  EXPECT_EQ(t.external_id, "web-app");
  EXPECT_EQ(t.name, "Web App");
  EXPECT_EQ(t.source_id, "src");
  EXPECT_EQ(t.description, "");
  EXPECT_FALSE(t.website);
  EXPECT_FALSE(t.compose_content);
  EXPECT_EQ(t.content_hash, compute_template_content_hash(t.config));
  EXPECT_EQ(t.raw.at("zz"), nlohmann::json::array({1}));
  EXPECT_EQ(t.id.size(), 36u);
}

// Elements of the kind that a bare list skips are fatal inside a document.
TEST(PortainerPayload, DocumentFailsWhole) {
  EXPECT_THAT(payload_error(R"({"templates":[{"title":"a"},5,"s",{"image":"y"}]})"),
              HasSubstr("struct PortainerEntry"));
  EXPECT_THAT(payload_error(R"({"templates":[{"title":"a"},{"image":"y"}]})"), HasSubstr("missing field `title`"));
  EXPECT_THAT(payload_error(R"({"templates":null})"), HasSubstr("invalid type"));
  // A numeric version is refused, whereas a null one is accepted, as a later test shows.
  EXPECT_THAT(payload_error(R"({"version":2,"templates":[]})"), HasSubstr("invalid type"));
  for (const char* shape : {R"({"name":"x"})", R"("s")", "null", "5"}) {
    EXPECT_EQ(payload_error(shape), "unexpected portainer payload shape") << shape;
  }
  EXPECT_THAT(payload_error("[] []"), HasSubstr("trailing characters at line 1"));
  EXPECT_THAT(payload_error("[{"), HasSubstr("line 1"));
}

TEST(PortainerPayload, DocumentPairsRawElementsAndMakesIdsUnique) {
  // Keys are repeated on purpose. The last "templates" and the last "image" win, in the entry as
  // well as in the raw JSON, so the title "x" must not turn up.
  const std::string doc =
      R"({"version":"2","name":"n","templates":[{"title":"x"}],"templates":[
          {"title":"Foo","image":"a","image":"b"},{"title":"Foo"},{"title":"foo-2"},{"title":"!!"}]})";
  const auto first = parse_portainer_payload(doc, "src");
  // The second "Foo" takes "foo-2", so the title "foo-2" has to move on to "foo-2-2". "!!" leaves
  // nothing for a slug and becomes "app".
  EXPECT_EQ(external_ids(first), (std::vector<std::string>{"foo", "foo-2", "foo-2-2", "app"}));
  EXPECT_EQ(first[0].config.image, "b");
  EXPECT_EQ(first[0].raw, nlohmann::json::parse(R"({"title":"Foo","image":"b"})"));
  const auto second = parse_portainer_payload(doc, "src");
  EXPECT_EQ(external_ids(second), external_ids(first));
  EXPECT_EQ(second[0].content_hash, first[0].content_hash);
  // The id is drawn anew on each parse, while the external id and the content hash repeat.
  EXPECT_NE(second[0].id, first[0].id);
  EXPECT_TRUE(parse_portainer_payload("[]", "src").empty());
  EXPECT_TRUE(parse_portainer_payload(R"({"templates":[]})", "src").empty());
  EXPECT_EQ(parse_portainer_payload(R"({"version":null,"templates":[]})", "src").size(), 0u);
}

TEST(PortainerPayload, PairingWithoutElements) {
  // Two entries meet one raw element, so the second must be paired with null rather than read past
  // the end.
  const auto pairs = pair_portainer_entries_with_raw({PortainerEntry{.title = "a"}, PortainerEntry{.title = "b"}},
                                                     nlohmann::json::parse(R"({"templates":[{"t":1}]})"));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].second, nlohmann::json::parse(R"({"t":1})"));
  EXPECT_TRUE(pairs[1].second.is_null());
}

}  // namespace
}  // namespace tidewharf::core::apps
