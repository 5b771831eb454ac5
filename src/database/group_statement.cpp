#include "database/group_statement.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "common/ascii.h"
#include "database/database_error.h"
#include "database/group_statement_text.h"
#include "platform/datetime.h"

namespace rad {
namespace {

using namespace group_text;

template <typename T>
void Store(unsigned char* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// The text the client has for a code alone: the engine's own words, without what it filled in,
// as a PSQL handler learns the codes of an error and not its message.
std::string CodeText(FbClient& client, long code) {
    FbStatus status(client);
    const ISC_STATUS vector[] = {isc_arg_gds, code, isc_arg_end};
    (&status)->setErrors(vector);
    char buffer[512];
    const unsigned length = client.Util()->formatStatus(buffer, sizeof buffer, &status);
    std::string text(buffer, std::min<std::size_t>(length, sizeof buffer));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    (&status)->init();
    // What the engine filled in (an exception's name and text) stayed inside the statement.
    if (const auto missing = text.find(" <Missing arg"); missing != std::string::npos) {
        text.erase(missing);
    }
    return text + " (within the group's statement)";
}

}  // namespace

GroupStatement::~GroupStatement() {
    for (auto& [calls, statement] : statements_) statement->release();
}

void GroupStatement::Refresh() {
    if (generation_ == query_.Database().Generation()) return;
    for (auto& [calls, statement] : statements_) statement->release();
    statements_.clear();
    access_ = Result();
    accounting_ = Result();
    broken_ = false;
    generation_ = query_.Database().Generation();
}

const GroupStatement::Result& GroupStatement::Described(RequestProcedure kind) {
    Result& result = kind == RequestProcedure::Accounting ? accounting_ : access_;
    if (result.Known) return result;
    result.Known = true;
    const auto describe = [&](const auto& procedure) {
        query_.SetSQL(procedure.Statement);
        Firebird::IMessageMetadata* meta = nullptr;
        try {
            meta = query_.OutputMetadata();
        } catch (const FbError&) {
            return;  // each call alone says what is wrong
        }
        FbStatus status(query_.Database().Client());
        const unsigned count = meta->getCount(&status);
        std::vector<std::string> names, types;
        for (unsigned i = 0; i < count; ++i) {
            const char* alias = meta->getAlias(&status, i);
            names.emplace_back(alias != nullptr && *alias != '\0' ? alias
                                                                  : meta->getField(&status, i));
            types.push_back(Declaration(meta, i, &status));
            if (types.back().empty()) break;
        }
        meta->release();
        if (status.Failed() || types.size() != count || count == 0) return;
        for (const auto& column : procedure.Columns) {
            bool found = false;
            for (const auto& name : names)
                found = found || UpperAscii(name) == UpperAscii(column.Name);
            if (column.Required && !found) return;  // that call fails alone, as it always did
        }
        result.Names = std::move(names);
        result.Types = std::move(types);
    };
    if (kind == RequestProcedure::Accounting) {
        describe(AccountingProcedure);
    } else {
        describe(AccessProcedure);
    }
    return result;
}

bool GroupStatement::Fits(std::span<GatewayCall* const> calls) {
    if (calls.empty() || calls.size() > MaxStatementCalls) return false;
    Refresh();
    // Both, whichever this group holds: a statement prepared for a size serves every group of it.
    Described(RequestProcedure::Access);
    Described(RequestProcedure::Accounting);
    for (const GatewayCall* call : calls) {
        if (Described(call->Kind).Names.empty()) return false;
        const auto fits = [](const auto& parameters, const auto& in) {
            for (const auto& parameter : parameters) {
                if (const auto* text = std::get_if<0>(&parameter.Value);
                    text != nullptr && (in.**text).size() > StatementTextCapacity) {
                    return false;
                }
            }
            return true;
        };
        if (call->Kind == RequestProcedure::Accounting
                ? !fits(AccountingProcedure.Parameters, call->AccountingIn)
                : !fits(AccessProcedure.Parameters, call->AccessIn)) {
            return false;
        }
    }
    if (broken_) return false;
    try {
        Prepared(calls.size());
    } catch (const FbError& e) {
        if (IsLostConnection(e)) throw;
        // An engine that will not take the block serves the calls one by one, said once.
        broken_ = true;
        LogDatabaseError("EXECUTE BLOCK", e);
        return false;
    }
    return true;
}

Firebird::IStatement* GroupStatement::Prepared(std::size_t calls) {
    if (const auto found = statements_.find(calls); found != statements_.end()) {
        return found->second;
    }
    FbDatabase& database = query_.Database();
    FbStatus status(database.Client());
    const std::string text = BlockText(calls, access_.Types, accounting_.Types);
    Firebird::IStatement* statement =
        database.Attachment()->prepare(&status, query_.Transaction().Handle(), 0, text.c_str(), 3,
                                       Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    status.Check();
    statements_.emplace(calls, statement);
    return statement;
}

namespace {

// An interface of the client's released however the scope ends.
template <typename T>
struct Held {
    T* Pointer;
    ~Held() {
        if (Pointer != nullptr) Pointer->release();
    }
};

// One call's inputs into its place of the message: each parameter at the next input of its type.
template <typename In>
void StoreInputs(std::span<const ProcedureParameter<In>> parameters, const In& in,
                 std::size_t first, Firebird::IMessageMetadata* meta, unsigned char* message,
                 FbClient& client, Firebird::CheckStatusWrapper* status) {
    const InputWidths widths = Widths();
    std::array<std::size_t, InputTypes> start{};
    for (int t = 1; t < InputTypes; ++t) start[t] = start[t - 1] + widths[t - 1];
    InputWidths used{};
    for (const auto& parameter : parameters) {
        const InputType type = TypeOf(parameter);
        const auto index = static_cast<unsigned>(first + 1 + start[type] + used[type]++);
        Store<std::int16_t>(message + meta->getNullOffset(status, index), 0);
        unsigned char* at = message + meta->getOffset(status, index);
        std::visit(
            [&](auto member) {
                const auto& value = in.*member;
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, std::string>) {
                    Store(at, static_cast<std::uint16_t>(value.size()));
                    std::memcpy(at + 2, value.data(), value.size());
                } else if constexpr (std::is_same_v<Value, std::int32_t>) {
                    Store(at, value);
                } else if (type == StampInput) {
                    const platform::LocalDateTime t = platform::DecodeDateTime(value);
                    ISC_TIMESTAMP stamp;
                    Firebird::IUtil* util = client.Util();
                    stamp.timestamp_date = util->encodeDate(static_cast<unsigned>(t.Year),
                                                            static_cast<unsigned>(t.Month),
                                                            static_cast<unsigned>(t.Day));
                    stamp.timestamp_time = util->encodeTime(
                        static_cast<unsigned>(t.Hour), static_cast<unsigned>(t.Minute),
                        static_cast<unsigned>(t.Second), static_cast<unsigned>(t.Millisecond) * 10);
                    Store(at, stamp);
                } else {
                    Store(at, value);
                }
            },
            parameter.Value);
    }
}

}  // namespace

std::vector<StatementCall> GroupStatement::Run(std::span<GatewayCall* const> calls) {
    Refresh();
    Firebird::IStatement* statement = Prepared(calls.size());
    FbDatabase& database = query_.Database();
    FbClient& client = database.Client();
    FbStatus status(client);
    Held<Firebird::IMessageMetadata> in{statement->getInputMetadata(&status)};
    status.Check();
    Held<Firebird::IMessageMetadata> out{statement->getOutputMetadata(&status)};
    status.Check();
    std::vector<unsigned char> message(in.Pointer->getMessageLength(&status), 0);
    const unsigned inputs = in.Pointer->getCount(&status);
    status.Check();
    for (unsigned i = 0; i < inputs; ++i) {
        Store<std::int16_t>(message.data() + in.Pointer->getNullOffset(&status, i), -1);
    }
    const std::size_t perCall = InputsPerCall();
    for (std::size_t c = 0; c < calls.size(); ++c) {
        const GatewayCall& call = *calls[c];
        const auto kind = static_cast<unsigned>(c * perCall);
        Store<std::int16_t>(message.data() + in.Pointer->getNullOffset(&status, kind), 0);
        Store<std::int32_t>(message.data() + in.Pointer->getOffset(&status, kind),
                            call.Kind == RequestProcedure::Accounting ? 1 : 0);
        if (call.Kind == RequestProcedure::Accounting) {
            StoreInputs(AccountingProcedure.Parameters, call.AccountingIn, c * perCall, in.Pointer,
                        message.data(), client, &status);
        } else {
            StoreInputs(AccessProcedure.Parameters, call.AccessIn, c * perCall, in.Pointer,
                        message.data(), client, &status);
        }
    }
    status.Check();

    Held<Firebird::IResultSet> cursor{statement->openCursor(
        &status, query_.Transaction().Handle(), in.Pointer, message.data(), out.Pointer, 0)};
    status.Check();
    std::vector<unsigned char> row(out.Pointer->getMessageLength(&status));
    std::vector<StatementCall> outcomes(calls.size());
    const std::size_t accessColumns = access_.Names.size();
    for (;;) {
        const int fetched = cursor.Pointer->fetchNext(&status, row.data());
        status.Check();
        if (fetched != Firebird::IStatus::RESULT_OK) break;
        const std::vector<FbField> fields = ReadFields(client, out.Pointer, row.data());
        const auto number = static_cast<std::size_t>(fields.at(0).AsInteger());
        if (number < 1 || number > calls.size())
            throw std::runtime_error("a call out of its group");
        GatewayCall& call = *calls[number - 1];
        StatementCall& outcome = outcomes[number - 1];
        outcome.Ran = true;
        query_.Transaction().KnowNumber(fields.at(3).AsInt64());
        if (!fields.at(1).IsNull()) {
            const long code = fields[1].AsInteger();
            outcome.Error.emplace(fields.at(2).AsInteger(), code, CodeText(client, code));
            call.ResetOutputs();
            call.Result = false;
            continue;
        }
        const bool accounting = call.Kind == RequestProcedure::Accounting;
        const Result& result = accounting ? accounting_ : access_;
        const std::size_t from = 4 + (accounting ? accessColumns : 0);
        std::vector<FbField> own;
        own.reserve(result.Names.size());
        for (std::size_t i = 0; i < result.Names.size(); ++i) {
            own.push_back(fields.at(from + i).Named(result.Names[i]));
        }
        query_.SetRow(std::move(own));
        call.Result = ReadCallResult(query_, call);
    }
    query_.Close();
    cursor.Pointer->close(&status);
    if (!status.Failed()) cursor.Pointer = nullptr;  // closed is released
    return outcomes;
}

}  // namespace rad
