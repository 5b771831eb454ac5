// What each NAS sent and what became of it, written at each heartbeat so an operator sees a
// gateway whose secret went wrong or whose database calls fail without reading the trace.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "radius/request.h"

namespace rad {

class NasCounters {
public:
    void Count(const Outcome& outcome);
    // One line per NAS that sent anything since the last time, then the counts start afresh.
    void WriteAndReset();

private:
    struct Counts {
        std::uint64_t Requests = 0;
        std::uint64_t Accepts = 0;
        std::uint64_t Rejects = 0;
        std::uint64_t AccountingResponses = 0;
        std::map<std::string, std::uint64_t> Troubles;
    };
    std::map<std::string, Counts, std::less<>> byNas_;
};

}  // namespace rad
