#include "host/engine.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "handlers/server_dispatch.h"
#include "host/host.h"
#include "logging/format.h"
#include "logging/win1251.h"
#include "platform/console.h"
#include "platform/service_manager.h"
#include "settings/settings.h"
#include "transport/radius_transport.h"

namespace rad {

namespace {

constexpr Win1251Text StartFailed =
    u8"Не удалось запустить RadiusServer на %s:%d. Возможно порт занят другим приложением.";

// What runs between start-up and teardown: the owner with its threads, and its dispatch.
struct Machinery {
    std::unique_ptr<ServerDispatch> Dispatch;
    std::unique_ptr<RadiusTransport> Owner;

    void Release() {
        Owner.reset();  // stops receivers and analyser; the analyser's stop notice goes out here
        Dispatch.reset();
    }
};

void Start(BillingGateway& gateway, Machinery& machinery) {
    for (const auto& entry : DBConnectionTable) gateway.AddConnection(entry.Parameters);
    machinery.Dispatch = std::make_unique<ServerDispatch>(gateway);
    machinery.Owner = std::make_unique<RadiusTransport>(*machinery.Dispatch);
    if (machinery.Owner->BindAccess(AccessPort, LocalIP) == -1) {
        throw std::runtime_error(FormatText(StartFailed.CStr(), LocalIP.c_str(), static_cast<int>(AccessPort)));
    }
    if (machinery.Owner->BindAccounting(AccountingPort, LocalIP) == -1) {
        throw std::runtime_error(FormatText(StartFailed.CStr(), LocalIP.c_str(), static_cast<int>(AccountingPort)));
    }
}

}  // namespace

void RunEngine() {
    Host* host = ActiveHost.load();
    const bool serviceMode = host == nullptr || host->ServiceMode;
    if (serviceMode) ReportServiceState(platform::StateRunning, 0);

    auto gateway = std::make_unique<BillingGateway>();
    Machinery machinery;
    try {
        Start(*gateway, machinery);
    } catch (const std::exception& e) {
        // A failed start releases what was built and waits for the stop signal all the same.
        machinery.Release();
        gateway->CloseConnections();
        ConsolePrint(e.what());
    }

    while (host != nullptr && !host->StopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(StopPollMs));

    ConsolePrint("Has a Terminate Signal...");
    machinery.Release();  // the owner strictly before the gateway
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
