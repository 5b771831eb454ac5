// A stored procedure as data: its statement, its parameters and how each is set from the call's
// inputs, its result columns and how each is read into the outputs and written in its trace line.
// Binding, the result line and reading all follow the description, so a procedure is described
// once and nothing else names its parameters or columns.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "database/fb_query.h"
#include "logging/format.h"
#include "logging/process_log.h"

namespace rad {

template <typename In>
struct ProcedureParameter {
    const char* Name;
    std::variant<std::string In::*, std::int32_t In::*, double In::*> Value;
    bool DateTime = false;  // a double that is a date-time, not a float
};

// How the result line writes a column's value.
enum class ColumnForm { Text, Integer32, Integer64 };

template <typename Out>
struct ProcedureColumn {
    const char* Name;
    // A required column missing from the result fails the call; an optional one reads as absent.
    bool Required;
    ColumnForm Form;
    // Where the value is read to. An optional column missing or NULL leaves the output's initial
    // value; a required NULL integer reads as 0.
    std::variant<std::monostate, std::string Out::*, std::int32_t Out::*> Into = std::monostate{};
};

template <typename In, typename Out>
struct Procedure {
    const char* Name;        // as the log names it
    const char* StoredName;  // as the database knows it
    // The server serves no request without it, so the settings check asks for it.
    bool Required;
    // Byte for byte as the billing database has always been called; its ":NAME" words are the
    // parameters' names, in order.
    const char* Statement;
    std::span<const ProcedureParameter<In>> Parameters;
    std::span<const ProcedureColumn<Out>> Columns;
    // The result line: the head, each column as NAME=value, the tail.
    std::string (*LineHead)(const In& in);
    const char* LineTail;
    // The procedure's decision, from what was read and the row; null for one that decides nothing.
    bool (*Decides)(const FbQuery& row, const Out& out);
};

// Throws std::runtime_error when a required column is missing or a value does not convert. The
// line is built whatever the log levels, so that such a failure does not depend on them.
template <typename In, typename Out>
std::string ResultLine(const Procedure<In, Out>& procedure, const FbQuery& row, const In& in) {
    std::string line = procedure.LineHead(in);
    bool first = true;
    for (const ProcedureColumn<Out>& column : procedure.Columns) {
        if (!first) line += ", ";
        first = false;
        line += column.Name;
        const FbField* field = column.Required ? &row.FieldByName(column.Name) : row.FindField(column.Name);
        if (field == nullptr) {
            line += "=Unknown";
        } else if (field->IsNull()) {
            line += "=NULL";
        } else if (column.Form == ColumnForm::Integer32) {
            line += "=" + std::to_string(field->AsInteger());
        } else if (column.Form == ColumnForm::Integer64) {
            line += "=" + std::to_string(field->AsInt64());
        } else {
            // A procedure may hand back what the request carried (a State, say).
            line += "=" + EscapeLogText(field->AsString());
        }
    }
    return line + procedure.LineTail;
}

template <typename In>
void BindParameters(std::span<const ProcedureParameter<In>> parameters, FbQuery& q, const In& in) {
    for (const ProcedureParameter<In>& parameter : parameters) {
        FbParam& param = q.ParamByName(parameter.Name);
        std::visit(
            [&](auto member) {
                const auto& value = in.*member;
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, std::string>) {
                    param.SetString(value);
                } else if constexpr (std::is_same_v<Value, std::int32_t>) {
                    param.SetInteger(value);
                } else if (parameter.DateTime) {
                    param.SetDateTime(value);
                } else {
                    param.SetFloat(value);
                }
            },
            parameter.Value);
    }
}

template <typename Out>
void ReadColumns(std::span<const ProcedureColumn<Out>> columns, const FbQuery& row, Out& out) {
    for (const ProcedureColumn<Out>& column : columns) {
        if (std::holds_alternative<std::monostate>(column.Into)) continue;
        const FbField* field = column.Required ? &row.FieldByName(column.Name) : row.FindField(column.Name);
        if (field == nullptr || (!column.Required && field->IsNull())) continue;
        if (const auto* text = std::get_if<std::string Out::*>(&column.Into)) {
            out.** text = field->AsString();
        } else {
            out.*std::get<std::int32_t Out::*>(column.Into) = field->AsInteger();
        }
    }
}

// Puts the statement into the query, sets the inputs, executes, logs the result line and reads
// the outputs; the result is the procedure's decision (false for one that decides nothing).
// Raises what the layer raises; the outputs keep what they held when it struck.
template <typename In, typename Out>
bool ReadResult(const Procedure<In, Out>& procedure, const FbQuery& q, const In& in, Out& out);

template <typename In, typename Out>
bool RunProcedure(const Procedure<In, Out>& procedure, FbQuery& q, const In& in, Out& out) {
    q.SetSQL(procedure.Statement);
    BindParameters(procedure.Parameters, q, in);
    q.Open();
    return ReadResult(procedure, q, in, out);
}

// What RunProcedure does once the row is there, wherever the row came from: logs the result line
// and reads the outputs; the result is the procedure's decision.
template <typename In, typename Out>
bool ReadResult(const Procedure<In, Out>& procedure, const FbQuery& q, const In& in, Out& out) {
    WriteLog(ResultLine(procedure, q, in), LevelTrace);
    // Where the outputs have a status, a result whose STATUS is NULL decided nothing: the status
    // reads "NULL" and nothing else is read.
    if constexpr (requires { out.Status = std::string(); }) {
        if (q.FieldByName("STATUS").IsNull()) {
            out.Status = "NULL";
            return false;
        }
    }
    // Read whole or not at all: a value that does not convert leaves the outputs as they were.
    Out read = out;
    ReadColumns(procedure.Columns, q, read);
    out = std::move(read);
    return procedure.Decides != nullptr && procedure.Decides(q, out);
}

}  // namespace rad
