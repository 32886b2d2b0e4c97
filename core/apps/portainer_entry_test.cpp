/*
 * Feeds small JSON texts to the entry and document readers and checks both what they keep and how
 * they refuse. Failures are matched by a fragment of the message, which ties each case to the
 * expected kind or missing member without fixing the full wording. The accepting cases show where
 * the strictness ends: null optionals, absent lists and unknown members.
 */
#include "core/apps/portainer_entry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/error.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::apps {
namespace {

using ::testing::HasSubstr;

// The reader's message, or "" when the entry reads.
std::string entry_error(std::string_view text) {
  // Only json::Error becomes a message; an exception of another type leaves the helper and fails
  // the calling test.
  try {
    read_portainer_entry(json::parse(text));
  } catch (const json::Error& e) {
    return e.what();
  }
  return "";
}

TEST(PortainerEntry, TitleOnlyReadsWithEverythingEmpty) {
  const auto entry = read_portainer_entry(json::parse(R"({"title":""})"));
  EXPECT_EQ(entry.title, "");
  EXPECT_FALSE(entry.type);
  EXPECT_TRUE(entry.env.empty() && entry.volumes.empty() && entry.ports.empty() && entry.labels.empty());
  EXPECT_FALSE(entry.repository);
  EXPECT_TRUE(entry.extra_fields.empty());
}

TEST(PortainerEntry, UnknownMembersKeptByName) {
  const auto entry = read_portainer_entry(
      json::parse(R"({"title":"t","privileged":true,"hostname":"h","Type":3,"type":null,
                      "repository":{"url":"u","extra":1},"volumes":[{"container":"/c"}]})"));
  // The three are privileged, hostname and Type. The null "type" is a known member and so not an
  // extra, and "extra" inside repository is not collected.
  EXPECT_EQ(entry.extra_fields.size(), 3u);
  EXPECT_EQ(entry.extra_fields.at("privileged"), true);
  EXPECT_EQ(entry.extra_fields.at("hostname"), "h");
  EXPECT_EQ(entry.extra_fields.at("Type"), 3);
  EXPECT_FALSE(entry.type);
  EXPECT_FALSE(entry.repository->stackfile);
  EXPECT_FALSE(entry.volumes[0].bind);
  EXPECT_FALSE(entry.volumes[0].readonly);
}

TEST(PortainerEntry, StrictKinds) {
  // Each row breaks one rule and names the fragment its message must contain. The last row is a
  // valid entry wrapped in a list, which is refused as a whole.
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", "missing field `title`"},
      {R"({"title":null})", "a string"},
      {R"({"title":5})", "a string"},
      {R"({"title":"t","type":300})", "u8"},
      {R"({"title":"t","type":-1})", "u8"},
      {R"({"title":"t","type":1.5})", "u8"},
      {R"({"title":"t","type":"3"})", "u8"},
      {R"({"title":"t","command":["a"]})", "a string"},
      {R"({"title":"t","ports":["80",81]})", "a string"},
      {R"({"title":"t","env":null})", "a sequence"},
      {R"({"title":"t","env":[{"name":"A","default":8080}]})", "a string"},
      {R"({"title":"t","env":[{"name":"A","select":null}]})", "a sequence"},
      {R"({"title":"t","env":[{"name":"A","select":[{"text":"a","value":"b","default":"true"}]}]})", "a boolean"},
      {R"({"title":"t","volumes":[{"bind":"/b"}]})", "missing field `container`"},
      {R"({"title":"t","labels":[{"name":"a","value":1}]})", "a string"},
      {R"({"title":"t","repository":"https://x"})", "struct PortainerRepo"},
      {R"([{"title":"t"}])", "struct PortainerEntry"},
  };
  for (const auto& [text, message] : cases) EXPECT_THAT(entry_error(text), HasSubstr(message)) << text;
  // The accepted counterpart: a null repository reads as absent, and an unknown member inside a
  // label is ignored.
  EXPECT_EQ(entry_error(R"({"title":"t","type":3,"repository":null,"labels":[{"name":"a","value":"b","x":1}]})"), "");
}

TEST(PortainerEntry, Document) {
  // The unknown "name" at document level does not disturb the read.
  const auto wrap = read_portainer_document(json::parse(R"({"version":"2","templates":[{"title":"a"}],"name":"x"})"));
  EXPECT_EQ(wrap.version, "2");
  ASSERT_EQ(wrap.templates.size(), 1u);
  EXPECT_TRUE(read_portainer_document(json::parse(R"({"templates":[]})")).templates.empty());
  // One bad element, as in [5], is enough to fail the whole document.
  const std::pair<const char*, const char*> failing[] = {
      {R"({"version":2,"templates":[]})", "a string"},
      {R"({"templates":null})", "a sequence"},
      {R"({"templates":{}})", "a sequence"},
      {R"({"templates":[5]})", "struct PortainerEntry"},
      {R"({"version":"2"})", "missing field `templates`"},
  };
  for (const auto& [text, message] : failing) {
    try {
      read_portainer_document(json::parse(text));
      // Reached only when the read did not throw; it records the failure and lets the remaining
      // cases run.
      ADD_FAILURE() << text;
    } catch (const json::Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(message)) << text;
    }
  }
}

}  // namespace
}  // namespace tidewharf::core::apps
