/*
 * Pins the JSON text of the progress and export items: key order, nulls for absent members,
 * escaping and number limits. The template sync items are also read back from the expected text
 * and compared with the original.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ipc_types/image_progress.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::ipc {
namespace {

using json::to_text;

TEST(ImageProgress, EveryKeyIsWrittenInOrderWhateverIsPresent) {
  EXPECT_EQ(to_text(PushImageProgress{.status = "Pushing"}), R"({"status":"Pushing","progress":null,"error":null})");
  EXPECT_EQ(to_text(PushImageProgress{}), R"({"status":null,"progress":null,"error":null})");
  EXPECT_EQ(to_text(BuildImageProgress{.error = "e"}), R"({"stream":null,"status":null,"progress":null,"error":"e"})");
  EXPECT_EQ(to_text(PullImageProgress{.id = "abc"}),
            R"({"status":null,"progress":null,"progressDetail":null,"id":"abc","error":null})");
  // Only current is given, which tests null at the inner level as well, and the key is
  // progress_detail, not progressDetail.
  EXPECT_EQ(to_text(VolumeBrowserPullEvent{.progress_detail = PullProgressDetail{.current = 5}}),
            R"({"status":null,"progress":null,"progress_detail":{"current":5,"total":null},"id":null})");
}

TEST(ImageProgress, TextsAreEscapedOntoOneLineAndIntegersWrittenInFull) {
  // The line break in stream must come out as a backslash and an n, so the item stays on one line
  // of text.
  EXPECT_EQ(to_text(BuildImageProgress{.stream = "Step 1/2 : RUN echo \"hi\"\n"}),
            R"({"stream":"Step 1/2 : RUN echo \"hi\"\n","status":null,"progress":null,"error":null})");
  // These limits lie beyond 2^53, where a double no longer holds every integer, so a detour
  // through floating point would change the digits.
  const PullProgressDetail extremes{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  EXPECT_EQ(to_text(extremes), R"({"current":-9223372036854775808,"total":9223372036854775807})");
}

TEST(ImageExportResult, KeepsKeyOrderAndPathsReadBackUnchanged) {
  EXPECT_EQ(to_text(ImageExportResult{.success = true, .message = "m"}),
            R"({"success":true,"message":"m","file_path":null})");
  const std::string path = "C:\\Users\\Zoë Ünal\\image archive.tar";
  const ImageExportResult result{true, "Image exported successfully to " + path, path};
  // Parsing the text and comparing values covers the backslashes and the letters outside ASCII
  // without fixing how the writer escapes them.
  const auto back = json::parse(to_text(result));
  EXPECT_EQ(back.at("file_path"), path);
  EXPECT_EQ(back.at("message"), "Image exported successfully to " + path);
}

TEST(TemplateSyncProgress, StagesAndReportsTakeTheirWireForms) {
  // The braces of an item fill progress first, then report. The importing stage has no payload, so
  // its tag stands alone in the object.
  const std::pair<TemplateSyncProgress, std::string> cases[] = {
      {{TemplateSyncStage::importing(), std::nullopt}, R"({"progress":{"stage":"importing"},"report":null})"},
      {{TemplateSyncStage::downloading(10, std::nullopt), std::nullopt},
       R"({"progress":{"stage":"downloading","receivedBytes":10,"totalBytes":null},"report":null})"},
      {{TemplateSyncStage::resolving(1, 3), std::nullopt},
       R"({"progress":{"stage":"resolving","done":1,"total":3},"report":null})"},
      {{std::nullopt, TemplateSyncReport{2, 1, 0}},
       R"({"progress":null,"report":{"imported":2,"skipped":1,"failed":0}})"},
  };
  for (const auto& [item, text] : cases) {
    EXPECT_EQ(to_text(item), text);
    // Reading the expected text has to restore the same alternative and payload, because the
    // comparison covers both.
    EXPECT_EQ(json::read_text<TemplateSyncProgress>(text), item) << text;
  }
}

}  // namespace
}  // namespace tidewharf::ipc
