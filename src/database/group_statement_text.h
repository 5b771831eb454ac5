// The text of a group's statement: an EXECUTE BLOCK of so many calls, its inputs (each call's
// procedure, then its parameters by type) and its rows (the call's number, the codes of its
// error, the access procedure's result columns, the accounting procedure's).
#pragma once

#include <firebird/Interface.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "database/procedures.h"

namespace rad::group_text {

// The block's inputs of one call: its procedure's kind, then its parameters by type, each type's
// in the procedure's order; a call of the other procedure leaves what it does not use NULL.
enum InputType { TextInput, IntegerInput, FloatInput, StampInput, InputTypes };
using InputWidths = std::array<std::size_t, InputTypes>;

template <typename In>
InputType TypeOf(const ProcedureParameter<In>& parameter) {
    switch (parameter.Value.index()) {
        case 0:
            return TextInput;
        case 1:
            return IntegerInput;
        default:
            return parameter.DateTime ? StampInput : FloatInput;
    }
}

// How many inputs of each type a call has in the block: the more of the two procedures'.
InputWidths Widths();
// Inputs of one call in the block's message: its procedure's kind, then the widest of each type.
std::size_t InputsPerCall();
// The declared form of a result column the engine describes, as the block can return it; empty
// for one it cannot give back unchanged.
std::string Declaration(Firebird::IMessageMetadata* meta, unsigned i,
                        Firebird::CheckStatusWrapper* status);
// The block for that many calls; a procedure whose result has no declared columns is not called.
// Each row: the call's number, its error's codes, the transaction's number, the access
// procedure's result columns, the accounting procedure's. A block of one call has no handler.
std::string BlockText(std::size_t calls, const std::vector<std::string>& accessTypes,
                      const std::vector<std::string>& accountingTypes);

}  // namespace rad::group_text
