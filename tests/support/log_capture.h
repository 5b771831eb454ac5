// Reads what this test program wrote through the process log: its hour files below the
// executable's Logs directory. Construction removes the program's earlier files.
#pragma once

#include <string>
#include <vector>

namespace rad::test {

class LogCapture {
public:
    LogCapture();
    // The files another program writes, beside its executable; nothing is removed.
    explicit LogCapture(const std::string& executablePath);

    // All bytes of the program's files with that prefix ("" for the hour files), in name order.
    std::string Raw(const std::string& prefix = "") const;
    // The records' texts, stamps removed; a record holding CR LF shows as one entry per line.
    std::vector<std::string> Lines(const std::string& prefix = "") const;
    // Whether any record text equals line.
    bool Contains(const std::string& line, const std::string& prefix = "") const;

private:
    std::string executable_;
};

}  // namespace rad::test
