// The debug run's view (run -X, debug): every request the filter lets through as one block on the
// terminal when it is answered or dropped, and every error line as it is written. It is a sink
// beside the trace, which the settings go on deciding alone.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/process_log.h"
#include "platform/ip_address.h"
#include "radius/request_observer.h"

namespace rad {

// Which requests a debug run shows. Each option may be given several times: a request shows when
// it matches one of the values of every option given (--nas A --nas B --user u: u's requests
// through A or B). Nothing given: every request.
struct DebugFilter {
    std::vector<std::string> Nas;    // NAS section names, in any case
    std::vector<std::string> Users;  // User-Name, exactly
    std::vector<platform::IpAddress> Sources;

    bool Shows(const WatchedRequest& request) const;
};

// What the command line asks of a debug run: none for a run that is not one; else its filter, or
// why the command line is wrong.
struct DebugRequest {
    bool Debug = false;
    DebugFilter Filter;
    std::string Error;
};
// "debug [options]" and "run -X [options]"; the options: --nas NAME, --user NAME, --source ADDRESS,
// and -PATH:dir.
DebugRequest DebugRequestOf(const std::vector<std::string>& arguments);

class DebugView final : public RequestObserver, public LogEcho {
  public:
    using Writer = std::function<void(std::string_view line)>;
    // write: one line to the terminal (by default the console writer, which converts the
    // system's Windows-1251 texts to the terminal's character set).
    explicit DebugView(DebugFilter filter, Writer write = {});

    std::shared_ptr<RequestNotes> Watch(const WatchedRequest& request) override;
    void Finish(const RequestNotes& notes) override;
    void Echo(std::string_view line) override;

  private:
    const DebugFilter filter_;
    const Writer write_;
    // A block stays whole among the lanes' and the receivers' others.
    std::mutex writing_;
};

}  // namespace rad
