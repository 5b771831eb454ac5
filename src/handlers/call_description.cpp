#include "handlers/call_description.h"

#include <type_traits>
#include <variant>

#include "logging/format.h"

namespace rad {
namespace {

template <typename Value>
std::string Shown(const Value& value, bool dateTime) {
    if constexpr (std::is_same_v<Value, std::string>) {
        return EscapeLogText(value);
    } else if constexpr (std::is_same_v<Value, std::int32_t>) {
        return std::to_string(value);
    } else {
        return Format(dateTime ? "%.6f" : "%.0f", value);
    }
}

template <typename In, typename Out>
std::string Inputs(const Procedure<In, Out>& procedure, const In& in) {
    std::string text = std::string(procedure.Name) + "(";
    const char* separator = "";
    for (const ProcedureParameter<In>& parameter : procedure.Parameters) {
        text += separator + std::string(parameter.Name) + "=";
        separator = ", ";
        std::visit(
            [&](auto member) {
                using Member = decltype(member);
                if constexpr (std::is_same_v<Member, std::string In::*>) {
                    if constexpr (std::is_same_v<In, AccessInputs>) {
                        // A terminal is no place for a subscriber's password.
                        if (member == &AccessInputs::UserPassword) {
                            text += "**";
                            return;
                        }
                    }
                }
                text += Shown(in.*member, parameter.DateTime);
            },
            parameter.Value);
    }
    return text + ")";
}

template <typename In, typename Out>
std::string Outputs(const Procedure<In, Out>& procedure, const Out& out) {
    std::string text;
    for (const ProcedureColumn<Out>& column : procedure.Columns) {
        if (std::holds_alternative<std::monostate>(column.Into)) continue;
        if (!text.empty()) text += ", ";
        text += std::string(column.Name) + "=";
        std::visit(
            [&](auto member) {
                if constexpr (!std::is_same_v<decltype(member), std::monostate>)
                    text += Shown(out.*member, false);
            },
            column.Into);
    }
    return text;
}

}  // namespace

std::string DescribeCallInputs(const GatewayCall& call) {
    return call.Kind == RequestProcedure::Accounting
               ? Inputs(AccountingProcedure, call.AccountingIn)
               : Inputs(AccessProcedure, call.AccessIn);
}

std::string DescribeCallOutputs(const GatewayCall& call) {
    return call.Kind == RequestProcedure::Accounting
               ? Outputs(AccountingProcedure, call.AccountingOut)
               : Outputs(AccessProcedure, call.AccessOut);
}

std::string DescribeDecision(const GatewayCall& call) {
    if (call.Unanswered) return "unknown: its commit's outcome could not be learned";
    const bool accounting = call.Kind == RequestProcedure::Accounting;
    const std::string& status = accounting ? call.AccountingOut.Status : call.AccessOut.Status;
    if (call.Result) return accounting ? "recorded" : "accepted";
    std::string decision = (accounting ? "not recorded, status " : "rejected, status ") + status;
    if (status == NoDecisionStatus)
        decision += " (the database decided nothing: see the error lines)";
    return decision;
}

}  // namespace rad
