// A program that logs through a file log the way the server does, for what a test cannot do
// inside its own process: be killed mid-write, or log onto a disk of its own that fills up.
//   log_writer_child flood <file>      four threads log numbered records until killed
//   log_writer_child full-disk <dir>   <dir> is a small empty file system; exit 0 when records
//                                      lost to the full disk are told once and logging resumes
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logging/log_sinks.h"

namespace {

int Flood(const std::string& file) {
    rad::FileLog log(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&log, t] {
            // Bounded in case nobody kills us: a few minutes at most.
            for (long seq = 0; seq < 50'000'000; ++seq) {
                log.WriteStamped("t" + std::to_string(t) + " " + std::to_string(seq) + " " +
                                 std::string(static_cast<std::size_t>(seq % 200), 'x'));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    return 0;
}

int failures = 0;
void Expect(bool ok, const char* what) {
    if (ok) return;
    std::printf("FAILED: %s\n", what);
    ++failures;
}

std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every record of the plain 200-byte kind whole: the file is whole lines of them and of stamped
// lines, never part of one.
bool OnlyWholeRecords(const std::string& content) {
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t end = content.find("\r\n", pos);
        if (end == std::string::npos) return false;
        const std::string line = content.substr(pos, end - pos);
        const bool plain = line.size() == 200 && line.find_first_not_of('r') == std::string::npos;
        const bool stamped = line.size() > 13 && line[2] == ':' && line[12] == ' ';
        if (!plain && !stamped) return false;
        pos = end + 2;
    }
    return true;
}

int FullDisk(const std::string& dir) {
    std::mutex reportsLock;
    std::vector<std::string> reports;
    rad::FileLog log(dir + "/x.log", rad::LogWriterOptions{.Report = [&](std::string_view line) {
                         std::lock_guard lock(reportsLock);
                         reports.emplace_back(line);
                     }});
    auto reportCount = [&] {
        std::lock_guard lock(reportsLock);
        return reports.size();
    };
    const std::string record(200, 'r');
    log.WritePlain(record);
    log.Flush();

    // Fill the file system, then free two pages: a batch larger than that is cut short by the disk.
    const std::string filler = dir + "/filler";
    {
        std::FILE* f = std::fopen(filler.c_str(), "wb");
        if (f == nullptr) return 2;
        const std::string page(4096, 'f');
        for (int i = 0; i < 100'000 && std::fwrite(page.data(), 1, page.size(), f) == page.size();
             ++i) {
            if (std::fflush(f) != 0) break;
        }
        std::fclose(f);
        const long size = static_cast<long>(ReadAll(filler).size());
        if (::truncate(filler.c_str(), size - size % 4096 - 8192) != 0) return 2;
    }
    for (int i = 0; i < 100; ++i) log.WritePlain(record);
    log.Flush();
    Expect(log.LostRecords() == 100, "a batch the disk cannot take is lost whole");
    Expect(ReadAll(dir + "/x.log") == record + "\r\n",
           "the cut-short batch leaves nothing of itself");
    for (int i = 0; i < 100; ++i) log.WritePlain(record);
    log.Flush();
    Expect(log.LostRecords() == 200, "the next batch is tried, and lost too");
    // What a request leaves: a trace batch the disk cannot take and a queue line it can. The
    // queue file taking its lines ends nothing while the trace still loses records.
    for (int round = 0; round < 9; ++round) {
        for (int i = 0; i < 100; ++i) log.WritePlain(record);
        log.WritePlainNamed(record, "QUEUE");
        log.Flush();
    }
    Expect(log.LostRecords() == 1100, "the trace batches are lost");
    Expect(ReadAll(dir + "/QUEUE_x.log").size() == 9 * (record.size() + 2), "the queue lines are written");
    Expect(reportCount() == 1, "the loss is said once");

    ::unlink(filler.c_str());
    log.WritePlain(record);
    log.Flush();
    Expect(log.LostRecords() == 1100, "with space again, records are written");
    Expect(reportCount() == 2, "the end of the loss is said");
    {
        std::lock_guard lock(reportsLock);
        Expect(reports.size() == 2 && reports[1].find("; 1100 were lost") != std::string::npos,
               "the end of the loss counts the records lost");
    }
    const std::string content = ReadAll(dir + "/x.log");
    Expect(OnlyWholeRecords(content), "the file holds whole records only");
    Expect(content.starts_with(record + "\r\n" + record + "\r\n"),
           "the first record written after the loss");
    Expect(content.find(" Log records are written again to ") != std::string::npos,
           "the log itself tells the loss");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "flood") return Flood(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "full-disk") return FullDisk(argv[2]);
    std::fprintf(stderr, "usage: log_writer_child flood <file> | full-disk <dir>\n");
    return 2;
}
