/*
 * Turns the recorded latencies and counters of one kind of request into a table row or a JSON
 * object. The number of answers is the number of stored latencies, so timeouts affect neither the
 * percentiles nor the rate. Both output forms draw on the same helpers, which return 0 when there
 * is nothing to measure.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace loadgen {

double Stats::Percentile(double share) const {
    if (latencies_.empty()) return 0;
    // Sorts a copy, as the method is const; each call pays for that again.
    std::vector<double> sorted = latencies_;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank, turned into a zero-based index: for 10 answers, 0.5 gives ceil(5) - 1 = 4, the
    // fifth smallest, and 0.99 gives ceil(9.9) - 1 = 9, the largest.
    const auto index = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size()))) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

double Stats::PerSecond(double seconds) const {
    return seconds > 0 ? static_cast<double>(AnsweredCount()) / seconds : 0.0;
}

double Stats::Max() const { return latencies_.empty() ? 0 : *std::max_element(latencies_.begin(), latencies_.end()); }

std::string Stats::Header() {
    return "kind          sent  answered   per second   p50 ms   p90 ms   p99 ms   max ms  timeouts  rejects  bad auth";
}

std::string Stats::Line(double seconds) const {
    char buffer[256];
    // The widths match the columns of Header, so change both together. The casts make the counters
    // fit %llu where uint64_t is another type.
    std::snprintf(buffer, sizeof buffer, "%-10s %7llu %9llu %12.1f %8.3f %8.3f %8.3f %8.3f %9llu %8llu %9llu",
                  name_.c_str(), static_cast<unsigned long long>(sent_),
                  static_cast<unsigned long long>(AnsweredCount()), PerSecond(seconds), Percentile(0.5),
                  Percentile(0.9), Percentile(0.99), Max(), static_cast<unsigned long long>(timeouts_),
                  static_cast<unsigned long long>(rejects_), static_cast<unsigned long long>(badAuthenticators_));
    return buffer;
}

std::string Stats::Json(double seconds) const {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "{\"kind\": \"%s\", \"sent\": %llu, \"answered\": %llu, \"per_second\": %.2f, \"p50_ms\": %.4f, "
                  "\"p90_ms\": %.4f, \"p99_ms\": %.4f, \"max_ms\": %.4f, \"timeouts\": %llu, \"rejects\": %llu, "
                  "\"bad_authenticators\": %llu}",
                  name_.c_str(), static_cast<unsigned long long>(sent_),
                  static_cast<unsigned long long>(AnsweredCount()), PerSecond(seconds), Percentile(0.5),
                  Percentile(0.9), Percentile(0.99), Max(), static_cast<unsigned long long>(timeouts_),
                  static_cast<unsigned long long>(rejects_), static_cast<unsigned long long>(badAuthenticators_));
    return buffer;
}

}  // namespace loadgen
