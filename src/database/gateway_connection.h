// One database section's connection as the gateway keeps it; shared by the gateway's source files.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>

#include "common/lock_guarded.h"
#include "database/billing_gateway.h"
#include "database/call_watchdog.h"
#include "database/database_availability.h"
#include "database/fb_error.h"
#include "database/fb_database.h"
#include "database/fb_query.h"
#include "database/start_ahead.h"

namespace rad {

// Used by one thread at a time (its lane, or while the lane waits for a commit on the other
// connection of its section, the thread that starts this one's next transaction), with a watchdog
// of its own, so a database that does not answer holds up no other.
struct BillingGateway::Connection {
    Connection(FbClient& client, std::chrono::milliseconds callLimit)
        : Database(client), Transaction(Database), Query(Database, Transaction), Watchdog(client, callLimit) {}
    FbDatabase Database;
    FbTransaction Transaction;
    FbQuery Query;
    // Shared by the section's two connections: one database.
    std::shared_ptr<DatabaseAvailability> Availability;
    CallWatchdog Watchdog;
    // Reached over the network, where a connection can break while the server goes on, so a
    // commit's outcome can be lost. The embedded engine lives and dies with this process: its
    // commit's return is its outcome.
    bool OverNetwork = false;
    // The connection's number in the database since it was last opened.
    std::int64_t Attachment = 0;
    // The section's place among them.
    std::size_t SectionIndex = 0;
    // Transactions in limbo, said once each (for the section).
    std::shared_ptr<LockGuarded<std::set<std::int64_t>>> Reported;
};

// A database section's two connections. Its lane uses Next; while Next commits, the starter's
// thread starts the other's transaction, and the other becomes Next. A transaction started
// before the last commit still sees it: request transactions are read committed.
struct BillingGateway::Section {
    std::unique_ptr<Connection> First;
    std::unique_ptr<Connection> Second;
    Connection* Next = nullptr;
    std::unique_ptr<StartAhead<Connection>> Starter;

    Connection& Other(const Connection& connection) const {
        return &connection == First.get() ? *Second : *First;
    }
};

// A database error as the gateway logs it, the engine's text escaped.
void LogDatabaseError(const char* procedure, const FbError& e);
// Ends an unfinished transaction; a rollback the server does not confirm is forgotten.
void AbandonTransaction(FbTransaction& transaction);

}  // namespace rad
