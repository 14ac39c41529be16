// Packed DOS date and time from and to host times.
#include "dos_types.h"

#include <ctime>

namespace dos {

uint32_t PackedFromHostTime(const struct timespec& host) {
  const time_t seconds = host.tv_sec;
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr)
    return PackDosDateTime(DosDateTime{seconds < 0 ? 1979 : 2108, 1, 1, 0, 0, 0});
  DosDateTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second stays in its minute
  return PackDosDateTime(t);
}

FileStamp StampFromHostTime(const struct timespec& host) {
  FileStamp stamp;
  stamp.packed = PackedFromHostTime(host);
  stamp.host = host;
  stamp.hostValid = true;
  return stamp;
}

struct timespec HostTimeOfStamp(const FileStamp& stamp) {
  // The exact host time counts only while the packed value is still the one read from it.
  if (stamp.hostValid && PackedFromHostTime(stamp.host) == stamp.packed) return stamp.host;
  const DosDateTime t = UnpackDosDateTime(stamp.packed);
  struct tm local {};
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hour;
  local.tm_min = t.minute;
  local.tm_sec = t.second;
  local.tm_isdst = -1;
  struct timespec host {};
  host.tv_sec = mktime(&local);
  host.tv_nsec = 0;
  return host;
}

}  // namespace dos
