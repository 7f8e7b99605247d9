#pragma once
// The US Central day for the process's tracker without a child process per operation: today_ct
// is asked again only once the next Central midnight has come (ICU knows when that is), and at
// least every ten minutes in case the clock was set or `date` fell back to the UTC day.
#include <string>

namespace quarnel::quota {

std::string cached_today_ct();

}  // namespace quarnel::quota
