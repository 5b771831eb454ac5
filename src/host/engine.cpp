#include "host/engine.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "handlers/billing_processor.h"
#include "host/host.h"
#include "logging/format.h"
#include "logging/process_log.h"
#include "logging/win1251.h"
#include "platform/console.h"
#include "platform/service_manager.h"
#include "transport/radius_transport.h"

namespace rad {

namespace {

constexpr Win1251Text StartFailed =
    u8"Не удалось запустить RadiusServer на %s:%d. Возможно порт занят другим приложением.";

// What runs between start-up and teardown: the transport with its threads, and its processor.
struct Machinery {
    std::unique_ptr<BillingProcessor> Processor;
    std::unique_ptr<RadiusTransport> Transport;

    void Release() {
        Transport.reset();  // stops receivers and lanes; each database's stop notice goes out here
        Processor.reset();
    }
};

void Start(const Settings& settings, BillingGateway& gateway, SenderLines& lines, Machinery& machinery) {
    for (const auto& section : settings.RefusedNas) {
        WriteLog("NAS section [" + section + "] refused: its SharedSecret is empty; its requests are dropped as "
                 "from an unknown NAS",
                 LevelError);
    }
    for (const auto& nas : settings.Nas) {
        if (nas.Sources.empty()) {
            WriteLog("NAS section [" + nas.Section + "] cannot be reached: it has no NAS_IP address and no Source, so "
                     "no datagram comes from one of its addresses; add Source=<the address it sends from>",
                     LevelError);
        }
    }
    if (!settings.Databases.empty()) WriteLog("Firebird client library: " + gateway.ClientLibrary(), LevelError);
    for (const auto& section : settings.Databases) gateway.AddConnection(section.Parameters);
    machinery.Processor = std::make_unique<BillingProcessor>(settings, gateway, lines);
    ReplyCacheLimits cache;
    cache.Keep = std::chrono::seconds(settings.ReplyCacheSeconds);
    cache.MaxEntries = static_cast<std::size_t>(settings.ReplyCacheEntries);
    QueueLimits queue;
    queue.Datagrams = static_cast<std::size_t>(settings.QueueLimit);
    queue.Bytes = static_cast<std::size_t>(settings.QueueLimitBytes);
    queue.AccessWait = std::chrono::seconds(settings.AccessWaitLimit);
    machinery.Transport = std::make_unique<RadiusTransport>(settings, lines, *machinery.Processor,
                                                            static_cast<std::size_t>(settings.GroupCommit), cache,
                                                            queue);
    const std::string& ip = settings.LocalIP;
    if (machinery.Transport->BindAccess(settings.AccessPort, ip) == -1) {
        throw std::runtime_error(FormatText(StartFailed.CStr(), ip.c_str(), static_cast<int>(settings.AccessPort)));
    }
    if (machinery.Transport->BindAccounting(settings.AccountingPort, ip) == -1) {
        throw std::runtime_error(
            FormatText(StartFailed.CStr(), ip.c_str(), static_cast<int>(settings.AccountingPort)));
    }
}

}  // namespace

int RunEngine(const Settings& settings) {
    Host* host = ActiveHost.load();
    const bool serviceMode = host == nullptr || host->ServiceMode;
    if (serviceMode) ReportServiceState(platform::StateRunning, 0);

    // Every line a sender can cause, from the door to the database calls, goes through one limiter.
    SenderLines senderLines;
    auto gateway = std::make_unique<BillingGateway>(std::chrono::seconds(settings.DatabaseTimeout), &senderLines);
    Machinery machinery;
    bool started = true;
    try {
        Start(settings, *gateway, senderLines, machinery);
    } catch (const std::exception& e) {
        // A server that does not listen must not look like one that does: it ends, and says so
        // with its exit status, so a service manager's recovery applies.
        machinery.Release();
        gateway->CloseConnections();
        ConsolePrint(e.what());
        started = false;
    }

    if (started) {
        while (host != nullptr && !host->StopRequested) {
            std::this_thread::sleep_for(std::chrono::milliseconds(StopPollMs));
        }
        ConsolePrint("Has a Terminate Signal...");
    }
    // A database that does not answer holds the stop up for a moment at most.
    gateway->BeginStop();
    machinery.Release();  // the transport strictly before the gateway
    gateway.reset();
    const int exitCode = started ? 0 : FailedStartExitCode;
    if (serviceMode) {
        ConsolePrint(started ? "Service terminated normally" : "Service stopped: it could not start");
        // A service manager may end the process as soon as it hears the service stopped.
        FlushProcessLog();
        ReportServiceState(platform::StateStopped, static_cast<std::uint32_t>(exitCode));
    } else {
        ConsolePrint(started ? "Application terminated normally" : "Application stopped: it could not start");
        ActiveHost.store(nullptr);  // releases the console control handler
        platform::DetachConsole();
    }
    return exitCode;
}

}  // namespace rad
