// Which transaction each database connection prepared last, kept in a small file, so that a server
// that died between a prepare and its commit knows its own transaction in limbo when it starts
// again. A place per connection, written before every prepare; no clearing is needed, since a
// connection prepares its next transaction only once the last one's outcome is known.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace rad {

class LimboNotes {
public:
    // path empty: nothing is kept beyond the process.
    explicit LimboNotes(std::string path = {});
    LimboNotes(const LimboNotes&) = delete;
    LimboNotes& operator=(const LimboNotes&) = delete;

    // The number the file held at start for the connection at index, if it was one of this
    // database's; else 0.
    std::int64_t Earlier(std::size_t index, const std::string& database) const;
    // Before a prepare; any thread, each with its own index. A failure is said once.
    void Record(std::size_t index, const std::string& database, std::int64_t number);

private:
    struct Note {
        std::int64_t Number = 0;
        std::string Database;
    };
    const std::string path_;
    std::vector<Note> earlier_;
    platform::PlaceFile file_;
    bool open_ = false;
    std::atomic<bool> failureSaid_{false};
};

}  // namespace rad
