/*
 * Checks the record's exact text, its writing to disk, and the context's token, start time and
 * cloning. The text is compared whole, so a new or reordered field means changing the expected
 * string too.
 */
#include "daemon/discovery.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "daemon/context.hpp"
#include "testing/paths.hpp"

namespace tidewharf::daemon {
namespace {

namespace fs = std::filesystem;

TEST(Discovery, RecordIsWrittenPrettyInDeclarationOrderWithoutTrailingLineEnd) {
  // The quote inside the token shows that it is escaped in the text.
  const DaemonContext context("/data", "tok\"en", "2026-01-02T03:04:05.5+00:00", std::make_shared<DaemonShared>(),
                              nullptr);
  const auto record = build_discovery_record(context, 52311);
  EXPECT_EQ(discovery_text(record),
            "{\n"
            "  \"version\": 1,\n"
            "  \"pid\": " + std::to_string(::getpid()) + ",\n"
            "  \"port\": 52311,\n"
            "  \"token\": \"tok\\\"en\",\n"
            "  \"startedAt\": \"2026-01-02T03:04:05.5+00:00\",\n"
            "  \"guiVersion\": \"0.1.0\",\n"
            "  \"serverVersion\": \"0.1.0\",\n"
            "  \"serverKind\": \"daemon\"\n"
            "}");
}

TEST(Discovery, WriteRecreatesTheFolderAndReplacesAStaleFileOwnerOnly) {
  testing::TempDir dir("tw-disc");
  // The "gone" folder does not exist yet, so the first write has to make it; the second, with port
  // 2 instead of 1, has to replace what the first left.
  const auto path = discovery_file_path(dir / "gone");
  IpcDiscovery record{.pid = 7, .port = 1, .token = "t", .started_at = "s"};
  write_discovery_file(path, record);
  record.port = 2;
  write_discovery_file(path, record);
  EXPECT_EQ(testing::read_file(path), discovery_text(record));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DaemonContext, TokensAreFreshRandomHex) {
  const auto a = make_bearer_token();
  const auto b = make_bearer_token();
  EXPECT_NE(a, b);
  // 64 hex digits carry 32 bytes.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);

  const auto context = build_daemon_context("/data", nullptr);
  EXPECT_EQ(context.started_at().substr(context.started_at().size() - 6), "+00:00");
  const auto copy = clone_daemon_context(context);
  // Same address, not just equal contents: a clone works on the original's shared state.
  EXPECT_EQ(&copy.shared(), &context.shared());
  EXPECT_EQ(copy.token(), context.token());
}

}  // namespace
}  // namespace tidewharf::daemon
