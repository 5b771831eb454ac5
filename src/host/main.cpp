// The RADIUS server: one executable that is the service, its own installer and a console
// application.
#include <memory>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "database/fb_client.h"
#include "host/command_line.h"
#include "host/host.h"
#include "logging/process_log.h"
#include "platform/console.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "settings/settings_check.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    rad::platform::KeepRunningWhenOutputCloses();
    // Settings and version first, before anything logs or any thread exists.
    // The check and the backup request run beside the running service, perhaps as root: they write
    // no log files, which would be root's and lost to the service. Nor does a request for the
    // usage or the version, which changes nothing worth a record.
    const std::string command = arguments.empty() ? std::string() : rad::UpperAscii(arguments[0]);
    if (command == "CHECK" || command == "BACKUP" || rad::HelpRequestOf(arguments) != rad::HelpRequest::None) {
        rad::KeepProcessLogClosed();
    }
    const std::string settingsFile = rad::SettingsFileOf(arguments);
    const rad::Settings settings = rad::LoadSettings(settingsFile);
    rad::LogLevels = settings.LogLevels;
    rad::LogKeepDays = settings.LogKeepDays;
    rad::VersionText = rad::ComputeVersionText();
    rad::OpenProcessLog();
    // Radius.ini holds every NAS's secret.
    if (rad::platform::ReadableByOthers(settingsFile)) {
        rad::WriteLog("Warning: " + settingsFile + " is readable by other users, and it holds the NAS secrets (" +
                          rad::platform::PrivateFileAdvice() + ")",
                      rad::LevelError);
    }
    if (rad::platform::WritableByOthers(settingsFile)) {
        rad::WriteLog("Warning: " + settingsFile + " is writable by other users, " +
                          std::string(rad::WritableSettingsRisk) + " (" + rad::platform::PrivateFileAdvice() + ")",
                      rad::LevelError);
    }
    auto host = std::make_unique<rad::Host>();
    host->SettingsFile = settingsFile;
    const int status = rad::DispatchCommand(std::move(host), arguments, settings);
    rad::FbClient::ShutdownEngine();
    rad::FlushProcessLog();
    return status;
}
