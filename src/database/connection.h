// One Firebird connection of a database section and its life: closed, open, in a transaction, or
// taken as down with its database; every operation on it bounded in time by a watchdog of its own,
// so a database that does not answer holds up no other. Used by one thread at a time (its lane, or
// while the lane waits for a commit on the section's other connection, the thread that starts this
// one's next transaction).
#pragma once

#include <chrono>
#include <cstdint>
#include <set>

#include "common/lock_guarded.h"
#include "database/call_watchdog.h"
#include "database/database_availability.h"
#include "database/fb_database.h"
#include "database/fb_query.h"
#include "database/group_statement.h"
#include "settings/settings.h"

namespace rad {

// Transactions in limbo already said, for a section's connections together.
using LimboReports = LockGuarded<std::set<std::int64_t>>;

class Connection {
public:
    enum class State { Closed, Open, InTransaction, Down };

    // Not opened yet; availability and reported are the section's, shared by its connections.
    Connection(FbClient& client, const ParameterList& parameters, std::chrono::seconds callLimit,
               DatabaseAvailability& availability, LimboReports& reported);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // An operation under the deadline, from its making to its end: armed when made, disarmed when
    // it goes. One that ran out of time takes its database as not answering and drops the
    // connection. Never two at once on one connection.
    class Watch {
    public:
        explicit Watch(Connection& connection);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        // The next operation of the same watch gets a deadline of its own; after End, the watch
        // runs again.
        // calls: how many calls that operation carries, each with a deadline's worth of time.
        void Renew(unsigned calls = 1);
        // Ends the watch, once; true when the deadline passed.
        bool End();

    private:
        Connection& connection_;
        bool ended_ = false;
        bool late_ = false;
    };

    State Now() const;
    bool Connected() const { return database_.Connected(); }
    bool InTransaction() const { return transaction_.InTransaction(); }
    bool Down() const { return availability_.Down(); }
    DatabaseAvailability& Availability() const { return availability_; }

    // Closed → open, bounded in time; nothing when it is open. A database that cannot be reached
    // is taken as not answering, unless more reconnection attempts are still to come. Raises what
    // the engine raises.
    void Open(bool lastAttempt = true);
    // Open → in a transaction; nothing when one runs. Under the caller's watch.
    void Begin() {
        if (transaction_.InTransaction()) return;
        transaction_.StartTransaction();
        begun_ = std::chrono::steady_clock::now();
    }
    // When the transaction, or the first of those its commits retained, was started.
    std::chrono::steady_clock::time_point Begun() const { return begun_; }
    // In a transaction → open: the transaction is rolled back, or forgotten when the server does
    // not confirm.
    void Abandon();
    // Any state → closed, without the watchdog's clock: unconfirmed if need be.
    void Drop();
    // Drops the connection and opens it again, every attempt right after the other; only the last
    // one's refusal takes the database as not answering.
    void Recover(int attempts);
    // Drops the connection, a server that does not answer not waited for.
    void Close();
    // From now on every operation gets at most a moment more. Any thread.
    void BeginStop() { watchdog_.BeginStop(); }

    FbQuery& Query() { return query_; }
    // A group's calls in one statement, on this connection's query.
    GroupStatement& Group() { return group_; }
    FbTransaction& Transaction() { return transaction_; }
    FbDatabase& Database() { return database_; }
    const std::string& DatabaseName() const { return database_.DatabaseName; }
    // Reached over the network, where a connection can break while the server goes on, so a
    // commit's outcome can be lost. The embedded engine lives and dies with this process: its
    // commit's return is its outcome.
    bool OverNetwork() const { return overNetwork_; }
    // The connection's number in the database since it was last opened (over the network).
    std::int64_t Attachment() const { return attachment_; }

private:
    // After each open: says once each transaction in limbo, which locks what it changed.
    void ReportLimbo();

    std::chrono::seconds callLimit_;
    FbDatabase database_;
    FbTransaction transaction_;
    FbQuery query_;
    GroupStatement group_{query_};
    DatabaseAvailability& availability_;
    LimboReports& reported_;
    CallWatchdog watchdog_;
    bool overNetwork_ = false;
    std::chrono::steady_clock::time_point begun_;
    std::int64_t attachment_ = 0;
};

}  // namespace rad
