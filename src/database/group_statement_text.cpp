#include "database/group_statement_text.h"

#include <algorithm>

namespace rad::group_text {
namespace {

// Texts go as the bytes they are, as a call alone sends them.
constexpr std::array<const char*, InputTypes> InputDeclaration = {
    "VARCHAR(253) CHARACTER SET NONE", "INTEGER", "DOUBLE PRECISION", "TIMESTAMP"};
constexpr std::array<char, InputTypes> InputLetter = {'T', 'I', 'D', 'S'};
// The engine's codes of a call that met another transaction's lock (as IsLockConflict reads them).
constexpr const char* ConflictCodes = "335544336, 335544345, 335544451, 335544878";

std::string InputName(std::size_t call, InputType type, std::size_t index) {
    return InputLetter[type] + std::to_string(call + 1) + "_" + std::to_string(index + 1);
}
// The call's statement text, its inputs named after the block's: ES binds them by name.
template <typename In>
std::string StatementOf(const char* statement, std::span<const ProcedureParameter<In>> parameters,
                        std::size_t call, const std::string& into) {
    std::string text = "FOR EXECUTE STATEMENT ('";
    for (const char* c = statement; *c != '\0'; ++c) text += *c == '\'' ? "''" : std::string(1, *c);
    text += "') (";
    InputWidths used{};
    bool first = true;
    for (const auto& parameter : parameters) {
        const InputType type = TypeOf(parameter);
        text += (first ? "" : ", ") + std::string(parameter.Name) +
                " := :" + InputName(call, type, used[type]++);
        first = false;
    }
    return text + ") INTO " + into + " DO LEAVE;\n";
}

template <typename In>
InputWidths WidthsOf(std::span<const ProcedureParameter<In>> parameters) {
    InputWidths widths{};
    for (const auto& parameter : parameters) ++widths[TypeOf(parameter)];
    return widths;
}

}  // namespace

InputWidths Widths() {
    const InputWidths access = WidthsOf(AccessProcedure.Parameters);
    const InputWidths accounting = WidthsOf(AccountingProcedure.Parameters);
    InputWidths widths{};
    for (std::size_t t = 0; t < widths.size(); ++t) widths[t] = std::max(access[t], accounting[t]);
    return widths;
}

std::size_t InputsPerCall() {
    std::size_t count = 1;  // the kind
    for (const std::size_t width : Widths()) count += width;
    return count;
}

// The declared form of a result column the engine describes, as the block can return it; empty
// for one it cannot give back unchanged.
std::string Declaration(Firebird::IMessageMetadata* meta, unsigned i,
                        Firebird::CheckStatusWrapper* status) {
    struct CharacterSet {
        unsigned Id;
        const char* Name;
        unsigned BytesPerCharacter;
    };
    static constexpr CharacterSet Sets[] = {
        {0, "NONE", 1},     {1, "OCTETS", 1},     {2, "ASCII", 1},      {3, "UNICODE_FSS", 3},
        {4, "UTF8", 4},     {21, "ISO8859_1", 1}, {22, "ISO8859_2", 1}, {51, "WIN1250", 1},
        {52, "WIN1251", 1}, {53, "WIN1252", 1},   {63, "KOI8R", 1},     {64, "KOI8U", 1},
    };
    const unsigned type = meta->getType(status, i) & ~1u;
    const int scale = meta->getScale(status, i);
    const unsigned length = meta->getLength(status, i);
    const auto numeric = [&](const char* integer, int precision) {
        return scale == 0
                   ? std::string(integer)
                   : "NUMERIC(" + std::to_string(precision) + ", " + std::to_string(-scale) + ")";
    };
    switch (type) {
        case SQL_TEXT:
        case SQL_VARYING: {
            const unsigned id = meta->getCharSet(status, i) & 0xFF;
            for (const CharacterSet& set : Sets) {
                if (set.Id != id) continue;
                return std::string(type == SQL_TEXT ? "CHAR(" : "VARCHAR(") +
                       std::to_string(std::max(1u, length / set.BytesPerCharacter)) +
                       ") CHARACTER SET " + set.Name;
            }
            return {};
        }
        case SQL_SHORT:
            return numeric("SMALLINT", 4);
        case SQL_LONG:
            return numeric("INTEGER", 9);
        case SQL_INT64:
            return numeric("BIGINT", 18);
        case SQL_FLOAT:
            return "FLOAT";
        case SQL_DOUBLE:
            return "DOUBLE PRECISION";
        case SQL_TIMESTAMP:
            return "TIMESTAMP";
        case SQL_BOOLEAN:
            return "BOOLEAN";
        default:
            return {};
    }
}

std::string BlockText(std::size_t calls, const std::vector<std::string>& accessTypes,
                      const std::vector<std::string>& accountingTypes) {
    const InputWidths widths = Widths();
    std::string text = "EXECUTE BLOCK (";
    for (std::size_t c = 0; c < calls; ++c) {
        text += (c == 0 ? "" : ",\n") + std::string("K") + std::to_string(c + 1) + " INTEGER = ?";
        for (int t = 0; t < InputTypes; ++t) {
            for (std::size_t i = 0; i < widths[t]; ++i) {
                text += ", " + InputName(c, static_cast<InputType>(t), i) + " " +
                        InputDeclaration[t] + " = ?";
            }
        }
    }
    text +=
        ")\nRETURNS (CALL_NUMBER INTEGER, CALL_GDSCODE INTEGER, CALL_SQLCODE INTEGER, "
        "CALL_TRANSACTION BIGINT";
    std::string clear = "CALL_GDSCODE = NULL; CALL_SQLCODE = NULL;";
    std::array<std::string, 2> into;
    const std::array<const std::vector<std::string>*, 2> results = {&accessTypes, &accountingTypes};
    for (std::size_t r = 0; r < results.size(); ++r) {
        for (std::size_t i = 0; i < results[r]->size(); ++i) {
            const std::string name = (r == 0 ? "A" : "C") + std::to_string(i + 1);
            text += ", " + name + " " + (*results[r])[i];
            clear += " " + name + " = NULL;";
            into[r] += (i == 0 ? ":" : ", :") + name;
        }
    }
    // The transaction's number, by which a lost commit is looked up, comes with the calls.
    text += ")\nAS\nBEGIN\nCALL_TRANSACTION = CURRENT_TRANSACTION;\n";
    for (std::size_t c = 0; c < calls; ++c) {
        const std::string kind = "K" + std::to_string(c + 1);
        text += "CALL_NUMBER = " + std::to_string(c + 1) + "; " + clear + "\nBEGIN\n";
        if (!accessTypes.empty()) {
            text += "IF (" + kind + " = 0) THEN " +
                    StatementOf(AccessProcedure.Statement, AccessProcedure.Parameters, c, into[0]);
        }
        if (!accountingTypes.empty()) {
            text += "IF (" + kind + " = 1) THEN " +
                    StatementOf(AccountingProcedure.Statement, AccountingProcedure.Parameters, c,
                                into[1]);
        }
        // A call alone needs no handler: its error, message and all, ends its transaction.
        if (calls > 1) {
            text += "WHEN ANY DO BEGIN CALL_GDSCODE = GDSCODE; CALL_SQLCODE = SQLCODE; END\n";
        }
        text +=
            "END\nSUSPEND;\nIF (CALL_GDSCODE IN (" + std::string(ConflictCodes) + ")) THEN EXIT;\n";
    }
    return text + "END";
}

}  // namespace rad::group_text
