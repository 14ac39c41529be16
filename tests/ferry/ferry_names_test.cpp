// FERRY's time names and how a run takes one without waiting, over a fake clock value and a fake
// root: the names of the clock's hundredths, a taken name giving way to the next hundredth's, a name
// taken meanwhile, the cut to 8 characters, midnight, a failure.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "time_names.h"

namespace {

dos::TimeOfDay At(int hours, int minutes, int seconds, int hundredths) {
  dos::TimeOfDay t;
  t.hours = hours;
  t.minutes = minutes;
  t.seconds = seconds;
  t.hundredths = hundredths;
  return t;
}

TEST(TimeNames, TheClocksName) {
  const struct {
    dos::TimeOfDay t;
    std::string name;
  } rows[] = {{At(9, 5, 7, 3), "957t3"},       {At(23, 59, 59, 99), "235959t9"}, {At(10, 10, 10, 10), "101010t1"},
              {At(0, 0, 0, 0), "000t0"},       {At(12, 0, 5, 50), "1205t50"},    {At(1, 2, 3, 45), "123t45"}};
  for (const auto& row : rows) EXPECT_EQ(ferry::TimeNameOf(row.t), row.name);
}

// A root that holds some names, and a creation that a second run beats to some others.
struct FakeRoot {
  std::set<std::string> held, racedFor;
  int failure = 0;
  std::vector<std::string> tried;  // the names creation was asked for, in order
  std::string Take(const dos::TimeOfDay& from, int& status) {
    std::string name;
    status = ferry::ReserveTimeName(
        from, [&](const std::string& n) { return held.count(n) != 0; },
        [&](const std::string& n) {
          tried.push_back(n);
          if (failure != 0) return failure;
          if (racedFor.count(n) != 0) return int(dos::kFileExists);
          held.insert(n);
          return int(dos::kOk);
        },
        name);
    return name;
  }
};

TEST(TimeNames, ATakenNameGivesWayToTheNextHundredths) {
  const struct {
    const char* what;
    dos::TimeOfDay from;
    std::set<std::string> held, racedFor;
    std::string name;
    std::vector<std::string> tried;
  } rows[] = {
      {"free", At(9, 5, 7, 3), {}, {}, "957t3", {"957t3"}},
      {"two held", At(9, 5, 7, 3), {"957t3", "957t4"}, {}, "957t5", {"957t5"}},
      {"raced for", At(9, 5, 7, 3), {}, {"957t3"}, "957t4", {"957t3", "957t4"}},
      // Ten hundredths share "101010t1": it is asked for once, then 10:10:10.20 follows.
      {"cut to 8", At(10, 10, 10, 10), {}, {"101010t1"}, "101010t2", {"101010t1", "101010t2"}},
      {"midnight", At(23, 59, 59, 99), {"235959t9"}, {}, "000t0", {"000t0"}},
      {"a minute on", At(9, 5, 59, 99), {"9559t99"}, {}, "960t0", {"960t0"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FakeRoot root;
    root.held = row.held;
    root.racedFor = row.racedFor;
    int status = -1;
    EXPECT_EQ(root.Take(row.from, status), row.name);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(root.tried, row.tried);
  }
  // Names taken one after another in one hundredth: each the next free one.
  FakeRoot root;
  int status = -1;
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) names.push_back(root.Take(At(9, 5, 7, 3), status));
  EXPECT_EQ(names, (std::vector<std::string>{"957t3", "957t4", "957t5"}));
}

TEST(TimeNames, AFailureIsReturned) {
  FakeRoot root;
  root.failure = dos::kAccessDenied;
  int status = -1;
  EXPECT_EQ(root.Take(At(9, 5, 7, 3), status), "");
  EXPECT_EQ(status, dos::kAccessDenied);
  EXPECT_EQ(root.tried, std::vector<std::string>{"957t3"});
}

}  // namespace
