// Value types shared by every DOS service: status codes, attribute bits, packed date and time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace dos {

// ---- Status values --------------------------------------------------------------------------------
// A DOS error code, or 0 for success. File and process services return it; nothing throws.
using IoResult = int;

constexpr IoResult kOk = 0;
constexpr IoResult kFileNotFound = 2;
constexpr IoResult kPathNotFound = 3;
constexpr IoResult kTooManyOpenFiles = 4;
constexpr IoResult kAccessDenied = 5;
constexpr IoResult kInvalidHandle = 6;
constexpr IoResult kNotEnoughMemory = 8;
constexpr IoResult kInvalidDrive = 15;
constexpr IoResult kNotSameDevice = 17;  // a rename to another drive
constexpr IoResult kNoMoreFiles = 18;
constexpr IoResult kReadFault = 30;   // a read that failed or came up short
constexpr IoResult kWriteFault = 29;  // a write that failed (disk full included)
constexpr IoResult kFileExists = 80;
constexpr IoResult kDiskFull = 101;   // the I/O result for a write that ran out of room

// ---- Attribute word -------------------------------------------------------------------------------
constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrHidden = 0x02;
constexpr uint16_t kAttrSystem = 0x04;
constexpr uint16_t kAttrVolume = 0x08;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint16_t kAttrArchive = 0x20;
constexpr uint16_t kAttrAll = 0x3F;

// ---- Packed date and time -------------------------------------------------------------------------
// Broken-down local date and time, as DOS packs it (seconds are even after packing).
struct DosDateTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Packs a date and time into the 32-bit DOS form (date in the high word); years clamp to 1980..2107.
constexpr uint32_t PackDosDateTime(const DosDateTime& t) {
  if (t.year < 1980) return (uint32_t{(0u << 9) | (1u << 5) | 1u} << 16);
  if (t.year > 2107)
    return (uint32_t{(127u << 9) | (12u << 5) | 31u} << 16) | uint32_t{(23u << 11) | (59u << 5) | 29u};
  const uint32_t date = (uint32_t(t.year - 1980) << 9) | (uint32_t(t.month) << 5) | uint32_t(t.day);
  const uint32_t time = (uint32_t(t.hour) << 11) | (uint32_t(t.minute) << 5) | uint32_t(t.second / 2);
  return (date << 16) | time;
}

// Unpacks the 32-bit DOS form; no calendar check is made.
constexpr DosDateTime UnpackDosDateTime(uint32_t packed) {
  DosDateTime t;
  const uint32_t date = packed >> 16, time = packed & 0xFFFF;
  t.year = 1980 + int(date >> 9);
  t.month = int((date >> 5) & 0x0F);
  t.day = int(date & 0x1F);
  t.hour = int(time >> 11);
  t.minute = int((time >> 5) & 0x3F);
  t.second = int(time & 0x1F) * 2;
  return t;
}

// A file's time stamp as the programs hold it: the packed DOS value, and beside it the exact host
// modification time it was read from, so that setting it back unchanged restores the host time to the
// nanosecond. A stamp whose packed value was made or changed by a program has hostValid false.
struct FileStamp {
  uint32_t packed = 0;
  struct timespec host {};
  bool hostValid = false;
};

// The packed DOS value of a host time, taken in local time and clamped at 1980 and 2107.
uint32_t PackedFromHostTime(const struct timespec& host);
// A stamp read from a host modification time (packed value and exact host time).
FileStamp StampFromHostTime(const struct timespec& host);
// The host time a stamp stands for: the exact host time when it has one, else the packed time in local time.
struct timespec HostTimeOfStamp(const FileStamp& stamp);

}  // namespace dos
