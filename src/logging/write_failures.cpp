/*
 * Follows a loss of records from the first failed batch to the recovery and words the lines that
 * report it. The loss lasts as long as failing_ holds a file; the lost count and the refusals
 * already said belong to that one loss and are reset with its end.
 */
#include "logging/write_failures.h"

#include <algorithm>

#include "logging/format.h"

namespace rad {

std::string RefusalLine(const platform::PathRefusal& refusal) {
    using Reason = platform::PathRefusal::Reason;
    const char* path = refusal.Path.c_str();
    switch (refusal.Why) {
        case Reason::None: return {};
        case Reason::Link: return Format("Log records are refused: %s is a link, and links are not followed", path);
        case Reason::OtherOwner: return Format("Log records are refused: the folder %s belongs to another user", path);
        case Reason::WritableByOthers:
            return Format("Log records are refused: other users may write to the folder %s", path);
        case Reason::NotAFile: return Format("Log records are refused: %s is not a plain file", path);
    }
    // Reached only by a value outside the listed reasons, which reads as no refusal.
    return {};
}

// The loss ends only when every file that lost records has taken records again. A full disk
// takes the small queue lines while the trace batches still fail; ending the loss on whichever
// file worked said it began and ended again with every batch.
std::string WriteFailureWatch::Record(bool written, std::string_view target, std::uint64_t records,
                                      std::string_view refusal, Clock::time_point now) {
    std::string said;
    std::string again;
    {
        std::lock_guard lock(mutex_);
        if (!written) {
            lost_ += records;
            const bool began = failing_.empty();
            // Renews the time on each failure, so ForgetAfter runs from the file's latest loss,
            // not its first.
            failing_.insert_or_assign(std::string(target), now);
            // A refusal not yet said is reported even in the middle of a loss, up to the bound.
            // The general line below is for a loss that begins without a refusal.
            const bool newRefusal = !refusal.empty() && refusalsSaid_.size() < MaxRefusalsSaid &&
                                    std::find(refusalsSaid_.begin(), refusalsSaid_.end(), refusal) == refusalsSaid_.end();
            if (newRefusal) {
                refusalsSaid_.emplace_back(refusal);
                said = refusal;
            } else if (began && refusal.empty()) {
                const std::string where(target.empty() ? std::string_view("the log") : target);
                said = Format("Log records cannot be written to %s: they are lost until writing works again",
                              where.c_str());
            }
        } else if (!failing_.empty()) {
            if (auto it = failing_.find(target); it != failing_.end()) failing_.erase(it);
            // Stale files are dropped only after a successful write, so time alone does not end a
            // loss.
            std::erase_if(failing_, [&](const auto& entry) { return now - entry.second >= ForgetAfter; });
            // If a.log lost 40 records and b.log 2, a write to b.log leaves a.log failing and says
            // nothing; the next write to a.log ends the loss with "42 were lost". The file named
            // is the one just written.
            if (failing_.empty()) {
                const std::string where(target.empty() ? std::string_view("the log") : target);
                again = Format("Log records are written again to %s; %llu were lost", where.c_str(),
                               static_cast<unsigned long long>(lost_));
                lost_ = 0;
                refusalsSaid_.clear();
            }
        }
    }
    // Reported after the lock is released, so a slow report does not hold up other callers of
    // Record.
    if (!said.empty()) report_(said);
    if (!again.empty()) report_(again);
    return again;
}

}  // namespace rad
