// One partition's connections in a database section: two, sharing with the section's other
// partitions the database's availability and the transactions in limbo already said. Its lane
// uses Next; while Next commits, the starter's thread starts the other's transaction, and the
// other becomes Next, the two taking turns after each commit. A transaction started before the
// last commit still sees it: request transactions are read committed.
#pragma once

#include <atomic>
#include <chrono>

#include "database/commit_outcome.h"
#include "database/connection.h"
#include "database/database_availability.h"
#include "database/start_ahead.h"
#include "settings/settings.h"

namespace rad {

// How long one transaction's commits may go on as the next transaction's start: as long as a lane
// may keep a transaction open while it has no request, so that what the engine may not clean up
// meanwhile stays as young as it always was.
inline constexpr std::chrono::milliseconds RetainedChain{250};

class SectionConnections {
public:
    // Not opened yet; stopping: the gateway is stopping already. availability and reported are the
    // section's and outlive this.
    SectionConnections(FbClient& client, const ParameterList& parameters, std::chrono::seconds callLimit,
                       bool stopping, DatabaseAvailability& availability, LimboReports& reported);
    SectionConnections(const SectionConnections&) = delete;
    SectionConnections& operator=(const SectionConnections&) = delete;

    // Opens both; raises what the first that fails raises.
    void Open();
    // The connection the section's next requests go to.
    Connection& Next() const { return *next_; }
    // Finishes the connection's transaction while the other starts the transaction the next
    // requests get; from then on that one serves them, where it could be started.
    Ending FinishAndTurn(Connection& connection, const CommitRules& rules);
    // For a lane that has had no request for a while: the transaction started ahead for its next
    // one is committed empty, so that no transaction of ours stays open while nothing comes.
    void EndIdleTransaction();
    // Whether the starter asks a transaction's number over a network (where the group's calls
    // do not bring it back); before the lane runs.
    void AskNumberAhead(bool ask) { askNumber_ = ask; }
    // Whether a commit over a network starts the next transaction in its own message (see
    // FbTransaction::CommitRetaining), for up to RetainedChain; before the lane runs.
    void RetainCommits(bool retain) { retain_ = retain; }
    // What runs now or later gets at most a moment more. Any thread.
    void BeginStop();
    // Drops both connections.
    void Close();

private:
    // On the starter's thread: a transaction for the connection's next requests, when it can.
    void StartAheadOn(Connection& connection);
    Connection& Other(const Connection& connection) { return &connection == &first_ ? second_ : first_; }

    std::atomic<bool> stopping_{false};
    Connection first_;
    Connection second_;
    Connection* next_ = &first_;
    bool askNumber_ = true;
    bool retain_ = true;
    // Last, so its thread has ended before the connections go.
    StartAhead<Connection> starter_;
};

}  // namespace rad
