#include "database/billing_gateway.h"

#include <exception>
#include <thread>

#include "database/database_error.h"
#include "database/fb_error.h"
#include "database/section_partitions.h"
#include "logging/format.h"
#include "logging/process_log.h"
#include "logging/win1251.h"

namespace rad {
namespace {

constexpr Win1251Text ComponentsError = u8"Ошибка создания компонентов доступа к данным.";

// One savepoint name serves every call of a group but its first: a savepoint made under the name
// of one that exists releases that one, its changes kept, so the transaction never holds more than
// one, and no round trip goes to releasing each; the commit releases the last. The first call needs
// none: what it leaves is undone with its transaction, which holds nothing else yet.
constexpr const char* Savepoint = "SAVEPOINT RAD_CALL";
constexpr const char* Undo = "ROLLBACK TO SAVEPOINT RAD_CALL";

// Brings the connection into a transaction by the state it is in, the watch armed once it is
// open; false for a database taken as not answering. Raises what opening or starting raises.
bool Enter(Connection& connection, std::optional<Connection::Watch>& watch) {
    switch (connection.Now()) {
        case Connection::State::Down:
            return false;
        case Connection::State::Closed:
            connection.Open();
            [[fallthrough]];
        case Connection::State::Open:
            watch.emplace(connection);
            connection.Begin();
            return true;
        case Connection::State::InTransaction:  // started ahead
            watch.emplace(connection);
            return true;
    }
    return false;
}

}  // namespace

BillingGateway::BillingGateway(std::chrono::seconds callLimit, SenderLines* senderLines)
    : callLimit_(callLimit), senderLines_(senderLines) {
    try {
        client_ = std::make_unique<FbClient>();
    } catch (const std::exception& e) {
        clientError_ = e.what();  // every connection will report it
    }
}

BillingGateway::~BillingGateway() {
    CloseConnections();
    // The sections, their starters' threads and connections, before the client.
    sections_.clear();
}

void BillingGateway::BeginStop() {
    stopping_.store(true);
    for (auto& section : sections_) {
        if (section) section->BeginStop();
    }
}

bool BillingGateway::Connected(std::size_t index) const {
    return index < sections_.size() && sections_[index] &&
           sections_[index]->At(0).Next().Connected();
}

std::size_t BillingGateway::PartitionCount(std::size_t index) const {
    return index < sections_.size() && sections_[index] ? sections_[index]->Count() : 1;
}

void BillingGateway::AddConnection(const ParameterList& parameters, std::size_t partitions) {
    sections_.emplace_back();
    try {
        if (!client_) throw std::runtime_error(clientError_);
        sections_.back() = std::make_unique<SectionPartitions>(*client_, parameters, callLimit_,
                                                               partitions, stopping_.load());
        // The statements tell the transaction's number; without them it is asked ahead.
        sections_.back()->AskNumbersAhead(groupStatements_ == GroupStatements::Never);
        sections_.back()->RetainCommits(retainCommits_);
        sections_.back()->Open();
    } catch (const std::exception& e) {
        WriteLog(ComponentsError.Str() + EscapeLogText(e.what()), LevelError);
    }
}

void BillingGateway::CloseConnections() {
    for (auto& section : sections_) {
        if (section) section->Close();
    }
}

SectionConnections* BillingGateway::SectionAt(const CallTarget& target) const {
    const auto place = static_cast<std::size_t>(target.Section);
    if (target.Section < 0 || place >= sections_.size() || !sections_[place]) return nullptr;
    if (target.Partition >= sections_[place]->Count()) return nullptr;
    return &sections_[place]->At(target.Partition);
}

std::string BillingGateway::NoSection(const CallTarget& target) const {
    if (!client_) return clientError_;
    const auto place = static_cast<std::size_t>(target.Section);
    if (target.Section >= 0 && place < sections_.size() && sections_[place]) {
        return "no partition " + std::to_string(target.Partition) +
               " in this database section of " + std::to_string(sections_[place]->Count());
    }
    return "no database connection for this NAS";
}

bool BillingGateway::MayLogCallFailure(std::optional<platform::IpAddress> sender) const {
    return !sender || senderLines_ == nullptr || senderLines_->Allow(*sender);
}

template <typename Body, typename Reset>
bool BillingGateway::RunRequestCall(const char* procedure, CallTarget target,
                                    std::optional<platform::IpAddress> sender, Body&& body,
                                    Reset&& reset, bool* unanswered) {
    SectionConnections* section = SectionAt(target);
    if (section == nullptr) {
        LogDatabaseError(procedure, NoSection(target));
        return false;
    }
    Connection& connection = section->Next();
    int conflicts = 0;
    for (int run = 0; run <= MaxCallRepetitions; ++run) {
        bool result = false;
        std::optional<Connection::Watch> watch;
        try {
            if (!Enter(connection, watch)) {
                connection.Availability().CountFailedCall();
                return false;
            }
            result = body(connection);
        } catch (const FbError& e) {
            const CallFailure failure = ClassifyFailure(e, watch && watch->End());
            connection.Abandon();
            // Another partition's transaction holds what this call changes: it runs again once
            // that one has had time to end, without a word unless it never gets through.
            if (failure == CallFailure::Conflict && conflicts < MaxConflictRuns && !stopping_.load()) {
                std::this_thread::sleep_for(ConflictPause * (1 << conflicts++));
                --run;
                continue;
            }
            if (failure == CallFailure::Late || failure == CallFailure::Lost || MayLogCallFailure(sender)) {
                LogDatabaseError(procedure, e);
            }
            if (failure != CallFailure::Lost || connection.Down()) return false;
            // The commit never went out: it runs again on a connection opened anew.
            connection.Recover(target.ReconnectAttempts);
            if (!connection.Connected()) return false;
            continue;
        } catch (const std::exception& e) {
            if (watch) watch->End();
            connection.Abandon();
            if (MayLogCallFailure(sender)) LogDatabaseError(procedure, e);
            return false;
        }
        // Past its deadline the database was taken as not answering and the transaction went.
        const Ending ending =
            watch->End() ? Ending::Failed
                         : section->FinishAndTurn(connection, Rules(target.ReconnectAttempts));
        connection.Query().Close();
        if (ending == Ending::Committed) return result;
        // The procedure decided, but nothing of it was kept: its outputs do not stand either.
        reset();
        if (ending == Ending::Unknown && unanswered != nullptr) *unanswered = true;
        if (ending != Ending::Redo) return false;
    }
    return false;
}

bool BillingGateway::AccessRequest(CallTarget target, const AccessInputs& in, AccessOutputs& out) {
    out = AccessOutputs();
    return RunRequestCall(
        AccessProcedure.Name, target, std::nullopt,
        [&](Connection& c) { return RunProcedure(AccessProcedure, c.Query(), in, out); },
        [&] { out = AccessOutputs(); });
}

bool BillingGateway::AccountingRequest(CallTarget target, const AccountingInputs& in,
                                       AccountingOutputs& out) {
    out = AccountingOutputs();
    return RunRequestCall(
        AccountingProcedure.Name, target, std::nullopt,
        [&](Connection& c) { return RunProcedure(AccountingProcedure, c.Query(), in, out); },
        [&] { out = AccountingOutputs(); });
}

void BillingGateway::Call(GatewayCall& call) {
    call.Result = RunRequestCall(
        call.Procedure(), call.Target, call.Sender,
        [&](Connection& connection) {
            // Over a network a call alone goes as a statement of one too: the transaction's
            // number comes with it, not in a round trip of its own.
            GatewayCall* const alone[] = {&call};
            if (!UsesStatement(connection) || !connection.Group().Fits(alone)) {
                return RunProcedure(connection.Query(), call);
            }
            const std::vector<StatementCall> outcome = connection.Group().Run(alone);
            if (!outcome[0].Ran) throw std::runtime_error("the call did not run");
            return call.Result;
        },
        [&] { call.ResetOutputs(); }, &call.Unanswered);
}

void BillingGateway::RunGroup(std::span<GatewayCall* const> calls) {
    while (!calls.empty()) {
        // Without a section each call alone says so.
        SectionConnections* section = calls.size() > 1 ? SectionAt(calls[0]->Target) : nullptr;
        std::size_t through = 0;
        if (section == nullptr || !TryGroup(*section, calls, through)) {
            for (GatewayCall* call : calls) Call(*call);
            return;
        }
        if (through == calls.size()) return;
        // The call that met a lock runs alone, then the rest as a group of their own: the calls
        // of one subscriber keep their order.
        Call(*calls[through]);
        calls = calls.subspan(through + 1);
    }
}

bool BillingGateway::UsesStatement(const Connection& connection) const {
    switch (groupStatements_) {
        case GroupStatements::Always:
            return true;
        case GroupStatements::Never:
            return false;
        default:
            return connection.OverNetwork();
    }
}

std::size_t BillingGateway::RunEach(Connection& connection, std::span<GatewayCall* const> calls,
                                    bool fresh, Connection::Watch& watch, const char*& stage,
                                    bool& logged) {
    FbTransaction& transaction = connection.Transaction();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        GatewayCall* call = calls[i];
        stage = call->Procedure();
        watch.Renew();
        const bool first = fresh && i == 0;
        if (!first) transaction.ExecuteStatement(Savepoint);
        // Undoes the call alone; the first's transaction is rolled back and started again.
        const auto undo = [&] {
            if (!first) {
                transaction.ExecuteStatement(Undo);
            } else {
                transaction.Rollback();
                connection.Begin();
            }
        };
        try {
            call->Result = RunProcedure(connection.Query(), *call);
        } catch (const FbError& e) {
            // What the call carried may cause it: said as its sender's share allows. A call
            // that met a lock runs again alone, and is said there if it never gets through.
            const CallFailure failure = ClassifyFailure(e, watch.End());
            const bool gone = failure == CallFailure::Late || failure == CallFailure::Lost;
            if (gone || (failure == CallFailure::Other && MayLogCallFailure(call->Sender))) {
                LogDatabaseError(call->Procedure(), e);
            }
            logged = failure != CallFailure::Conflict;
            // A lost connection took the transaction with it, and one that ran out of time
            // was dropped: the whole group runs again.
            if (gone) throw;
            watch.Renew();
            undo();
            logged = false;
            call->Result = false;
            // What ran before it is committed; it and what comes after it run later.
            if (failure == CallFailure::Conflict) return i;
        } catch (const std::exception& e) {
            if (MayLogCallFailure(call->Sender)) LogDatabaseError(call->Procedure(), e);
            undo();
            call->Result = false;
        }
    }
    return calls.size();
}

std::size_t BillingGateway::RunStatements(Connection& connection,
                                          std::span<GatewayCall* const> calls,
                                          Connection::Watch& watch, const char*& stage,
                                          bool& logged) {
    GroupStatement& group = connection.Group();
    for (std::size_t done = 0; done < calls.size();) {
        const auto chunk = calls.subspan(done, std::min(MaxStatementCalls, calls.size() - done));
        watch.Renew();
        stage = chunk[0]->Procedure();
        // One call left goes under a savepoint: a block of one has no handler to undo it alone.
        if (chunk.size() < 2 || !group.Fits(chunk)) {
            const std::size_t ran = RunEach(connection, chunk, done == 0, watch, stage, logged);
            if (ran < chunk.size()) return done + ran;
            done += chunk.size();
            continue;
        }
        watch.Renew(static_cast<unsigned>(chunk.size()));  // each call the time it had alone
        const std::vector<StatementCall> outcomes = group.Run(chunk);
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            GatewayCall* call = chunk[i];
            if (!outcomes[i].Ran) throw std::runtime_error("a call of the group did not run");
            if (!outcomes[i].Error) continue;
            const FbError& e = *outcomes[i].Error;
            // Undone by its own handler; one that met a lock ended the statement, and runs
            // again alone with what came after it.
            if (ClassifyFailure(e, false) == CallFailure::Conflict) return done + i;
            if (MayLogCallFailure(call->Sender)) LogDatabaseError(call->Procedure(), e);
        }
        done += chunk.size();
    }
    return calls.size();
}

bool BillingGateway::TryGroup(SectionConnections& section, std::span<GatewayCall* const> calls,
                              std::size_t& through) {
    Connection& connection = section.Next();
    const char* stage = calls[0]->Procedure();  // what a failure is logged as
    bool logged = false;
    bool executed = false;
    through = calls.size();
    std::optional<Connection::Watch> watch;
    try {
        if (!Enter(connection, watch)) return false;  // each call alone fails at once
        through = UsesStatement(connection)
                      ? RunStatements(connection, calls, *watch, stage, logged)
                      : RunEach(connection, calls, true, *watch, stage, logged);
        // Past its deadline the database was taken as not answering and the transaction went.
        executed = !watch->End();
    } catch (const std::exception& e) {
        // Nothing of the group was committed: each call runs again alone, by the rules of one.
        if (watch) watch->End();
        connection.Abandon();
        if (!logged || dynamic_cast<const FbError*>(&e) == nullptr) LogDatabaseError(stage, e);
    }
    if (!executed) return false;
    const Ending ending =
        section.FinishAndTurn(connection, Rules(calls[0]->Target.ReconnectAttempts));
    connection.Query().Close();
    if (ending == Ending::Committed) return true;
    if (ending == Ending::Unknown) {
        // It may have committed: none of its calls gets a reply, nor runs again.
        for (GatewayCall* call : calls) {
            call->Unanswered = true;
            call->Result = false;
        }
        through = calls.size();
        return true;
    }
    return false;
}

void BillingGateway::ApplicationRunningNotify(std::size_t index, const NotifyInputs& in) {
    if (index >= sections_.size()) return;
    if (!sections_[index]) {
        LogDatabaseError(NotifyProcedure.Name, clientError_);
        return;
    }
    // One partition tells the database for them all.
    Connection& connection = sections_[index]->At(0).Next();
    std::optional<Connection::Watch> watch;
    try {
        if (!Enter(connection, watch)) return;  // said once already
        NotifyOutputs out;
        RunProcedure(NotifyProcedure, connection.Query(), in, out);
        watch->Renew();
        connection.Transaction().Commit();
        watch->End();
        connection.Query().Close();
    } catch (const FbError& e) {
        if (watch) watch->End();
        connection.Abandon();
        LogDatabaseError(NotifyProcedure.Name, e);
    } catch (...) {
        if (watch) watch->End();
        connection.Abandon();
        throw;
    }
}

void BillingGateway::EndIdleTransaction(std::size_t index, std::size_t partition) {
    if (index < sections_.size() && sections_[index] && partition < sections_[index]->Count())
        sections_[index]->At(partition).EndIdleTransaction();
}

}  // namespace rad
