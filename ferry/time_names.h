// FERRY's time names ("957t3": hours, minutes and seconds without leading zeros, "t", the hundredths,
// at most 8 characters) and how a run takes one without waiting: from a time of day on, the first
// name that nothing holds and that its exclusive creation gets.
#pragma once

#include <functional>
#include <string>

#include "platform_services.h"

namespace ferry {

// The time name of a time of day: 9:05:07.03 gives 957t3, 23:59:59.99 gives 235959t9.
std::string TimeNameOf(const dos::TimeOfDay& t);
// The time of day one hundredth later; after 23:59:59.99 comes 0:00:00.00.
void NextHundredth(dos::TimeOfDay& t);
// From the given time on, hundredth by hundredth, the first name that taken does not refuse and that
// make creates (make returns 0, 80 when the name was taken meanwhile, or a DOS error). Hundredths
// that the cut to 8 characters gives one name are tried once. Returns 0 with the name; the DOS error
// of make; or 80 when no hundredth of a whole day gives a free name.
int ReserveTimeName(dos::TimeOfDay from, const std::function<bool(const std::string& name)>& taken,
                    const std::function<int(const std::string& name)>& make, std::string& name);

}  // namespace ferry
