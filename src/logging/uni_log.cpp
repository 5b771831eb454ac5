/*
 * Sends each record to one place: the log-server library if it accepts the record, otherwise the
 * hour file. The constructor enables the library only when a setting is given, the library loads
 * and its three exports are found. MessageToLogServer being null is what later tells the write
 * methods to go straight to the file.
 */
#include "logging/uni_log.h"

#include "platform/datetime.h"
#include "platform/process.h"

namespace rad {

ProcessLogSink::ProcessLogSink(std::string pattern, const std::string& logServerSetting, std::string exeFileName,
                               std::string moduleFileName, std::string foldersFrom, int keepDays,
                               WriteFailureWatch::Report report)
    : HourFileLog(std::move(pattern), keepDays,
                  LogWriterOptions{.FoldersFrom = std::move(foldersFrom), .Report = std::move(report)}),
      ExeFileName(std::move(exeFileName)),
      ModuleFileName(std::move(moduleFileName)) {
    if (logServerSetting.empty()) return;
    const std::string name = platform::LogClientLibraryName();
    LibraryHandle = platform::DynamicLibrary::Load(name);
    // Only a bare file name gets a second try, beside the executable; a name with a folder in it
    // is taken as it stands.
    if (!LibraryHandle && platform::FileNameOf(name) == name) {
        LibraryHandle =
            platform::DynamicLibrary::Load(platform::DirectoryOf(platform::ExecutablePath()) + name);
    }
    if (!LibraryHandle) return;
    Initialize = reinterpret_cast<LogClientInitialize>(LibraryHandle->Symbol("DLL_Initialize"));
    Finalize = reinterpret_cast<LogClientFinalize>(LibraryHandle->Symbol("DLL_Finalize"));
    MessageToLogServer =
        reinterpret_cast<LogClientMessage>(LibraryHandle->Symbol("DLL_MessageToLogServer"));
    // All three exports or none: the destructor and OfferToLogServer test these pointers, which
    // must not outlast the library they point into.
    if (Initialize == nullptr || Finalize == nullptr || MessageToLogServer == nullptr) {
        Initialize = nullptr;
        Finalize = nullptr;
        MessageToLogServer = nullptr;
        LibraryHandle.reset();
        return;
    }
    Initialize(logServerSetting.c_str(), LogClientWorkBound);
}

ProcessLogSink::~ProcessLogSink() {
    // Finalize is code inside the library, so it has to run before the handle is released.
    if (Finalize != nullptr) Finalize();
    LibraryHandle.reset();
}

// Returns true when the library took the record. An unstamped record is offered with time 0.0.
bool ProcessLogSink::OfferToLogServer(std::string_view text, std::string_view prefix, bool stamped) {
    if (MessageToLogServer == nullptr) return false;
    // Called outside the sink's lock: the library is free to serve several threads at once.
    const double time = stamped ? platform::LocalDateTimeNow() : 0.0;
    // A string_view need not end in a zero, which the library's C strings require. These copies
    // live only until this method returns.
    const std::string prefixText(prefix);
    const std::string recordText(text);
    return (MessageToLogServer(time, ExeFileName.c_str(), ModuleFileName.c_str(),
                               prefixText.c_str(), recordText.c_str()) &
            0xFF) != 0;
}

bool ProcessLogSink::WriteStamped(std::string_view text) {
    // The file is written only if the offer returns false, so an accepted record is not stored
    // twice.
    return OfferToLogServer(text, {}, true) || WriteToFile(text, {}, true);
}

bool ProcessLogSink::WriteStampedNamed(std::string_view text, std::string_view prefix) {
    return OfferToLogServer(text, prefix, true) || WriteToFile(text, prefix, true);
}

bool ProcessLogSink::WritePlain(std::string_view text) {
    return OfferToLogServer(text, {}, false) || WriteToFile(text, {}, false);
}

bool ProcessLogSink::WritePlainNamed(std::string_view text, std::string_view prefix) {
    return OfferToLogServer(text, prefix, false) || WriteToFile(text, prefix, false);
}

}  // namespace rad
