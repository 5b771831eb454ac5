#include "database/result_lines.h"

#include <initializer_list>

#include "logging/format.h"

namespace rad {
namespace {

struct Column {
    const char* Name;
    bool Required;
    bool AsInteger;  // the value form writes the column as a decimal integer, 64-bit where it is
};

std::string ResultLine(const FbQuery& query, const char* head, std::initializer_list<Column> columns) {
    std::string line = head;
    bool first = true;
    for (const Column& column : columns) {
        if (!first) line += ", ";
        first = false;
        line += column.Name;
        const FbField* field = column.Required ? &query.FieldByName(column.Name) : query.FindField(column.Name);
        if (field == nullptr) {
            line += "=Unknown";
        } else if (field->IsNull()) {
            line += "=NULL";
        } else {
            // A procedure may hand back what the request carried (a State, say).
            line += "=" + (column.AsInteger ? std::to_string(field->AsInt64()) : EscapeLogText(field->AsString()));
        }
    }
    return line;
}

}  // namespace

std::string AccessResultLine(const FbQuery& query) {
    return ResultLine(query, "OUT [ACCESS_REQUEST]: ",
                      {{"STATUS", true, false},
                       {"SESSION_TIMEOUT", true, false},
                       {"SESSIONID", true, false},
                       {"FRAMED_IP_ADDRESS", false, false},
                       {"FRAMED_IP_NETMASK", false, false},
                       {"OUT_STATE", false, false},
                       {"TERMINATION_ACTION", false, false},
                       {"ACCT_INTERIM_INTERVAL", false, false}});
}

std::string AccountingResultLine(const FbQuery& query) {
    return ResultLine(query, "OUT [ACCOUNTING_REQUEST]: ",
                      {{"STATUS", true, false}, {"MAXAMOUNT", true, false}, {"KALM_SESSIONID", true, true}});
}

std::string NotifyResultLine(const FbQuery& query, int opOldId, int opNewId) {
    const FbField& flags = query.FieldByName("FLAGSOUT");
    return Format("APPLICATIONRUNINGNOTIFY -> IN[OPOLDID=%d, OPNEWID=%d] OUT[", opOldId, opNewId) +
           (flags.IsNull() ? std::string("FLAGSOUT=NULL") : "FLAGSOUT=" + std::to_string(flags.AsInteger())) + "]";
}

}  // namespace rad
