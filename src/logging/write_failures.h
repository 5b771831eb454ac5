// Log records that cannot be written (the folder gone, unwritable or refused, the disk full) are not lost
// without a word: the first batch lost is said outside the log, and so is the first one
// written again afterwards, with how many records were lost in between.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace rad {

// The line that says why a file or folder of the log was refused; empty for no refusal.
std::string RefusalLine(const platform::PathRefusal& refusal);

class WriteFailureWatch {
public:
    using Report = std::function<void(std::string_view)>;
    explicit WriteFailureWatch(Report report) : report_(std::move(report)) {}

    // After each batch of records, whether it was written, where it was to go, how many records
    // it held and, for a batch refused, the line that says why (RefusalLine), said in place of
    // the plain loss. When writing works again, the line the log itself should get about the
    // loss; else empty.
    std::string Record(bool written, std::string_view target, std::uint64_t records,
                       std::string_view refusal = {});

private:
    Report report_;
    std::atomic<bool> failing_{false};
    std::atomic<std::uint64_t> lost_{0};
};

}  // namespace rad
