#include "host/engine.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "database/database_backup.h"
#include "handlers/billing_processor.h"
#include "host/host.h"
#include "host/reload_outcome.h"
#include "host/settings_vetting.h"
#include "logging/format.h"
#include "logging/process_log.h"
#include "logging/win1251.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/service_manager.h"
#include "settings/settings_check.h"
#include "transport/radius_transport.h"

namespace rad {

namespace {

constexpr Win1251Text StartFailed =
    u8"Не удалось запустить RadiusServer на %s:%d. Возможно порт занят другим приложением.";

// A start that failed, with why where it is known (the message alone says "maybe the port is
// taken" whatever the cause was).
struct StartFailure : std::runtime_error {
    StartFailure(const std::string& message, std::string cause)
        : std::runtime_error(message), Cause(std::move(cause)) {}
    std::string Cause;
};

// What runs between start-up and teardown: the transport with its threads, and its processor.
struct Machinery {
    std::unique_ptr<BillingProcessor> Processor;
    std::unique_ptr<RadiusTransport> Transport;

    void Release() {
        Transport.reset();  // stops receivers and lanes; each database's stop notice goes out here
        Processor.reset();
    }
};

// A burst waits in the kernel's receive buffer while the lanes are busy: a smaller one than asked
// drops datagrams sooner, so the operator learns it at the start. One line per address.
void SayWhereItListens(const Settings& settings, RadiusTransport& transport) {
    const auto& listeners = transport.Listeners();
    // Made in pairs: each address's access listener, then its accounting listener.
    for (std::size_t i = 0; i + 1 < listeners.size(); i += 2) {
        const int access = listeners[i]->ReceiveBuffer();
        const int accounting = listeners[i + 1]->ReceiveBuffer();
        std::string line = Format(
            "Listening on %s: access port %d, accounting port %d; receive buffers %d and %d bytes",
            listeners[i]->Address().c_str(), static_cast<int>(settings.AccessPort),
            static_cast<int>(settings.AccountingPort), access, accounting);
        if ((access > 0 && access < ReceiveBufferBytes) ||
            (accounting > 0 && accounting < ReceiveBufferBytes)) {
            line += Format(
                " of the %d asked: the system grants no more (on Linux, raise net.core.rmem_max)",
                ReceiveBufferBytes);
        }
        SayToOperator(line);
    }
}

// RADIUS over TLS on each TlsLocalIP address (else LocalIP's), when TlsPort asks for it: a port
// it cannot serve, or certificates it cannot use, fail the start as a UDP port would.
void ListenTls(const Settings& settings, RadiusTransport& transport) {
    if (settings.TlsPort == 0) return;
    const std::string& list = settings.TlsLocalIP.empty() ? settings.LocalIP : settings.TlsLocalIP;
    for (const std::string& ip : ListenAddresses(list)) {
        const std::string failed = FormatText(StartFailed.CStr(), ip.c_str(), static_cast<int>(settings.TlsPort));
        if (!platform::TlsAvailable()) {
            throw StartFailure(failed, Format("TlsPort=%d is set, but this build of the server has no TLS: set "
                                              "TlsPort=0, or run the Linux build for RADIUS over TLS",
                                              static_cast<int>(settings.TlsPort)));
        }
        std::string error;
        if (transport.ListenTls(settings.TlsPort, ip, error) != 0) {
            throw StartFailure(failed, error.empty() ? Format("[SERVER] TlsPort: TCP port %d on %s cannot be bound "
                                                              "(taken, or no address of this host)",
                                                              static_cast<int>(settings.TlsPort), ip.c_str())
                                                     : "the TLS certificates cannot be used: " + error);
        }
        const std::string line = Format("Listening on %s: TLS port %d", ip.c_str(), static_cast<int>(settings.TlsPort));
        WriteLog(line, LevelError);
        ConsolePrint(line);
    }
}

// What a server leaves the next one at a reload: its sockets and its answered requests, and
// which NAS sections have shown they sign.
struct Carryover {
    TransportHandover Transport;
    std::vector<std::string> SigningSections;
};

// The sockets the settings ask for: each LocalIP address on both ports, access then accounting.
std::vector<WantedSocket> WantedSockets(const Settings& settings) {
    std::vector<WantedSocket> wanted;
    for (const std::string& ip : ListenAddresses(settings.LocalIP)) {
        wanted.push_back({EndpointKind::Access, settings.AccessPort, ip});
        wanted.push_back({EndpointKind::Accounting, settings.AccountingPort, ip});
    }
    return wanted;
}

void Start(const Settings& settings, BillingGateway& gateway, SenderLines& lines,
           Machinery& machinery, std::optional<Carryover>& carried, RequestObserver* observer) {
    for (const auto& section : settings.RefusedNas) {
        WriteLog("NAS section [" + section +
                     "] refused: its SharedSecret is empty; its requests are dropped as "
                     "from an unknown NAS",
                 LevelError);
    }
    for (const auto& nas : settings.Nas) {
        if (nas.Sources.empty()) {
            WriteLog("NAS section [" + nas.Section +
                         "] cannot be reached: it has no NAS_IP address and no Source, so "
                         "no datagram comes from one of its addresses; add Source=<the address it "
                         "sends from>",
                     LevelError);
        }
    }
    if (!settings.Databases.empty())
        WriteLog("Firebird client library: " + gateway.ClientLibrary(), LevelError);
    for (const auto& section : settings.Databases) {
        const std::int32_t partitions = PartitionsToRun(section, platform::UsableCores());
        WriteLog(Format("Database section [%s]: %d partitions%s", section.Name.c_str(), partitions,
                        section.Partitions == 0 ? " (Partitions=auto)" : ""),
                 LevelError);
        gateway.AddConnection(section.Parameters, static_cast<std::size_t>(partitions));
    }
    machinery.Processor = std::make_unique<BillingProcessor>(settings, gateway, lines);
    if (carried) machinery.Processor->LearnSigning(carried->SigningSections);
    ReplyCacheLimits cache;
    cache.Keep = std::chrono::seconds(settings.ReplyCacheSeconds);
    cache.MaxEntries = static_cast<std::size_t>(settings.ReplyCacheEntries);
    QueueLimits queue;
    queue.Datagrams = static_cast<std::size_t>(settings.QueueLimit);
    queue.Bytes = static_cast<std::size_t>(settings.QueueLimitBytes);
    queue.AccessWait = std::chrono::seconds(settings.AccessWaitLimit);
    const auto group = static_cast<std::size_t>(settings.GroupCommit);
    machinery.Transport =
        carried ? std::make_unique<RadiusTransport>(settings, lines, *machinery.Processor, group, cache, queue,
                                                    std::move(carried->Transport), observer)
                : std::make_unique<RadiusTransport>(settings, lines, *machinery.Processor, group, cache, queue,
                                                    observer);
    // Every address LocalIP names, each on both ports; one that cannot be bound fails the start.
    const std::vector<WantedSocket> wanted = WantedSockets(settings);
    if (const std::int32_t failed = machinery.Transport->ListenAll(wanted); failed >= 0) {
        const WantedSocket& socket = wanted[static_cast<std::size_t>(failed)];
        throw StartFailure(FormatText(StartFailed.CStr(), socket.Address.c_str(), static_cast<int>(socket.Port)),
                           BindFailureCause(socket.Address, socket.Endpoint == EndpointKind::Access ? "AccessPort" : "AccountingPort",
                                            socket.Port));
    }
    SayWhereItListens(settings, *machinery.Transport);
    ListenTls(settings, *machinery.Transport);
}

// One run of the server on one settings value, from its start to its stop.
class Server {
  public:
    Server(const Settings& settings, RequestObserver* observer)
        : settings_(settings),
          observer_(observer),
          gateway_(std::make_unique<BillingGateway>(std::chrono::seconds(settings.DatabaseTimeout),
                                                    &senderLines_)) {}
    ~Server() { Stop(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // False, with why on the console, when it could not start; what had started is taken down.
    // What a reload carried over is taken, or on failure given back for the settings that ran.
    bool Start(std::optional<Carryover>& carried) {
        try {
            rad::Start(settings_, *gateway_, senderLines_, machinery_, carried, observer_);
            return true;
        } catch (const std::exception& e) {
            if (carried && machinery_.Transport) carried->Transport = machinery_.Transport->HandOver(std::chrono::milliseconds(0));
            // A server that does not listen must not look like one that does: it ends, and says so
            // with its exit status, so a service manager's recovery applies.
            machinery_.Release();
            gateway_->CloseConnections();
            SayToOperator(e.what());
            if (const auto* failure = dynamic_cast<const StartFailure*>(&e);
                failure != nullptr && !failure->Cause.empty()) {
                SayToOperator(failure->Cause);
            }
            return false;
        }
    }
    bool Start() {
        std::optional<Carryover> none;
        return Start(none);
    }
    // For a reload: the server stops serving, having answered what it held, and leaves its
    // sockets, its answered requests and what it learned of its NASes to the next one.
    Carryover HandOver() {
        Carryover carried;
        if (machinery_.Transport) carried.Transport = machinery_.Transport->HandOver();
        if (machinery_.Processor) carried.SigningSections = machinery_.Processor->SigningSections();
        return carried;
    }
    void Stop() {
        if (!gateway_) return;
        // A database that does not answer holds the stop up for a moment at most.
        gateway_->BeginStop();
        machinery_.Release();  // the transport strictly before the gateway
        gateway_.reset();
    }

  private:
    const Settings& settings_;
    RequestObserver* const observer_;
    // Every line a sender can cause, from the door to the database calls, goes through one limiter.
    SenderLines senderLines_;
    std::unique_ptr<BillingGateway> gateway_;
    Machinery machinery_;
};

// The levels only: the log keeps the days it was opened with.
void ApplyLogSettings(const Settings& settings) {
    LogLevels = settings.LogLevels;
}

// A reload: the settings file vetted as the check does it and, when sound, the server started
// again with what was vetted, on the sockets that stay (the others closed, new ones bound) and with
// the requests it answered kept as answered; when not, nothing changes but a line that says why.
// A new start that fails (a port taken meanwhile) goes back to the settings that ran. False when
// neither starts.
bool Reload(const std::string& file, std::unique_ptr<Settings>& current,
            std::unique_ptr<Server>& server, std::uint64_t& reloads, RequestObserver* observer) {
    const std::uint16_t ownPorts[] = {current->AccessPort, current->AccountingPort};
    // What the reload command that asked waits for, with the log's own words.
    const auto tell = [&reloads](bool applied, const std::string& text) {
        RecordReloadOutcome({++reloads, applied, text});
    };
    std::unique_ptr<Settings> next;
    try {
        const VettedSettingsFile vetted = VetSettingsFile(file, ownPorts);
        const std::vector<std::string>& problems = vetted.Problems;
        if (const std::size_t errors = SettingsErrorCount(problems); errors > 0 || !vetted.Text) {
            const std::string refused = "Settings reload refused: " + file + " has " +
                                        std::to_string(errors) + " error(s)";
            std::string said = refused + "; the server goes on with the settings it has";
            WriteLog(said, LevelError);
            for (const auto& problem : problems) {
                if (IsSettingsWarning(problem)) continue;
                WriteLog(file + ": " + problem, LevelError);
                said += "\n" + file + ": " + problem;
            }
            // Where the operator who asked for the reload looks: `systemctl status`.
            ReportServiceText("Running; " + refused + ", see the error log");
            tell(false, said);
            return true;
        }
        // What was vetted, not a second reading of a file that may have changed since.
        next = std::make_unique<Settings>(ParseSettings(*vetted.Text));
    } catch (const std::exception& e) {
        const std::string said =
            "Settings reload refused: " + std::string(e.what()) + "; the server goes on with the settings it has";
        WriteLog(said, LevelError);
        tell(false, said);
        return true;
    }
    WriteLog("Settings reload: " + file + " is sound; the server starts again with it", LevelError);
    std::optional<Carryover> carried(server->HandOver());
    server.reset();
    ApplyLogSettings(*next);
    server = std::make_unique<Server>(*next, observer);
    if (server->Start(carried)) {
        current = std::move(next);  // the object stays where it is: the server refers to it
        WriteLog("Settings reload applied", LevelError);
        ReportServiceText("Running");
        tell(true, "Settings reload applied");
        return true;
    }
    const std::string said =
        "Settings reload: the server could not start with the new settings; it goes on with the earlier ones";
    WriteLog(said, LevelError);
    tell(false, said);
    server.reset();
    ApplyLogSettings(*current);
    server = std::make_unique<Server>(*current, observer);
    return server->Start(carried);
}

}  // namespace

int RunEngine(const Settings& settings, RequestObserver* observer, LogEcho* echo) {
    Host* host = ActiveHost.load();
    const bool serviceMode = host == nullptr || host->ServiceMode;
    // Running is said once both ports are bound: a request sent as soon as the manager says the
    // service runs is answered.
    if (serviceMode) ReportServiceState(platform::StateStartPending, 0);

    // A reload replaces both; the server refers to its settings, so they live on the heap.
    auto current = std::make_unique<Settings>(settings);
    auto server = std::make_unique<Server>(*current, observer);
    // Counted on from what an earlier run left, so a waiting reload command never mistakes an old word.
    std::uint64_t reloads = ReadReloadOutcome().value_or(ReloadOutcome{}).Sequence;
    bool started = server->Start();
    // From here on: the start's own lines are on the console already.
    if (started) EchoErrorLines(echo);
    // Beside the server, so a reload neither waits for a backup nor ends one.
    auto backups = std::make_unique<DatabaseBackups>([](const std::string& line) {
        SayToOperator(line);
    });
    if (started) {
        if (host != nullptr) host->Listening = true;
        if (serviceMode && (host == nullptr || !host->StopRequested))
            ReportServiceState(platform::StateRunning, 0);
        while (host != nullptr && !host->StopRequested) {
            std::this_thread::sleep_for(std::chrono::milliseconds(StopPollMs));
            if (host->ReloadRequested.exchange(false) &&
                !Reload(host->SettingsFile, current, server, reloads, observer)) {
                started = false;
                break;
            }
            if (host->BackupRequested.exchange(false)) backups->Ask(current->Databases);
        }
        if (started) ConsolePrint("Has a Terminate Signal...");
    }
    // A running backup is given up first: the stop need not wait for it.
    backups.reset();
    server.reset();
    EchoErrorLines(nullptr);  // every thread that logs has ended
    const int exitCode = started ? 0 : FailedStartExitCode;
    if (serviceMode) {
        ConsolePrint(started ? "Service terminated normally"
                             : "Service stopped: it could not start");
        // A service manager may end the process as soon as it hears the service stopped.
        FlushProcessLog();
        ReportServiceState(platform::StateStopped, static_cast<std::uint32_t>(exitCode));
    } else {
        ConsolePrint(started ? "Application terminated normally"
                             : "Application stopped: it could not start");
        ActiveHost.store(nullptr);  // releases the console control handler
        platform::DetachConsole();
    }
    return exitCode;
}

}  // namespace rad
