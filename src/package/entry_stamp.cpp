/*
 * Turns a file's times and write permission into the values a ZIP entry records. StampOf copies
 * them from a file status into an EntryStamp, whose methods then encode them: DosDateTime goes
 * through DosDateTimeOf and gives local time, while the two extra fields keep UTC seconds.
 * SecondsOfDosDateTime runs the other way, from a packed local moment to seconds. The encoders
 * report no failure; a moment that a field cannot hold is moved into its range.
 */
#include "package/entry_stamp.h"

#include <algorithm>

namespace karvelo {
namespace {

// MS-DOS attribute bits, and the Unix mode kept in the high half of the external attributes.
constexpr uint32_t kDosReadOnly = 0x01;
constexpr uint32_t kDosArchive = 0x20;
constexpr uint32_t kUnixRegularFile = 0x8000;
constexpr uint32_t kUnixOwnerRead = 0400;
constexpr uint32_t kUnixOwnerWrite = 0200;
constexpr uint8_t kTimesPresent = 0x07;  // modification, access and creation time

// Low byte first, whatever the machine's own order: 0x5455 is stored as 55 54.
void PutLittle16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLittle32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The field holds unsigned 32-bit seconds; moments outside that range are clamped.
uint32_t UnixTime32(int64_t seconds) {
  // A bare cast would wrap: one second before 1970 would turn into a moment in 2106.
  return static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, 0xFFFFFFFFLL));
}

// A calendar moment; the fields beyond these differ between C libraries.
tm CalendarMoment(int year, int month, int day, int hour, int minute, int second) {
  tm moment{};
  moment.tm_year = year - 1900;
  moment.tm_mon = month - 1;
  moment.tm_mday = day;
  moment.tm_hour = hour;
  moment.tm_min = minute;
  moment.tm_sec = second;
  return moment;
}

}  // namespace

uint32_t DosDateTimeOf(int64_t secondsSinceEpoch) {
  const time_t when = static_cast<time_t>(secondsSinceEpoch);
  struct tm local {};
  if (localtime_r(&when, &local) == nullptr) local = CalendarMoment(1980, 1, 1, 0, 0, 0);
  int year = local.tm_year + 1900;
  // The year field counts from 1980, so an earlier year would go negative and spill over the other
  // bits. Month 1 sits at bit 5 and day 1 at bit 0 of the date half, hence the shifts by 21 and
  // 16.
  if (year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  // Seven bits hold 127 years after 1980. The whole moment moves to the end of 2107, so that later
  // moments do not sort before earlier ones.
  if (year > 2107) {
    year = 2107;
    local = CalendarMoment(2107, 12, 31, 23, 59, 58);
  }
  // 2024-03-05 gives 44 << 9 | 3 << 5 | 5 = 0x5865.
  const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                              local.tm_mday);
  // Seconds are halved to fit five bits, so 31 is stored as 15 and reads back as 30. A leap second
  // (60) counts as 59, as 30 would read back as a full minute.
  const uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                              (std::min(local.tm_sec, 59) / 2));
  return (date << 16) | time;
}

int64_t SecondsOfDosDateTime(uint32_t dosDateTime) {
  const uint32_t date = dosDateTime >> 16;
  const uint32_t time = dosDateTime & 0xFFFF;
  struct tm local {};
  local.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  // mktime brings fields out of range back into the calendar: an all-zero date has month -1 and
  // day 0 here and comes out as 30 November 1979.
  local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  local.tm_mday = static_cast<int>(date & 0x1F);
  local.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  local.tm_min = static_cast<int>((time >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(time & 0x1F) * 2;
  // Lets mktime find out whether summer time applied; 0 would put summer moments an hour off.
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local));
}

uint32_t EntryStamp::DosDateTime() const { return DosDateTimeOf(modified); }

uint32_t EntryStamp::ExternalAttributes() const {
  // A writable file gets mode 0x8180 and the result 0x81800020; a read-only one gets 0x81000021.
  const uint32_t mode = kUnixRegularFile | kUnixOwnerRead | (readOnly ? 0 : kUnixOwnerWrite);
  const uint32_t dos = kDosArchive | (readOnly ? kDosReadOnly : 0);
  return (mode << 16) | dos;
}

std::array<uint8_t, kLocalTimestampFieldSize> EntryStamp::LocalExtraField() const {
  std::array<uint8_t, kLocalTimestampFieldSize> field{};
  PutLittle16(&field[0], kExtendedTimestampId);
  // The size leaves out the four bytes of id and size themselves: 17 - 4 = 13.
  PutLittle16(&field[2], kLocalTimestampFieldSize - 4);
  field[4] = kTimesPresent;
  PutLittle32(&field[5], UnixTime32(modified));
  PutLittle32(&field[9], UnixTime32(accessed));
  PutLittle32(&field[13], UnixTime32(created));
  return field;
}

std::array<uint8_t, kCentralTimestampFieldSize> EntryStamp::CentralExtraField() const {
  std::array<uint8_t, kCentralTimestampFieldSize> field{};
  PutLittle16(&field[0], kExtendedTimestampId);
  PutLittle16(&field[2], kCentralTimestampFieldSize - 4);
  // The flags are those of the local field, so they announce three times although only the
  // modification time follows here.
  field[4] = kTimesPresent;
  PutLittle32(&field[5], UnixTime32(modified));
  return field;
}

EntryStamp StampOf(const sys::FileStatus& status) {
  EntryStamp stamp;
  stamp.modified = status.modifiedSeconds;
  stamp.accessed = status.accessedSeconds;
  stamp.created = status.createdSeconds;
  stamp.readOnly = !status.ownerWritable();
  return stamp;
}

}  // namespace karvelo
