#include "host/debug_view.h"

#include <algorithm>

#include "common/ascii.h"
#include "logging/format.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "settings/settings.h"

namespace rad {
namespace {

std::string TimeNow() {
    const platform::LocalDateTime now = platform::LocalNow();
    return Format("%02d:%02d:%02d.%03d", now.Hour, now.Minute, now.Second, now.Millisecond);
}

// A value for an option that takes one, or why there is none.
bool TakeValue(const std::vector<std::string>& arguments, std::size_t& i, std::string& value,
               std::string& error) {
    if (i + 1 >= arguments.size() || arguments[i + 1].empty() ||
        arguments[i + 1].starts_with("-")) {
        error = arguments[i] + " needs a value";
        return false;
    }
    value = arguments[++i];
    return true;
}

}  // namespace

bool DebugFilter::Shows(const WatchedRequest& request) const {
    const bool nas =
        Nas.empty() || std::any_of(Nas.begin(), Nas.end(), [&](const std::string& name) {
            return !request.NasSection.empty() &&
                   UpperAscii(name) == UpperAscii(request.NasSection);
        });
    const bool user =
        Users.empty() || std::find(Users.begin(), Users.end(), request.UserName) != Users.end();
    const bool source = Sources.empty() || std::find(Sources.begin(), Sources.end(),
                                                     request.Source.Address) != Sources.end();
    return nas && user && source;
}

DebugRequest DebugRequestOf(const std::vector<std::string>& arguments) {
    DebugRequest request;
    if (arguments.empty()) return request;
    const std::string command = UpperAscii(arguments[0]);
    const bool flagged = command == "RUN" &&
                         std::find(arguments.begin() + 1, arguments.end(), "-X") != arguments.end();
    if (command != "DEBUG" && !flagged) return request;
    request.Debug = true;
    for (std::size_t i = 1; i < arguments.size() && request.Error.empty(); ++i) {
        const std::string& argument = arguments[i];
        std::string value;
        if ((argument == "-X" && command == "RUN") || IsPathArgument(argument)) continue;
        if (argument == "--nas") {
            if (TakeValue(arguments, i, value, request.Error)) request.Filter.Nas.push_back(value);
        } else if (argument == "--user") {
            if (TakeValue(arguments, i, value, request.Error))
                request.Filter.Users.push_back(value);
        } else if (argument == "--source") {
            if (!TakeValue(arguments, i, value, request.Error)) break;
            const auto address = platform::ParseIpAddress(value);
            if (address)
                request.Filter.Sources.push_back(*address);
            else
                request.Error = "--source " + value + ": not an address";
        } else {
            request.Error =
                argument +
                " is no option of a debug run (--nas NAME, --user NAME, --source ADDRESS)";
        }
    }
    return request;
}

DebugView::DebugView(DebugFilter filter, Writer write)
    : filter_(std::move(filter)),
      write_(write ? std::move(write) : Writer(platform::WriteConsoleLine)) {}

std::shared_ptr<RequestNotes> DebugView::Watch(const WatchedRequest& request) {
    if (!filter_.Shows(request)) return nullptr;
    auto notes = std::make_shared<RequestNotes>();
    notes->Stamp = TimeNow();
    return notes;
}

void DebugView::Finish(const RequestNotes& notes) {
    try {
        std::lock_guard lock(writing_);
        write_(notes.Stamp + " request " + notes.Heading);
        for (const std::string& line : notes.Lines) write_("    " + line);
        write_("");
    } catch (...) {
        // Out of memory: the block is lost, the request is not.
    }
}

void DebugView::Echo(std::string_view line) {
    try {
        const std::string stamped = TimeNow() + " " + std::string(line);
        std::lock_guard lock(writing_);
        write_(stamped);
    } catch (...) {
    }
}

}  // namespace rad
