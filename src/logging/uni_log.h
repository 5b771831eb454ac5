// The process log's sink: an hour-separated file log that first offers every record to the
// optional log-server client library and writes the file only when the library declines.
#pragma once

#include <memory>
#include <string>

#include "logging/log_sinks.h"
#include "platform/library.h"

namespace rad {

// The three exports of the log-server client library.
using LogClientInitialize = unsigned char(RAD_STDCALL*)(const char* setting, int bound);
using LogClientFinalize = void(RAD_STDCALL*)();
using LogClientMessage = unsigned char(RAD_STDCALL*)(double time, const char* exeName,
                                                     const char* moduleName, const char* prefix,
                                                     const char* text);

// The number the library gets with its setting: its bound on work queued or in flight.
inline constexpr int LogClientWorkBound = 500;

class ProcessLogSink : public HourFileLog {
public:
    // foldersFrom: the folder the pattern's own folders are made and checked below (the
    // executable's); keepDays: how many days of date folders the hour files keep (0: all);
    // report: where a loss of records is said besides the log.
    ProcessLogSink(std::string pattern, const std::string& logServerSetting, std::string exeFileName,
                   std::string moduleFileName, std::string foldersFrom, int keepDays = 0,
                   WriteFailureWatch::Report report = {});
    ~ProcessLogSink() override;

    bool WriteStamped(std::string_view text) override;
    bool WriteStampedNamed(std::string_view text, std::string_view prefix) override;
    bool WritePlain(std::string_view text) override;
    bool WritePlainNamed(std::string_view text, std::string_view prefix) override;

    bool HasLogServer() const { return MessageToLogServer != nullptr; }

private:
    bool OfferToLogServer(std::string_view text, std::string_view prefix, bool stamped);

    std::string ExeFileName;
    std::string ModuleFileName;
    std::unique_ptr<platform::DynamicLibrary> LibraryHandle;
    LogClientInitialize Initialize = nullptr;
    LogClientFinalize Finalize = nullptr;
    LogClientMessage MessageToLogServer = nullptr;
};

}  // namespace rad
