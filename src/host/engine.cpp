#include "host/engine.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "handlers/billing_processor.h"
#include "host/host.h"
#include "logging/format.h"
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
        Transport.reset();  // stops receivers and analyser; the analyser's stop notice goes out here
        Processor.reset();
    }
};

void Start(const Settings& settings, BillingGateway& gateway, Machinery& machinery) {
    for (const auto& section : settings.Databases) gateway.AddConnection(section.Parameters);
    machinery.Processor = std::make_unique<BillingProcessor>(settings, gateway);
    ReplyCacheLimits cache;
    cache.Keep = std::chrono::seconds(settings.ReplyCacheSeconds);
    cache.MaxEntries = static_cast<std::size_t>(settings.ReplyCacheEntries);
    QueueLimits queue;
    queue.Datagrams = static_cast<std::size_t>(settings.QueueLimit);
    queue.Bytes = static_cast<std::size_t>(settings.QueueLimitBytes);
    queue.AccessWait = std::chrono::seconds(settings.AccessWaitLimit);
    machinery.Transport = std::make_unique<RadiusTransport>(
        *machinery.Processor, static_cast<std::size_t>(settings.GroupCommit), cache, queue);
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

void RunEngine(const Settings& settings) {
    Host* host = ActiveHost.load();
    const bool serviceMode = host == nullptr || host->ServiceMode;
    if (serviceMode) ReportServiceState(platform::StateRunning, 0);

    auto gateway = std::make_unique<BillingGateway>(std::chrono::seconds(settings.DatabaseTimeout));
    Machinery machinery;
    try {
        Start(settings, *gateway, machinery);
    } catch (const std::exception& e) {
        // A failed start releases what was built and waits for the stop signal all the same.
        machinery.Release();
        gateway->CloseConnections();
        ConsolePrint(e.what());
    }

    while (host != nullptr && !host->StopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(StopPollMs));

    ConsolePrint("Has a Terminate Signal...");
    // A database that does not answer holds the stop up for a moment at most.
    gateway->BeginStop();
    machinery.Release();  // the transport strictly before the gateway
    gateway.reset();
    if (serviceMode) {
        ConsolePrint("Service terminated normally");
        ReportServiceState(platform::StateStopped, 0);
    } else {
        ConsolePrint("Application terminated normally");
        ActiveHost.store(nullptr);  // releases the console control handler
        platform::DetachConsole();
    }
}

}  // namespace rad
