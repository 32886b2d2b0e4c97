/*
 * Checks that a logger made before init_logging also reaches the file, and that rotation keeps the
 * current file within its cap.
 */
#include "platform/logging.hpp"

#include <gtest/gtest.h>

#include "testing/paths.hpp"

namespace tidewharf::platform {
namespace {

TEST(Logging, ModuleLoggersWriteToTheRotatingFileWithinItsCap) {
  testing::TempDir tmp;
  auto file = tmp / "logs" / "daemon.log";
  auto early = module_logger("test.early");
  init_logging(file, 2);
  auto late = module_logger("test.late");
  EXPECT_EQ(module_logger("test.late"), late) << "one logger per name";

  early->info("from the early logger");
  late->info("from the late logger");
  std::string line(1000, 'x');
  // Over 2.5 MB against a cap of 1 MB: two rotations, so the early line moves to the second old
  // file, which is still kept.
  for (int i = 0; i < 2500; ++i) late->info(line);
  late->flush();
  early->flush();

  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_LE(std::filesystem::file_size(file), kLogFileMaxBytes);
  EXPECT_TRUE(std::filesystem::exists(tmp / "logs" / "daemon.1.log")) << "rotated";
  std::string all;
  for (const char* name : {"daemon.log", "daemon.1.log", "daemon.2.log"}) {
    if (std::filesystem::exists(tmp / "logs" / name)) all += testing::read_file(tmp / "logs" / name);
  }
  EXPECT_NE(all.find("from the early logger"), std::string::npos) << "loggers made before init";
  // Loggers stay registered after the test, so their file sink is taken away here.
  init_logging(std::nullopt);
}

}  // namespace
}  // namespace tidewharf::platform
