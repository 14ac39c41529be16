// FERRY's time names, taken without waiting.
#include "time_names.h"

namespace ferry {

std::string TimeNameOf(const dos::TimeOfDay& t) {
  const std::string name = std::to_string(t.hours) + std::to_string(t.minutes) + std::to_string(t.seconds) +
                           "t" + std::to_string(t.hundredths);
  // 23:59:59.99 gives the nine characters 235959t99, so the cut drops the last digit and the
  // hundredths 90 to 99 all become 235959t9.
  return name.substr(0, 8);
}

void NextHundredth(dos::TimeOfDay& t) {
  if (++t.hundredths < 100) return;
  t.hundredths = 0;
  if (++t.seconds < 60) return;
  t.seconds = 0;
  if (++t.minutes < 60) return;
  t.minutes = 0;
  t.hours = (t.hours + 1) % 24;
}

int ReserveTimeName(dos::TimeOfDay from, const std::function<bool(const std::string& name)>& taken,
                    const std::function<int(const std::string& name)>& make, std::string& name) {
  constexpr long kHundredthsPerDay = 24L * 60 * 60 * 100;
  std::string last;
  for (long step = 0; step < kHundredthsPerDay; ++step, NextHundredth(from)) {
    const std::string candidate = TimeNameOf(from);
    // Only neighbouring repeats are skipped. A name that recurs later in the day is checked again,
    // as 1:11:01.00 and 11:01:01.00 both give 1111t0.
    if (candidate == last) continue;
    last = candidate;
    if (taken(candidate)) continue;
    const int status = make(candidate);
    // The name was taken between the check and the creation, so the search goes on; another error
    // ends it and leaves name unchanged.
    if (status == dos::kFileExists) continue;
    if (status != dos::kOk) return status;
    name = candidate;
    return dos::kOk;
  }
  return dos::kFileExists;
}

}  // namespace ferry
