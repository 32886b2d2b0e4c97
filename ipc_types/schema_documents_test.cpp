#include <gtest/gtest.h>

#include "ipc_types/notifier.hpp"
#include "json/writer.hpp"

namespace tidewharf::ipc {
namespace {

TEST(SchemaDocuments, NotificationParams) {
  const std::string head = R"({"$schema":"http://json-schema.org/draft-07/schema#",)";
  EXPECT_EQ(json::write(json::schema_document<ListNotificationChannelsParams>()),
            head + R"("title":"ListNotificationChannelsParams","type":"null"})");
  EXPECT_EQ(json::write(json::schema_document<CreateNotificationChannelParams>()),
            head + R"("title":"CreateNotificationChannelParams","type":"object","required":["name","url"],)"
                   R"("properties":{"name":{"type":"string"},"url":{"type":"string"},)"
                   R"("enabled":{"default":true,"type":"boolean"}}})");
}

}  // namespace
}  // namespace tidewharf::ipc
