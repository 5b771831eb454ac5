// The database gateway: the configured database sections, each with its partitions' connections,
// and the stored-procedure calls through which the billing database decides and records. A call
// goes to its section by the section's place among them and to the partition its target names;
// each partition's lane calls its own at the same time as the others.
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

#include "database/commit_outcome.h"
#include "database/connection.h"
#include "database/fb_client.h"
#include "database/procedures.h"
#include "logging/sender_lines.h"
#include "settings/settings.h"

namespace rad {

class SectionConnections;
class SectionPartitions;

// Where a group's calls go to the database as one statement: over a Firebird server, where each
// call alone would be a round trip of its own; always; or never (each under its savepoint).
enum class GroupStatements { OverNetwork, Always, Never };

// How often one request call may run again after its connection was lost and reopened.
inline constexpr int MaxCallRepetitions = 3;
// How often a call that met another transaction's lock, an update conflict or a deadlock runs
// again, after pauses that double from ConflictPause (a quarter of a second in all).
inline constexpr int MaxConflictRuns = 8;
inline constexpr std::chrono::milliseconds ConflictPause{1};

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
    // Before AddConnection (tests and the ceiling tools; the server keeps the default).
    void SetGroupStatements(GroupStatements use) { groupStatements_ = use; }
    // Whether a commit over a network starts the next transaction in its message (on unless
    // told; see SectionConnections::RetainCommits). Before AddConnection.
    void SetRetainingCommits(bool retain) { retainCommits_ = retain; }
    // Appends a database section of that many partitions (at least one) and tries to open their
    // connections; never raises, logs what failed. The section keeps its place whatever fails, so
    // section i serves settings entry i.
    void AddConnection(const ParameterList& parameters, std::size_t partitions = 1);
    void CloseConnections();
    std::size_t ConnectionCount() const { return sections_.size(); }
    // The partitions of the section at that place (1 past them, and for one that could not be made,
    // whose calls all fail at once).
    std::size_t PartitionCount(std::size_t index) const;
    // Where the Firebird client library was loaded from, or why none was.
    std::string ClientLibrary() const { return client_ ? client_->LibraryPath() : clientError_; }
    bool Connected(std::size_t index) const;

    // Both never raise: every failure is logged and gives false.
    bool AccessRequest(CallTarget target, const AccessInputs& in, AccessOutputs& out);
    bool AccountingRequest(CallTarget target, const AccountingInputs& in, AccountingOutputs& out);
    // The same for a call of either kind, in a transaction of its own.
    void Call(GatewayCall& call);
    // Calls for one database section in one transaction, each under its own savepoint and in
    // order, committed once. A call that fails is rolled back to its savepoint with the failed
    // result; one that meets another transaction's lock ends the group there (what ran before it
    // is committed) and runs alone, then the calls after it run as a group of their own; a group
    // that cannot commit is run again call by call, each alone. A group of one is a call alone.
    // When the outcome of a commit on a database server is lost, the database is asked for it
    // (waiting for it to answer again if need be), so a call that committed is never run again and
    // one rolled back is; a call whose outcome is still unknown at a stop is Unanswered. Never
    // raises; every call has its result when it returns.
    void RunGroup(std::span<GatewayCall* const> calls);
    // The running notification to one database section (by its place among them); a database
    // error is logged, any other error escapes.
    void ApplicationRunningNotify(std::size_t index, const NotifyInputs& in);
    // For a partition's lane that has had no request for a while: see SectionConnections.
    void EndIdleTransaction(std::size_t index, std::size_t partition);
    // A stop request: what runs now or later on any connection gets at most a moment more. Any
    // thread.
    void BeginStop();

  private:
    // sender: the request's address when the call is a request's, for its share of the log;
    // reset: puts the call's outputs back to their initial values when its commit fails;
    // unanswered, when given, is set when the call's outcome could not be learned.
    template <typename Body, typename Reset>
    bool RunRequestCall(const char* procedure, CallTarget target,
                        std::optional<platform::IpAddress> sender, Body&& body, Reset&& reset,
                        bool* unanswered = nullptr);
    // Whether a call's own failure may be logged now: always without a sender or a limiter.
    bool MayLogCallFailure(std::optional<platform::IpAddress> sender) const;
    // The connections of the target's partition, or none (out of range, or never made).
    SectionConnections* SectionAt(const CallTarget& target) const;
    // Why a target has none, as its call's failure says it.
    std::string NoSection(const CallTarget& target) const;
    // The group's calls in one transaction; false when the transaction went, so every call is
    // to run alone. through: how many of them ran and were committed, the next being the one that
    // met a lock (all of them when none did).
    bool TryGroup(SectionConnections& section, std::span<GatewayCall* const> calls,
                  std::size_t& through);
    bool UsesStatement(const Connection& connection) const;
    // Within the group's transaction: each call under a savepoint of its own (none for the first
    // of a fresh transaction), or the calls as statements of up to MaxStatementCalls each (those
    // that do not fit, call by call). The number that ran before one that met a lock, or all of
    // them; raises where the transaction went. stage and logged: what a failure is logged as,
    // and whether it was.
    std::size_t RunEach(Connection& connection, std::span<GatewayCall* const> calls, bool fresh,
                        Connection::Watch& watch, const char*& stage, bool& logged);
    std::size_t RunStatements(Connection& connection, std::span<GatewayCall* const> calls,
                              Connection::Watch& watch, const char*& stage, bool& logged);
    CommitRules Rules(int reconnectAttempts) const { return {stopping_, reconnectAttempts, seam_}; }

    std::chrono::seconds callLimit_;
    SenderLines* senderLines_;

    std::unique_ptr<FbClient> client_;
    std::string clientError_;
    // Fixed once the lanes run: they read it at the same time (each its own section).
    std::vector<std::unique_ptr<SectionPartitions>> sections_;
    std::atomic<bool> stopping_{false};
    std::function<void(CommitStep)> seam_;
    GroupStatements groupStatements_ = GroupStatements::OverNetwork;
    bool retainCommits_ = true;
};

}  // namespace rad
