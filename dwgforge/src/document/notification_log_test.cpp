#include "document/notification_log.h"

#include <gtest/gtest.h>

namespace dwgforge {
namespace {

TEST(NotificationLog, KeepsAThousandAndCountsTheRest) {
  NotificationLog log;
  for (int i = 0; i < 999; ++i) log.push(0, "n" + std::to_string(i));
  log.push(3, "last kept");
  ASSERT_EQ(log.entries().size(), 1000u);
  EXPECT_EQ(log.entries().back().message, "last kept");
  log.push(3, "dropped failure");
  log.push(0, "dropped note");
  EXPECT_EQ(log.entries().size(), 1000u);
  EXPECT_EQ(log.dropped(), 2u);
  EXPECT_EQ(log.dropped_errors(), 1u);
  EXPECT_EQ(log.error_count(), 2u);
}

// The appended entries go through the limit of the log they join, and the appended
// log's own counts are added after them.
TEST(NotificationLog, AppendFillsToTheLimitThenAddsTheOtherCounts) {
  NotificationLog log, other;
  for (int i = 0; i < 995; ++i) log.push(0, "mine");
  for (int i = 0; i < 10; ++i) other.push(i % 2 == 0 ? 3 : 0, "theirs " + std::to_string(i));
  for (int i = 0; i < 1000; ++i) other.push(3, "filler");  // 990 kept, 10 more dropped
  ASSERT_EQ(other.dropped(), 10u);
  ASSERT_EQ(other.dropped_errors(), 10u);
  log.append(std::move(other));
  ASSERT_EQ(log.entries().size(), 1000u);
  EXPECT_EQ(log.entries()[995].message, "theirs 0");
  EXPECT_EQ(log.entries()[999].message, "theirs 4");
  // 5 of the ten, 990 fillers, then the other log's 10.
  EXPECT_EQ(log.dropped(), 5u + 990u + 10u);
  EXPECT_EQ(log.dropped_errors(), 2u + 990u + 10u);
  EXPECT_TRUE(other.entries().empty());
  EXPECT_EQ(other.dropped(), 0u);
}

// The cut itself is the one reader diagnostics share (tested there); a pushed
// message goes through it.
TEST(NotificationLog, PushedMessagesAreCut) {
  std::string accents;
  for (int i = 0; i < 2001; ++i) accents += "\u00E9";
  NotificationLog log;
  log.push(2, accents);
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].message, truncate_message(accents));
  EXPECT_EQ(log.entries()[0].message.size(), 4000u + 23u);
  EXPECT_EQ(log.entries()[0].kind, 2);
}

}  // namespace
}  // namespace dwgforge
