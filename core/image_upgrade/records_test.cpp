/*
 * Checks what a check outcome turns into: a pending update to announce, or an error record. The
 * first test runs a table of outcomes against one watch and one set of containers, changing the
 * last announced digest for each row. The second pins the error texts, which carry a prefix for
 * some kinds and none for others.
 */
#include "core/image_upgrade/records.hpp"

#include <gtest/gtest.h>

#include "core/image_upgrade/error.hpp"

namespace tidewharf::core::image_upgrade {
namespace {

TEST(UpgradeRunRecords, WhatARunCollectsForItsNotice) {
  ImageUpgradeWatch watch;
  watch.id = "w";
  watch.host_id = "h";
  watch.image_ref = "app:1";
  // Shared by all the rows: of the three containers, just "behind" has a local digest that differs
  // from "sha256:new".
  const std::vector<ContainerBrief> affected = {
      {"1", "no-digest", std::nullopt}, {"2", "current", "app@sha256:new"}, {"3", "behind", "app@sha256:old"}};
  // A row is collected when an upgrade is available, the remote digest is known and it was not the
  // one announced last. The last two rows carry a new digest too, so the status alone must turn
  // them down.
  struct Case {
    ImageUpgradeStatus status;
    std::optional<std::string> remote;
    std::optional<std::string> announced;
    bool collected;
  } cases[] = {
      {ImageUpgradeStatus::UpgradeAvailable, "sha256:new", std::nullopt, true},
      {ImageUpgradeStatus::UpgradeAvailable, "sha256:new", "sha256:older", true},
      {ImageUpgradeStatus::UpgradeAvailable, "sha256:new", "sha256:new", false},
      {ImageUpgradeStatus::UpgradeAvailable, std::nullopt, std::nullopt, false},
      {ImageUpgradeStatus::UpToDate, "sha256:new", std::nullopt, false},
      {ImageUpgradeStatus::Error, "sha256:new", std::nullopt, false},
  };
  for (const auto& c : cases) {
    watch.last_notified_digest = c.announced;
    const auto pending =
        pending_update_for(watch, {.status = c.status, .remote_digest = c.remote, .affected_containers = affected});
    // Stops the test on a mismatch, since the checks below read the pending update; the message
    // tells which row failed.
    ASSERT_EQ(pending.has_value(), c.collected) << status_text(c.status) << " " << c.announced.value_or("-");
    if (!pending) continue;
    EXPECT_EQ(pending->watch_id, "w");
    EXPECT_EQ(pending->host_id, "h");
    EXPECT_EQ(pending->image_ref, "app:1");
    EXPECT_EQ(pending->remote_digest, "sha256:new");
    ASSERT_EQ(pending->containers.size(), 1u);
    EXPECT_EQ(pending->containers[0].name, "behind");
  }
}

TEST(UpgradeRunRecords, ErrorTextsAndTheRunsOwnOutcomes) {
  EXPECT_STREQ(ImageUpgradeError::database("db worker: gone").what(), "database: db worker: gone");
  EXPECT_STREQ(ImageUpgradeError::cancelled().what(), "cancelled");
  EXPECT_STREQ(ImageUpgradeError::docker("x").what(), "docker: x");
  EXPECT_STREQ(ImageUpgradeError::notifier("x").what(), "notifier: x");
  EXPECT_STREQ(ImageUpgradeError::other("as it is").what(), "as it is");
  EXPECT_EQ(ImageUpgradeError::other("as it is").message(), "as it is");

  // The fields not set by error_outcome must stay empty, so an error can't pass on a digest or
  // containers.
  const auto outcome = error_outcome("host: unreachable");
  EXPECT_EQ(outcome.status, ImageUpgradeStatus::Error);
  EXPECT_EQ(outcome.error_message, "host: unreachable");
  EXPECT_FALSE(outcome.remote_digest);
  EXPECT_FALSE(outcome.retry_after_seconds);
  EXPECT_TRUE(outcome.affected_containers.empty());
  EXPECT_TRUE(outcome.excluded_by_watchtower.empty());
}

}  // namespace
}  // namespace tidewharf::core::image_upgrade
