/*
 * Tallies outcomes per NAS in memory and turns them into log lines on demand. It does no locking
 * itself; BillingProcessor holds its lock around both methods.
 */
#include "handlers/nas_counters.h"

#include "logging/format.h"
#include "logging/process_log.h"

namespace rad {

void NasCounters::Count(const Outcome& outcome) {
    // A request whose NAS was not found has an empty name, and all such requests share one entry.
    Counts& counts = byNas_[outcome.Nas.empty() ? std::string("(unknown)") : std::string(outcome.Nas)];
    ++counts.Requests;
    if (outcome.Reply) {
        switch (outcome.Reply->Code()) {
            case CodeAccessAccept:
                ++counts.Accepts;
                break;
            case CodeAccessReject:
                ++counts.Rejects;
                break;
            case CodeAccountingResponse:
                ++counts.AccountingResponses;
                break;
            default:
                break;
        }
    }
    // Troubles are counted apart from replies, so one request can add to both, as a reject after a
    // database error does.
    if (outcome.Trouble != nullptr) ++counts.Troubles[outcome.Trouble];
    if (outcome.Failure) ++counts.Troubles["failed"];
}

void NasCounters::WriteAndReset() {
    for (const auto& [nas, c] : byNas_) {
        std::string line = Format("NAS %s: %llu requests, %llu accepts, %llu rejects, %llu accounting responses",
                                  nas.c_str(), static_cast<unsigned long long>(c.Requests),
                                  static_cast<unsigned long long>(c.Accepts), static_cast<unsigned long long>(c.Rejects),
                                  static_cast<unsigned long long>(c.AccountingResponses));
        // The first trouble follows a semicolon and later ones a comma, in name order: "; 2
        // database error, 1 failed".
        const char* separator = "; ";
        for (const auto& [trouble, n] : c.Troubles) {
            line += Format("%s%llu %s", separator, static_cast<unsigned long long>(n), trouble.c_str());
            separator = ", ";
        }
        WriteLog(line, LevelError);
    }
    byNas_.clear();
}

}  // namespace rad
