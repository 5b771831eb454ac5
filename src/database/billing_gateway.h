// The database gateway: two Firebird connections per configured database section, and the three
// stored-procedure calls through which the billing database decides and records. A section's
// requests go to one connection while the other's next transaction starts, the two taking turns
// after each commit. Each connection has its own watchdog and is used by one thread at a time, so
// each database's lane calls its own at the same time as the others.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "database/call_watchdog.h"
#include "database/fb_client.h"
#include "database/fb_database.h"
#include "database/fb_query.h"
#include "database/procedure_calls.h"
#include "logging/sender_lines.h"
#include "settings/settings.h"

namespace rad {

// How often one request call may run again after its connection was lost and reopened.
inline constexpr int MaxCallRepetitions = 3;

// The steps of a request transaction's end, where a test may stop it.
enum class CommitStep { BeforeCommit, AfterCommit };

class BillingGateway {
public:
    // callLimit: how long one database operation may take before it is cancelled and its
    // database taken as not answering (zero: unbounded); senderLines, when given (it must
    // outlive the gateway), bounds the lines a request call's own failures write per sender.
    explicit BillingGateway(std::chrono::seconds callLimit = std::chrono::seconds(0),
                            SenderLines* senderLines = nullptr);
    ~BillingGateway();
    BillingGateway(const BillingGateway&) = delete;
    BillingGateway& operator=(const BillingGateway&) = delete;

    // Tests only: called on the calling thread at each step of a request transaction's end.
    void SetCommitSeam(std::function<void(CommitStep)> seam) { seam_ = std::move(seam); }
    // Appends a connection entry and tries to open it; never raises, logs what failed.
    void AddConnection(const ParameterList& parameters);
    void CloseConnections();
    std::size_t ConnectionCount() const { return sections_.size(); }
    // Where the Firebird client library was loaded from, or why none was.
    std::string ClientLibrary() const { return client_ ? client_->LibraryPath() : clientError_; }
    bool Connected(std::size_t index) const;

    // Both never raise: every failure is logged and gives false.
    bool AccessRequest(const NasEntry& nas, const AccessInputs& in, AccessOutputs& out);
    bool AccountingRequest(const NasEntry& nas, const AccountingInputs& in, AccountingOutputs& out);
    // The same for a call of either kind, in a transaction of its own.
    void Call(GatewayCall& call);
    // Calls for one NAS connection in one transaction, each under its own savepoint and in
    // order, committed once. A call that fails is rolled back to its savepoint with the failed
    // result; one that meets another transaction's lock is run alone after the group; a group
    // that cannot commit is run again call by call, each alone. A group of one is a call alone.
    // When the outcome of a commit on a database server is lost, the database is asked for it
    // (waiting for it to answer again if need be), so a call that committed is never run again and
    // one rolled back is; a call whose outcome is still unknown at a stop is Unanswered. Never
    // raises; every call has its result when it returns.
    void RunGroup(std::span<GatewayCall* const> calls);
    // The running notification to one connection entry (by its place among the database
    // sections); a database error is logged, any other error escapes.
    void ApplicationRunningNotify(std::size_t index, const NotifyInputs& in);
    // For a lane that has had no request for a while: the transaction started ahead for its next
    // one is committed empty, so that no transaction of ours stays open while nothing comes.
    void EndIdleTransaction(std::size_t index);
    // A stop request: what runs now or later on any connection gets at most a moment more. Any
    // thread.
    void BeginStop();

private:
    struct Connection;
    struct Section;
    // How a request transaction ended: committed; rolled back, as the database said; rolled back,
    // as the database was asked after the outcome was lost (its calls run again); or still
    // unknown at a stop.
    enum class Ending { Committed, Failed, Redo, Unknown };
    // sender: the request's address when the call is a request's, for its share of the log;
    // reset: puts the call's outputs back to their initial values when its commit fails;
    // unanswered, when given, is set when the call's outcome could not be learned.
    template <typename Body, typename Reset>
    bool RunRequestCall(const char* procedure, const NasEntry& nas, std::optional<std::uint32_t> sender, Body&& body,
                        Reset&& reset, bool* unanswered = nullptr);
    // Commits the connection's transaction; never raises.
    Ending Finish(Connection& connection, const NasEntry& nas);
    // Finish, while the section's other connection starts the transaction its next requests get;
    // that connection serves them.
    Ending FinishAndTurn(Connection& connection, const NasEntry& nas);
    // On the starting thread: a transaction for the connection's next requests, when it can.
    void StartAheadOn(Connection& connection);
    // The same for the embedded engine, whose commit's return is its outcome.
    Ending FinishAlone(Connection& connection);
    // Disarms the watchdog and logs the failure of a commit or of its look-up.
    void CommitFailed(Connection& connection, const std::exception& e);
    // After a commit whose outcome was lost: reconnects, waiting for the database as long as it
    // takes or until a stop, and asks it. number: the transaction's (0: the commit never went out).
    Ending Resolve(Connection& connection, const NasEntry& nas, std::int64_t number);
    // On a connection open again: the transaction's outcome as the database knows it, once the
    // old connection is gone. Raises what the database raises.
    Ending LookUp(Connection& connection, std::int64_t number, std::int64_t oldAttachment);
    // After each open: says once each transaction in limbo, which locks what it changed.
    void ReportLimbo(Connection& connection);
    void Seam(CommitStep step) const {
        if (seam_) seam_(step);
    }
    // Whether a call's own failure may be logged now: always without a sender or a limiter.
    bool MayLogCallFailure(std::optional<std::uint32_t> sender) const;
    void RecoverConnection(Connection& connection, const NasEntry& nas);
    // The NAS's connection entry, or none (its index out of range, or the entry never made).
    Connection* EntryOf(const NasEntry& nas) const;
    // The same, logged as a failed call of the procedure when there is none.
    Connection* ConnectionFor(const char* procedure, const NasEntry& nas);
    // The group's calls in one transaction; false when the transaction went, so every call is
    // to run alone. The calls that met a lock are added to redo.
    bool TryGroup(Connection& connection, std::span<GatewayCall* const> calls, std::vector<GatewayCall*>& redo);
    // One of a section's connections, not opened yet; the second shares the first's availability
    // and its limbo transactions already said.
    std::unique_ptr<Connection> MakeConnection(const ParameterList& parameters, std::size_t section,
                                               const Connection* first);
    // Opens the connection when it is not, bounded in time; a database that cannot be reached
    // is taken as not answering, unless more reconnection attempts are still to come.
    void OpenConnection(Connection& connection, bool lastAttempt = true);
    // Before an operation on the connection, and after it (true: it ran out of time, so its
    // database is taken as not answering and the connection is dropped).
    void Arm(Connection& connection);
    bool Disarm(Connection& connection);
    // Without its watchdog's clock: the connection goes, unconfirmed if need be.
    static void DropConnection(Connection& connection);

    std::chrono::seconds callLimit_;
    SenderLines* senderLines_;

    std::unique_ptr<FbClient> client_;
    std::string clientError_;
    // Fixed once the lanes run: they read it at the same time (each its own section's turn).
    std::vector<std::unique_ptr<Section>> sections_;
    std::atomic<bool> stopping_{false};
    std::function<void(CommitStep)> seam_;
};

}  // namespace rad
