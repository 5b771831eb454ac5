// The procedures' descriptions against their statement texts: the texts are kept byte for byte,
// so a parameter added to a description but not to its text (or the other way round) would bind
// nothing or fail every call.
#include "database/procedures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace rad {
namespace {

std::vector<std::string> Placeholders(const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t at = text.find(':'); at != std::string::npos; at = text.find(':', at + 1)) {
        std::size_t end = at + 1;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '_')) {
            ++end;
        }
        names.push_back(text.substr(at + 1, end - at - 1));
    }
    return names;
}

template <typename In, typename Out>
void ExpectParametersMatchTheStatement(const Procedure<In, Out>& procedure) {
    SCOPED_TRACE(procedure.Name);
    std::vector<std::string> described;
    for (const auto& parameter : procedure.Parameters) described.emplace_back(parameter.Name);
    EXPECT_EQ(Placeholders(procedure.Statement), described);
    EXPECT_NE(std::string(procedure.Statement).find(procedure.StoredName), std::string::npos);
}

TEST(ProceduresTest, EachDescriptionNamesItsStatementsParametersInOrder) {
    ExpectParametersMatchTheStatement(AccessProcedure);
    ExpectParametersMatchTheStatement(AccountingProcedure);
    ExpectParametersMatchTheStatement(NotifyProcedure);
}

TEST(ProceduresTest, TheCheckAsksForTheRequestProceduresOnly) {
    const std::vector<const char*> names = RequiredProcedures();
    const std::vector<std::string> required(names.begin(), names.end());
    EXPECT_EQ(required, (std::vector<std::string>{"ACCESS_REQUEST", "ACCOUNTING_REQUEST"}));
}

}  // namespace
}  // namespace rad
