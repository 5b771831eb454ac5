// Log records that cannot be written (the folder gone, unwritable or refused, the disk full) are
// not lost without a word: the start of a loss is said outside the log once, and so is its end,
// with how many records were lost in between.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace rad {

// The line that says why a file or folder of the log was refused; empty for no refusal.
std::string RefusalLine(const platform::PathRefusal& refusal);

class WriteFailureWatch {
public:
    using Report = std::function<void(std::string_view)>;
    using Clock = std::chrono::steady_clock;
    // A file that lost records and then got none at all for this long is not waited for any
    // more: last hour's file, whose name no record takes again.
    static constexpr std::chrono::minutes ForgetAfter{5};

    explicit WriteFailureWatch(Report report) : report_(std::move(report)) {}

    // After each batch of records: whether it was written, where it was to go, how many records
    // it held and, for a batch refused, the line that says why (RefusalLine). When the loss
    // ends, the line the log itself should get about it; else empty.
    std::string Record(bool written, std::string_view target, std::uint64_t records,
                       std::string_view refusal = {}, Clock::time_point now = Clock::now());

private:
    // A refused folder of a new day or hour is said too, but not without end.
    static constexpr std::size_t MaxRefusalsSaid = 16;

    Report report_;
    std::mutex mutex_;
    // The files that lost records and have taken none since, with when they last lost some.
    std::map<std::string, Clock::time_point, std::less<>> failing_;
    std::vector<std::string> refusalsSaid_;
    std::uint64_t lost_ = 0;
};

}  // namespace rad
