/*
 * Takes the local time of day, milliseconds included, from GetLocalTime.
 */
#include <windows.h>

#include "common/time_record.h"

namespace hm {

TimeOfDay LocalTimeOfDay() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return TimeOfDay{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace hm
