#include "transport/source_log_limiter.h"

#include <string>
#include <vector>

#include "logging/format.h"
#include "logging/process_log.h"
#include "radius/attributes.h"

namespace rad {
namespace {

constexpr std::chrono::minutes Minute{1};

}  // namespace

SourceLogLimiter::SourceLogLimiter(std::size_t perMinute, Clock now) : perMinute_(perMinute), now_(std::move(now)) {}

void SourceLogLimiter::Summarise(std::uint32_t source, const Window& window) {
    if (window.LeftOut == 0) return;
    WriteLog(Format("%llu more lines about datagrams from %s left out in the minute before",
                    static_cast<unsigned long long>(window.LeftOut),
                    source == OtherSources ? "other senders" : RenderAddress(source).c_str()),
             LevelError);
}

void SourceLogLimiter::Write(std::uint32_t source, std::string_view line) {
    if (!LogLevelEnabled(LevelError)) return;
    const auto now = now_();
    Window ended;
    bool write = false;
    {
        auto windows = windows_.Lock();
        if (!windows->contains(source) && windows->size() >= MaxSources) source = OtherSources;
        Window& window = (*windows)[source];
        if (window.Written + window.LeftOut == 0 || now - window.Start >= Minute) {
            ended = window;
            window = Window{now, 0, 0};
        }
        write = window.Written < perMinute_;
        ++(write ? window.Written : window.LeftOut);
    }
    Summarise(source, ended);
    if (write) WriteLog(line, LevelError);
}

void SourceLogLimiter::Flush() {
    const auto now = now_();
    std::vector<std::pair<std::uint32_t, Window>> ended;
    {
        auto windows = windows_.Lock();
        for (auto it = windows->begin(); it != windows->end();) {
            if (now - it->second.Start < Minute) {
                ++it;
                continue;
            }
            ended.emplace_back(*it);
            it = windows->erase(it);
        }
    }
    for (const auto& [source, window] : ended) Summarise(source, window);
}

}  // namespace rad
