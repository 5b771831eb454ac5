#include "database/billing_gateway.h"

#include <charconv>
#include <exception>

#include "database/fb_error.h"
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

// The connection parameters a database section may set, in the order they are applied.
struct ParameterKey {
    const char* SettingsKey;
    const char* Parameter;
};
constexpr ParameterKey ParameterKeys[] = {
    {"USER_NAME", "user_name"}, {"PASSWORD", "password"}, {"ROLE", "sql_role_name"}, {"CHARSET", "lc_ctype"}};

void LogDatabaseError(const char* procedure, const FbError& e) {
    WriteLog(Format("Database error (%s). SQLCode = %d, IBErrorCode = %ld. ", procedure, e.SQLCode, e.IBErrorCode) +
                 e.what(),
             LevelError);
}

// Ends an unfinished transaction; a rollback the server does not confirm is forgotten.
void AbandonTransaction(FbTransaction& transaction) {
    if (!transaction.InTransaction()) return;
    try {
        transaction.Rollback();
    } catch (...) {
        transaction.Forget();
    }
}

// A decimal integer, or -1 for a text that is none.
std::int32_t StatusNumber(const std::string& text) {
    std::int32_t value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

}  // namespace

struct BillingGateway::Connection {
    explicit Connection(FbClient& client) : Database(client), Transaction(Database), Query(Database, Transaction) {}
    FbDatabase Database;
    FbTransaction Transaction;
    FbQuery Query;
};

BillingGateway::BillingGateway() {
    try {
        client_ = std::make_unique<FbClient>();
    } catch (const std::exception& e) {
        clientError_ = e.what();  // every connection will report it
    }
}

BillingGateway::~BillingGateway() {
    // Queries and transactions go before their connections.
    connections_.clear();
}

bool BillingGateway::Connected(std::size_t index) const {
    return index < connections_.size() && connections_[index] && connections_[index]->Database.Connected();
}

void BillingGateway::AddConnection(const ParameterList& parameters) {
    // The entry keeps its place whatever fails, so connection i still serves settings entry i.
    connections_.emplace_back();
    try {
        if (!client_) throw std::runtime_error(clientError_);
        auto connection = std::make_unique<Connection>(*client_);
        const std::string server = LookupValue(parameters, "SERVER").value_or("");
        const std::string path = LookupValue(parameters, "PATH").value_or("");
        connection->Database.DatabaseName = server.empty() ? path : server + ":" + path;
        for (const auto& key : ParameterKeys) {
            const std::string value = LookupValue(parameters, key.SettingsKey).value_or("");
            if (!value.empty()) connection->Database.Params.emplace_back(key.Parameter, value);
        }
        connection->Transaction.Params = {"concurrency", "nowait"};
        connections_.back() = std::move(connection);
        connections_.back()->Database.Open();
    } catch (const std::exception& e) {
        WriteLog(ComponentsError.Str() + e.what(), LevelError);
    }
}

void BillingGateway::CloseConnections() {
    for (auto& connection : connections_) {
        if (!connection) continue;
        while (connection->Database.Connected()) {
            try {
                AbandonTransaction(connection->Transaction);
                connection->Database.Close();
            } catch (...) {
                // Close drops the connection even unconfirmed; the loop ends at the next look.
            }
        }
    }
}

void BillingGateway::RecoverConnection(Connection& connection, const NasEntry& nas) {
    while (connection.Database.Connected()) {
        try {
            connection.Database.Close();
        } catch (...) {
        }
    }
    for (int attempt = 1; attempt <= nas.ReconnectAttemptCount; ++attempt) {
        try {
            connection.Database.Open();
            WriteLog(FormatText(ConnectionRestored.CStr(), attempt), LevelError);
            return;
        } catch (...) {
            // The next attempt follows at once.
        }
    }
}

template <typename Body>
bool BillingGateway::RunRequestCall(const char* procedure, const NasEntry& nas, Body&& body) {
    const auto index = static_cast<std::size_t>(nas.DBConnectionIndex);
    if (nas.DBConnectionIndex < 0 || index >= connections_.size() || !connections_[index]) {
        WriteLog(Format("Database error (%s): ", procedure) +
                     (client_ ? std::string("no database connection for this NAS") : clientError_),
                 LevelError);
        return false;
    }
    Connection& connection = *connections_[index];
    for (int run = 0; run <= MaxCallRepetitions; ++run) {
        try {
            if (!connection.Database.Connected()) connection.Database.Open();
            connection.Transaction.StartTransaction();
            const bool result = body(connection.Query);
            connection.Transaction.Commit();
            connection.Query.Close();
            return result;
        } catch (const FbError& e) {
            AbandonTransaction(connection.Transaction);
            LogDatabaseError(procedure, e);
            if (!IsLostConnection(e)) return false;
            RecoverConnection(connection, nas);
            if (!connection.Database.Connected()) return false;
        } catch (const std::exception& e) {
            AbandonTransaction(connection.Transaction);
            WriteLog(Format("Database error (%s): ", procedure) + e.what(), LevelError);
            return false;
        }
    }
    return false;
}

bool BillingGateway::AccessRequest(const NasEntry& nas, const AccessInputs& in, AccessOutputs& out) {
    out = AccessOutputs();
    return RunRequestCall("ACCESS_REQUEST", nas, [&](FbQuery& q) {
        q.SetSQL(AccessStatement);
        q.ParamByName("USER_NAME").SetString(in.UserName);
        q.ParamByName("USER_PASSWORD").SetString(in.UserPassword);
        q.ParamByName("NAS_IP_ADDRESS").SetString(in.NasIpAddress);
        q.ParamByName("NAS_PORT").SetInteger(in.NasPort);
        q.ParamByName("NAS_PORT_TYPE").SetInteger(in.NasPortType);
        q.ParamByName("SERVICE_TYPE").SetInteger(in.ServiceType);
        q.ParamByName("CALLING_STATION_ID").SetString(in.CallingStationId);
        q.ParamByName("CALLED_STATION_ID").SetString(in.CalledStationId);
        q.ParamByName("IN_STATE").SetString(in.InState);
        q.ParamByName("H323_SETUP_TIME").SetDateTime(in.H323SetupTime);
        q.ParamByName("H323_REMOTE_ADDRESS").SetString(in.H323RemoteAddress);
        q.ParamByName("H323_CALL_TYPE").SetString(in.H323CallType);
        q.ParamByName("H323_CONF_ID").SetString(in.H323ConfId);
        q.ParamByName("H323_CALL_ORIGIN").SetString(in.H323CallOrigin);
        q.ParamByName("OpID").SetInteger(in.OpID);
        q.ParamByName("ClientID").SetInteger(in.ClientID);
        q.Open();
        WriteLog(AccessResultLine(q), LevelTrace);

        const FbField& status = q.FieldByName("STATUS");
        if (status.IsNull()) {
            out.Status = "NULL";
            return false;
        }
        out.SessionId = q.FieldByName("SESSIONID").AsInteger();
        out.SessionTimeout = q.FieldByName("SESSION_TIMEOUT").AsInteger();
        out.Status = status.AsString();
        auto text = [&q](const char* name) {
            const FbField* f = q.FindField(name);
            return f == nullptr ? std::string() : f->AsString();
        };
        auto integer = [&q](const char* name) {
            const FbField* f = q.FindField(name);
            return f == nullptr || f->IsNull() ? -1 : f->AsInteger();
        };
        out.FramedIpAddress = text("FRAMED_IP_ADDRESS");
        out.FramedIpNetmask = text("FRAMED_IP_NETMASK");
        out.OutState = text("OUT_STATE");
        out.TerminationAction = integer("TERMINATION_ACTION");
        out.AcctInterimInterval = integer("ACCT_INTERIM_INTERVAL");
        return out.Status == "0";
    });
}

bool BillingGateway::AccountingRequest(const NasEntry& nas, const AccountingInputs& in, AccountingOutputs& out) {
    out = AccountingOutputs();
    return RunRequestCall("ACCOUNTING_REQUEST", nas, [&](FbQuery& q) {
        q.SetSQL(AccountingStatement);
        q.ParamByName("ACCT_STATUS_TYPE").SetInteger(in.AcctStatusType);
        q.ParamByName("ACCT_DELAY_TIME").SetInteger(in.AcctDelayTime);
        q.ParamByName("ACCT_INPUT_OCTETS").SetFloat(in.AcctInputOctets);
        q.ParamByName("ACCT_OUTPUT_OCTETS").SetFloat(in.AcctOutputOctets);
        q.ParamByName("ACCT_SESSION_TIME").SetInteger(in.AcctSessionTime);
        q.ParamByName("ACCT_TERMINATE_CAUSE").SetInteger(in.AcctTerminateCause);
        q.ParamByName("NAS_IP_ADDRESS").SetString(in.NasIpAddress);
        q.ParamByName("NAS_PORT").SetInteger(in.NasPort);
        q.ParamByName("NAS_PORT_TYPE").SetInteger(in.NasPortType);
        q.ParamByName("CALLING_STATION_ID").SetString(in.CallingStationId);
        q.ParamByName("CALLED_STATION_ID").SetString(in.CalledStationId);
        q.ParamByName("H323_SETUP_TIME").SetDateTime(in.H323SetupTime);
        q.ParamByName("H323_CONNECT_TIME").SetDateTime(in.H323ConnectTime);
        q.ParamByName("H323_DISCONNECT_TIME").SetDateTime(in.H323DisconnectTime);
        q.ParamByName("H323_DISCONNECT_CAUSE").SetInteger(in.H323DisconnectCause);
        q.ParamByName("H323_REMOTE_ADDRESS").SetString(in.H323RemoteAddress);
        q.ParamByName("H323_CALL_TYPE").SetString(in.H323CallType);
        q.ParamByName("H323_CONF_ID").SetString(in.H323ConfId);
        q.ParamByName("H323_CALL_ORIGIN").SetString(in.H323CallOrigin);
        q.ParamByName("ACCT_SESSION_ID").SetString(in.AcctSessionId);
        q.ParamByName("FRAMED_IP_ADDRESS").SetString(in.FramedIpAddress);
        q.ParamByName("SESSIONID").SetString(in.SessionId);
        q.Open();
        WriteLog(AccountingResultLine(q), LevelTrace);

        const FbField& status = q.FieldByName("STATUS");
        if (status.IsNull()) {
            out.Status = "NULL";
            return false;
        }
        out.MaxAmount = q.FieldByName("MAXAMOUNT").AsInteger();
        out.Status = status.AsString();
        return StatusNumber(out.Status) >= 0 && !q.FieldByName("KALM_SESSIONID").IsNull() && out.MaxAmount >= 0;
    });
}

void BillingGateway::ApplicationRunningNotify(const NotifyInputs& in) {
    for (auto& entry : connections_) {
        if (!entry) {
            WriteLog("Database error (APPLICATIONRUNINGNOTIFY): " + clientError_, LevelError);
            continue;
        }
        Connection& connection = *entry;
        try {
            FbQuery& q = connection.Query;
            q.SetSQL(NotifyStatement);
            if (!connection.Database.Connected()) connection.Database.Open();
            connection.Transaction.StartTransaction();
            q.ParamByName("KERNID").SetInteger(in.KernId);
            q.ParamByName("OPOLDID").SetInteger(in.OpOldId);
            q.ParamByName("OPNEWID").SetInteger(in.OpNewId);
            q.ParamByName("FLAGSIN").SetInteger(in.FlagsIn);
            q.ParamByName("NOTIFYTIME").SetDateTime(in.NotifyTime);
            q.ParamByName("APPTYPE").SetInteger(in.AppType);
            q.ParamByName("CLIENTID").SetInteger(in.ClientId);
            q.Open();
            WriteLog(NotifyResultLine(q, in.OpOldId, in.OpNewId), LevelTrace);
            connection.Transaction.Commit();
            q.Close();
        } catch (const FbError& e) {
            AbandonTransaction(connection.Transaction);
            LogDatabaseError("APPLICATIONRUNINGNOTIFY", e);
        } catch (...) {
            AbandonTransaction(connection.Transaction);
            throw;
        }
    }
}

}  // namespace rad
