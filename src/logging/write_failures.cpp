#include "logging/write_failures.h"

#include "logging/format.h"

namespace rad {

std::string WriteFailureWatch::Record(bool written, std::string_view target, std::uint64_t records) {
    const std::string where(target.empty() ? std::string_view("the log") : target);
    if (!written) {
        lost_.fetch_add(records, std::memory_order_relaxed);
        if (!failing_.exchange(true)) {
            report_(Format("Log records cannot be written to %s: they are lost until writing works again",
                           where.c_str()));
        }
        return {};
    }
    if (!failing_.load(std::memory_order_relaxed) || !failing_.exchange(false)) return {};
    const std::string line = Format("Log records are written again to %s; %llu were lost", where.c_str(),
                                    static_cast<unsigned long long>(lost_.exchange(0)));
    report_(line);
    return line;
}

}  // namespace rad
