#include "logging/write_failures.h"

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
    return {};
}

std::string WriteFailureWatch::Record(bool written, std::string_view target, std::uint64_t records,
                                      std::string_view refusal) {
    const std::string where(target.empty() ? std::string_view("the log") : target);
    if (!written) {
        lost_.fetch_add(records, std::memory_order_relaxed);
        if (!failing_.exchange(true)) {
            report_(refusal.empty() ? Format("Log records cannot be written to %s: they are lost until writing "
                                             "works again",
                                             where.c_str())
                                    : std::string(refusal));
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
