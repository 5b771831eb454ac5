// The Cisco H.323 time text, such as "*08:15:30.250 UTC Mon Dec 14 2026", as a date-time.
#pragma once

#include <stdexcept>
#include <string_view>

#include "platform/datetime.h"

namespace rad {

class H323TimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 0 for a text of blanks only; throws H323TimeError when the fields are no valid date and
// time. The zone and week-day words are skipped unread: no shift for the zone.
platform::DateTime ParseH323Time(std::string_view text);

}  // namespace rad
