/*
 * Reads the whole file into memory once, at construction, and then overwrites it one fixed-size
 * place at a time. Earlier answers from that first reading, so a Record made since does not change
 * what it returns.
 */
#include "database/limbo_notes.h"

#include <cstdlib>

#include "logging/format.h"
#include "logging/process_log.h"

namespace rad {
namespace {

// Each place is one line of this many bytes: the number, a space, the database, spaces, a line end.
constexpr std::size_t PlaceBytes = 512;

// The 32 bytes held back leave room for the number: at most 20 characters, a space and 480 bytes
// of name make 501, within the 511 before the line end, so Record's resize pads and never cuts.
std::string CutName(const std::string& database) { return database.substr(0, PlaceBytes - 32); }

}  // namespace

LimboNotes::LimboNotes(std::string path) : path_(std::move(path)) {
    if (path_.empty()) return;
    if (const auto text = platform::ReadWholeFile(path_)) {
        for (std::size_t at = 0; at + PlaceBytes <= text->size(); at += PlaceBytes) {
            const std::string line = text->substr(at, PlaceBytes - 1);
            Note note;
            char* end = nullptr;
            note.Number = std::strtoll(line.c_str(), &end, 10);
            if (end != nullptr && *end == ' ') {
                note.Database = line.substr(static_cast<std::size_t>(end - line.c_str()) + 1);
                while (!note.Database.empty() && note.Database.back() == ' ') note.Database.pop_back();
            } else {
                // An unreadable place still takes its slot, so the later ones keep their index;
                // its number 0 reads as none.
                note = Note();
            }
            earlier_.push_back(note);
        }
    }
    open_ = file_.Open(path_);
    if (!open_) {
        failureSaid_ = true;
        WriteLog(Format("Cannot open %s: a transaction a crash leaves in limbo will not be known as this server's",
                        path_.c_str()),
                 LevelError);
    }
}

std::int64_t LimboNotes::Earlier(std::size_t index, const std::string& database) const {
    // Cut the same way as in Record, or a name over 480 bytes would never match.
    if (index >= earlier_.size() || earlier_[index].Database != CutName(database)) return 0;
    return earlier_[index].Number;
}

void LimboNotes::Record(std::size_t index, const std::string& database, std::int64_t number) {
    if (!open_) return;
    std::string line = Format("%lld ", static_cast<long long>(number)) + CutName(database);
    line.resize(PlaceBytes - 1, ' ');
    line += '\n';
    if (file_.WriteAt(static_cast<std::int64_t>(index * PlaceBytes), line)) return;
    if (!failureSaid_.exchange(true)) {
        WriteLog(Format("Cannot write %s: a transaction a crash leaves in limbo will not be known as this server's",
                        path_.c_str()),
                 LevelError);
    }
}

}  // namespace rad
