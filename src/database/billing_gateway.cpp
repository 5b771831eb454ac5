#include "database/billing_gateway.h"

#include <exception>

#include "database/database_availability.h"
#include "database/database_section.h"
#include "database/fb_error.h"
#include "database/fb_limbo.h"
#include "database/gateway_connection.h"
#include "database/result_lines.h"
#include "database/statements.h"
#include "logging/format.h"
#include "logging/process_log.h"
#include "logging/win1251.h"

namespace rad {
namespace {

constexpr Win1251Text ComponentsError = u8"Ошибка создания компонентов доступа к данным.";
constexpr Win1251Text ConnectionRestored =
    u8"Подключение к БД восстановлено. Выполнено попыток восстановления: %d. ";

}  // namespace

// The engine's messages may quote a request's values (a conversion error names the text).
void LogDatabaseError(const char* procedure, const FbError& e) {
    WriteLog(Format("Database error (%s). SQLCode = %d, IBErrorCode = %ld. ", procedure, e.SQLCode, e.IBErrorCode) +
                 EscapeLogText(e.what()),
             LevelError);
}

void AbandonTransaction(FbTransaction& transaction) {
    if (!transaction.InTransaction()) return;
    try {
        transaction.Rollback();
    } catch (...) {
        transaction.Forget();
    }
}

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
    // Queries and transactions go before their connections, the starters' threads before both.
    sections_.clear();
}

void BillingGateway::BeginStop() {
    stopping_.store(true);
    for (auto& section : sections_) {
        if (!section) continue;
        section->First->Watchdog.BeginStop();
        section->Second->Watchdog.BeginStop();
    }
}

void BillingGateway::Arm(Connection& connection) {
    connection.Watchdog.Arm(connection.Database.Attachment());
}

bool BillingGateway::Disarm(Connection& connection) {
    if (!connection.Watchdog.Disarm()) return false;
    const std::string why = connection.Watchdog.Stopping() ? std::string("stopping")
                                                           : Format("no answer within %lld s",
                                                                    static_cast<long long>(callLimit_.count()));
    connection.Availability->MarkDown(why);
    DropConnection(connection);
    return true;
}

void BillingGateway::DropConnection(Connection& connection) {
    try {
        AbandonTransaction(connection.Transaction);
    } catch (...) {
    }
    while (connection.Database.Connected()) {
        try {
            connection.Database.Close();
        } catch (...) {
        }
    }
}

void BillingGateway::OpenConnection(Connection& connection, bool lastAttempt) {
    if (connection.Database.Connected()) return;
    Arm(connection);
    try {
        connection.Database.Open();
    } catch (const FbError& e) {
        const bool late = Disarm(connection);
        if (!late && lastAttempt && (IsLostConnection(e) || e.IBErrorCode == IbConnectionRejected)) {
            connection.Availability->MarkDown("cannot connect");
        }
        throw;
    } catch (...) {
        Disarm(connection);
        throw;
    }
    // Over the network, its number tells the server's side of it apart after a lost commit; what
    // is left in limbo locks rows its calls may need.
    try {
        Arm(connection);
        if (connection.OverNetwork) connection.Attachment = AttachmentNumber(connection.Database);
        ReportLimbo(connection);
    } catch (...) {
        Disarm(connection);
        DropConnection(connection);
        throw;
    }
    Disarm(connection);
}

bool BillingGateway::Connected(std::size_t index) const {
    return index < sections_.size() && sections_[index] && sections_[index]->Next->Database.Connected();
}

void BillingGateway::AddConnection(const ParameterList& parameters) {
    // The entry keeps its place whatever fails, so connection i still serves settings entry i.
    sections_.emplace_back();
    try {
        if (!client_) throw std::runtime_error(clientError_);
        auto section = std::make_unique<Section>();
        section->First = MakeConnection(parameters, sections_.size() - 1, nullptr);
        section->Second = MakeConnection(parameters, sections_.size() - 1, section->First.get());
        section->Next = section->First.get();
        section->Starter = std::make_unique<StartAhead<Connection>>([this](Connection& c) { StartAheadOn(c); });
        sections_.back() = std::move(section);
        OpenConnection(*sections_.back()->First);
        OpenConnection(*sections_.back()->Second);
    } catch (const std::exception& e) {
        WriteLog(ComponentsError.Str() + EscapeLogText(e.what()), LevelError);
    }
}

std::unique_ptr<BillingGateway::Connection> BillingGateway::MakeConnection(const ParameterList& parameters,
                                                                          std::size_t section, const Connection* first) {
    auto connection = std::make_unique<Connection>(*client_, callLimit_);
    if (stopping_.load()) connection->Watchdog.BeginStop();
    ConfigureDatabase(connection->Database, parameters);
    connection->OverNetwork = !LookupValue(parameters, "SERVER").value_or("").empty();
    // A server that takes a connection but never answers is given up on in time.
    if (callLimit_.count() > 0) {
        connection->Database.Params.emplace_back("connect_timeout", std::to_string(callLimit_.count()));
    }
    connection->SectionIndex = section;
    if (first != nullptr) {
        connection->Availability = first->Availability;
        connection->Reported = first->Reported;
    } else {
        connection->Availability = std::make_shared<DatabaseAvailability>(*client_, connection->Database.DatabaseName,
                                                                         connection->Database.Params);
        connection->Reported = std::make_shared<LockGuarded<std::set<std::int64_t>>>();
    }
    // Read committed: a transaction started while the last one commits sees what that one did,
    // and what any other committed since; reads take the last committed version without waiting,
    // a write that meets another's lock fails at once.
    connection->Transaction.Params = {"read_committed", "rec_version", "nowait"};
    // A lost commit's outcome is read from the engine afterwards, and the engine marks a
    // transaction it rolled back by undoing its changes as committed (a server does so with a
    // broken connection's). Without an undo log one rolled back reads as rolled back.
    if (connection->OverNetwork) connection->Transaction.Params.emplace_back("no_auto_undo");
    return connection;
}

void BillingGateway::CloseConnections() {
    for (auto& section : sections_) {
        if (!section) continue;
        section->First->Availability->Stop();
        for (Connection* connection : {section->First.get(), section->Second.get()}) {
            // A server that does not answer is not waited for.
            Arm(*connection);
            DropConnection(*connection);
            connection->Watchdog.Disarm();
        }
    }
}

void BillingGateway::RecoverConnection(Connection& connection, const NasEntry& nas) {
    Arm(connection);
    DropConnection(connection);
    connection.Watchdog.Disarm();
    // Every attempt is made, one right after the other; only the last one's refusal marks the
    // database as not answering.
    for (int attempt = 1; attempt <= nas.ReconnectAttemptCount && !connection.Availability->Down(); ++attempt) {
        try {
            OpenConnection(connection, attempt == nas.ReconnectAttemptCount);
            WriteLog(FormatText(ConnectionRestored.CStr(), attempt), LevelError);
            return;
        } catch (...) {
            // The next attempt follows at once.
        }
    }
}

BillingGateway::Connection* BillingGateway::EntryOf(const NasEntry& nas) const {
    const auto index = static_cast<std::size_t>(nas.DBConnectionIndex);
    return nas.DBConnectionIndex < 0 || index >= sections_.size() || !sections_[index] ? nullptr
                                                                                        : sections_[index]->Next;
}

BillingGateway::Connection* BillingGateway::ConnectionFor(const char* procedure, const NasEntry& nas) {
    Connection* connection = EntryOf(nas);
    if (connection == nullptr) {
        WriteLog(Format("Database error (%s): ", procedure) +
                     (client_ ? std::string("no database connection for this NAS") : clientError_),
                 LevelError);
    }
    return connection;
}

bool BillingGateway::MayLogCallFailure(std::optional<std::uint32_t> sender) const {
    return !sender || senderLines_ == nullptr || senderLines_->Allow(*sender);
}

template <typename Body, typename Reset>
bool BillingGateway::RunRequestCall(const char* procedure, const NasEntry& nas, std::optional<std::uint32_t> sender,
                                    Body&& body, Reset&& reset, bool* unanswered) {
    Connection* found = ConnectionFor(procedure, nas);
    if (found == nullptr) return false;
    Connection& connection = *found;
    for (int run = 0; run <= MaxCallRepetitions; ++run) {
        if (connection.Availability->Down()) {
            connection.Availability->CountFailedCall();
            return false;
        }
        bool result = false;
        try {
            OpenConnection(connection);
            Arm(connection);
            if (!connection.Transaction.InTransaction()) connection.Transaction.StartTransaction();
            result = body(connection.Query);
        } catch (const FbError& e) {
            const bool late = Disarm(connection);
            AbandonTransaction(connection.Transaction);
            const bool lost = IsLostConnection(e);
            if (late || lost || MayLogCallFailure(sender)) LogDatabaseError(procedure, e);
            if (late || !lost || connection.Availability->Down()) return false;
            // The commit never went out: it runs again on a connection opened anew.
            RecoverConnection(connection, nas);
            if (!connection.Database.Connected()) return false;
            continue;
        } catch (const std::exception& e) {
            Disarm(connection);
            AbandonTransaction(connection.Transaction);
            if (MayLogCallFailure(sender)) {
                WriteLog(Format("Database error (%s): ", procedure) + EscapeLogText(e.what()), LevelError);
            }
            return false;
        }
        const Ending ending = FinishAndTurn(connection, nas);
        connection.Query.Close();
        if (ending == Ending::Committed) return result;
        // The procedure decided, but nothing of it was kept: its outputs do not stand either.
        reset();
        if (ending == Ending::Unknown && unanswered != nullptr) *unanswered = true;
        if (ending != Ending::Redo) return false;
    }
    return false;
}

bool BillingGateway::AccessRequest(const NasEntry& nas, const AccessInputs& in, AccessOutputs& out) {
    out = AccessOutputs();
    return RunRequestCall(
        "ACCESS_REQUEST", nas, std::nullopt, [&](FbQuery& q) { return RunAccessProcedure(q, in, out); },
        [&] { out = AccessOutputs(); });
}

bool BillingGateway::AccountingRequest(const NasEntry& nas, const AccountingInputs& in, AccountingOutputs& out) {
    out = AccountingOutputs();
    return RunRequestCall(
        "ACCOUNTING_REQUEST", nas, std::nullopt, [&](FbQuery& q) { return RunAccountingProcedure(q, in, out); },
        [&] { out = AccountingOutputs(); });
}

void BillingGateway::Call(GatewayCall& call) {
    call.Result = RunRequestCall(
        call.Procedure(), *call.Nas, call.Sender, [&](FbQuery& q) { return RunProcedure(q, call); },
        [&] {
            call.AccessOut = AccessOutputs();
            call.AccountingOut = AccountingOutputs();
        },
        &call.Unanswered);
}

void BillingGateway::RunGroup(std::span<GatewayCall* const> calls) {
    if (calls.empty()) return;
    // Without a connection entry each call alone says so.
    Connection* connection = calls.size() > 1 ? EntryOf(*calls[0]->Nas) : nullptr;
    std::vector<GatewayCall*> redo;
    if (connection == nullptr || !TryGroup(*connection, calls, redo)) redo.assign(calls.begin(), calls.end());
    for (GatewayCall* call : redo) Call(*call);
}

bool BillingGateway::TryGroup(Connection& connection, std::span<GatewayCall* const> calls,
                              std::vector<GatewayCall*>& redo) {
    // One savepoint name serves every call: each is released as soon as its call is through, so
    // the transaction never holds more than one.
    static constexpr const char* Savepoint = "SAVEPOINT RAD_CALL";
    static constexpr const char* Release = "RELEASE SAVEPOINT RAD_CALL ONLY";
    static constexpr const char* Undo = "ROLLBACK TO SAVEPOINT RAD_CALL";
    FbTransaction& transaction = connection.Transaction;
    const char* stage = calls[0]->Procedure();  // what a failure is logged as
    bool logged = false;
    bool executed = false;
    if (connection.Availability->Down()) return false;  // each call alone fails at once
    try {
        OpenConnection(connection);
        Arm(connection);
        if (!transaction.InTransaction()) transaction.StartTransaction();
        for (GatewayCall* call : calls) {
            stage = call->Procedure();
            Arm(connection);
            transaction.ExecuteStatement(Savepoint);
            try {
                call->Result = RunProcedure(connection.Query, *call);
                transaction.ExecuteStatement(Release);
            } catch (const FbError& e) {
                // What the call carried may cause it: said as its sender's share allows.
                if (IsLostConnection(e) || MayLogCallFailure(call->Sender)) LogDatabaseError(call->Procedure(), e);
                logged = true;
                // A lost connection took the transaction with it, and one that ran out of time
                // was dropped: the whole group runs again.
                if (IsLostConnection(e) || Disarm(connection)) throw;
                Arm(connection);
                transaction.ExecuteStatement(Undo);
                logged = false;
                call->Result = false;
                if (IsLockConflict(e)) redo.push_back(call);
            } catch (const std::exception& e) {
                if (MayLogCallFailure(call->Sender)) {
                    WriteLog(Format("Database error (%s): ", call->Procedure()) + EscapeLogText(e.what()), LevelError);
                }
                transaction.ExecuteStatement(Undo);
                call->Result = false;
            }
        }
        executed = true;
    } catch (const FbError& e) {
        // Nothing of the group was committed: each call runs again alone, by the rules of one.
        Disarm(connection);
        AbandonTransaction(transaction);
        if (!logged) LogDatabaseError(stage, e);
    } catch (const std::exception& e) {
        Disarm(connection);
        AbandonTransaction(transaction);
        WriteLog(Format("Database error (%s): ", stage) + EscapeLogText(e.what()), LevelError);
    }
    if (executed) {
        const Ending ending = FinishAndTurn(connection, *calls[0]->Nas);
        connection.Query.Close();
        if (ending == Ending::Committed) return true;
        if (ending == Ending::Unknown) {
            // It may have committed: none of its calls gets a reply, nor runs again.
            for (GatewayCall* call : calls) {
                call->Unanswered = true;
                call->Result = false;
            }
            redo.clear();
            return true;
        }
    }
    redo.clear();
    return false;
}

void BillingGateway::ApplicationRunningNotify(std::size_t index, const NotifyInputs& in) {
    if (index >= sections_.size()) return;
    if (!sections_[index]) {
        WriteLog("Database error (APPLICATIONRUNINGNOTIFY): " + clientError_, LevelError);
        return;
    }
    Connection& connection = *sections_[index]->Next;
    if (connection.Availability->Down()) return;  // said once already
    try {
        FbQuery& q = connection.Query;
        q.SetSQL(NotifyStatement);
        OpenConnection(connection);
        Arm(connection);
        if (!connection.Transaction.InTransaction()) connection.Transaction.StartTransaction();
        q.ParamByName("KERNID").SetInteger(in.KernId);
        q.ParamByName("OPOLDID").SetInteger(in.OpOldId);
        q.ParamByName("OPNEWID").SetInteger(in.OpNewId);
        q.ParamByName("FLAGSIN").SetInteger(in.FlagsIn);
        q.ParamByName("NOTIFYTIME").SetDateTime(in.NotifyTime);
        q.ParamByName("APPTYPE").SetInteger(in.AppType);
        q.ParamByName("CLIENTID").SetInteger(in.ClientId);
        q.Open();
        WriteLog(NotifyResultLine(q, in.OpOldId, in.OpNewId), LevelTrace);
        Arm(connection);
        connection.Transaction.Commit();
        Disarm(connection);
        q.Close();
    } catch (const FbError& e) {
        Disarm(connection);
        AbandonTransaction(connection.Transaction);
        LogDatabaseError("APPLICATIONRUNINGNOTIFY", e);
    } catch (...) {
        Disarm(connection);
        AbandonTransaction(connection.Transaction);
        throw;
    }
}

}  // namespace rad
