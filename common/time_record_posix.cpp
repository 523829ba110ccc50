/*
 * Builds the local time of day from gettimeofday. localtime_r gives hour, minute and second, and
 * the microseconds are divided down to milliseconds.
 */
#include <sys/time.h>
#include <time.h>

#include "common/time_record.h"

namespace hm {

TimeOfDay LocalTimeOfDay() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int32_t>(now.tv_usec / 1000)};
}

}  // namespace hm
