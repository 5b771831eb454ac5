#include "database/connection.h"

#include "database/database_section.h"
#include "database/fb_error.h"
#include "database/fb_limbo.h"
#include "logging/format.h"
#include "logging/process_log.h"
#include "logging/win1251.h"

namespace rad {
namespace {

constexpr Win1251Text ConnectionRestored = u8"Подключение к БД восстановлено. Выполнено попыток восстановления: %d. ";

}  // namespace

Connection::Connection(FbClient& client, const ParameterList& parameters, std::chrono::seconds callLimit,
                       DatabaseAvailability& availability, LimboReports& reported)
    : callLimit_(callLimit),
      database_(client),
      transaction_(database_),
      query_(database_, transaction_),
      availability_(availability),
      reported_(reported),
      watchdog_(client, callLimit) {
    ConfigureDatabase(database_, parameters);
    overNetwork_ = !LookupValue(parameters, "SERVER").value_or("").empty();
    // A server that takes a connection but never answers is given up on in time.
    if (callLimit.count() > 0) database_.Params.emplace_back("connect_timeout", std::to_string(callLimit.count()));
    // Read committed: a transaction started while the last one commits sees what that one did,
    // and what any other committed since; reads take the last committed version without waiting,
    // a write that meets another's lock fails at once.
    transaction_.Params = {"read_committed", "rec_version", "nowait"};
    // A lost commit's outcome is read from the engine afterwards, and the engine marks a
    // transaction it rolled back by undoing its changes as committed (a server does so with a
    // broken connection's). Without an undo log one rolled back reads as rolled back.
    if (overNetwork_) transaction_.Params.emplace_back("no_auto_undo");
}

Connection::Watch::Watch(Connection& connection) : connection_(connection) {
    connection_.watchdog_.Arm(connection_.database_.Attachment());
}

Connection::Watch::~Watch() {
    try {
        End();
    } catch (...) {
        // Taking the database as down only logs; nothing of it may escape an unwinding scope.
    }
}

void Connection::Watch::Renew(unsigned calls) {
    connection_.watchdog_.Arm(connection_.database_.Attachment(), calls);
    ended_ = false;
    late_ = false;
}

bool Connection::Watch::End() {
    if (ended_) return late_;
    ended_ = true;
    late_ = connection_.watchdog_.Disarm();
    if (late_) {
        const std::string why =
            connection_.watchdog_.Stopping()
                ? std::string("stopping")
                : Format("no answer within %lld s", static_cast<long long>(connection_.callLimit_.count()));
        connection_.availability_.MarkDown(why);
        connection_.Drop();
    }
    return late_;
}

Connection::State Connection::Now() const {
    if (availability_.Down()) return State::Down;
    if (transaction_.InTransaction()) return State::InTransaction;
    return database_.Connected() ? State::Open : State::Closed;
}

void Connection::Abandon() {
    if (!transaction_.InTransaction()) return;
    try {
        transaction_.Rollback();
    } catch (...) {
        transaction_.Forget();
    }
}

void Connection::Drop() {
    try {
        Abandon();
    } catch (...) {
    }
    while (database_.Connected()) {
        try {
            database_.Close();
        } catch (...) {
        }
    }
}

void Connection::Open(bool lastAttempt) {
    if (database_.Connected()) return;
    Watch watch(*this);  // the attach, bounded by its own timeout
    try {
        database_.Open();
    } catch (const FbError& e) {
        const bool late = watch.End();
        if (!late && lastAttempt && (IsLostConnection(e) || e.IBErrorCode == IbConnectionRejected)) {
            availability_.MarkDown("cannot connect");
        }
        throw;
    }
    // Over the network, its number tells the server's side of it apart after a lost commit; what
    // is left in limbo locks rows its calls may need.
    watch.Renew();
    try {
        if (overNetwork_) attachment_ = AttachmentNumber(database_);
        ReportLimbo();
    } catch (...) {
        watch.End();
        Drop();
        throw;
    }
}

void Connection::Recover(int attempts) {
    Close();
    for (int attempt = 1; attempt <= attempts && !availability_.Down(); ++attempt) {
        try {
            Open(attempt == attempts);
            WriteLog(FormatText(ConnectionRestored.CStr(), attempt), LevelError);
            return;
        } catch (...) {
            // The next attempt follows at once.
        }
    }
}

void Connection::Close() {
    // Armed, so a close that hangs is cut off; not a watch, as going is no sign of a database down.
    watchdog_.Arm(database_.Attachment());
    Drop();
    watchdog_.Disarm();
}

void Connection::ReportLimbo() {
    for (const std::int64_t number : LimboTransactions(database_)) {
        if (reported_.Lock()->insert(number).second) {
            WriteLog(Format("Transaction %lld of database %s is in limbo: left alone (gfix -list shows it)",
                            static_cast<long long>(number), database_.DatabaseName.c_str()),
                     LevelError);
        }
    }
}

}  // namespace rad
