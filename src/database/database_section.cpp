#include "database/database_section.h"

#include <exception>

#include "database/fb_client.h"
#include "database/fb_query.h"
#include "database/procedures.h"

namespace rad {
namespace {

// The connection parameters a database section may set, in the order they are applied.
struct ParameterKey {
    const char* SettingsKey;
    const char* Parameter;
};
constexpr ParameterKey ParameterKeys[] = {
    {"USER_NAME", "user_name"}, {"PASSWORD", "password"}, {"ROLE", "sql_role_name"}, {"CHARSET", "lc_ctype"}};

}  // namespace

void ConfigureDatabase(FbDatabase& database, const ParameterList& parameters) {
    const std::string server = LookupValue(parameters, "SERVER").value_or("");
    const std::string path = LookupValue(parameters, "PATH").value_or("");
    database.DatabaseName = server.empty() ? path : server + ":" + path;
    for (const auto& key : ParameterKeys) {
        const std::string value = LookupValue(parameters, key.SettingsKey).value_or("");
        if (!value.empty()) database.Params.emplace_back(key.Parameter, value);
    }
}

DatabaseFindings ExamineDatabase(const ParameterList& parameters) {
    DatabaseFindings findings;
    try {
        FbClient client;
        FbDatabase database(client);
        ConfigureDatabase(database, parameters);
        database.Params.emplace_back("connect_timeout", "5");
        FbTransaction transaction(database);
        FbQuery query(database, transaction);
        database.Open();
        transaction.StartTransaction();
        std::string missing;
        for (const char* procedure : RequiredProcedures()) {
            query.SetSQL(std::string("SELECT COUNT(*) AS FOUND FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = '") +
                         procedure + "'");
            query.Open();
            if (query.FieldByName("FOUND").AsInt64() == 0) missing += missing.empty() ? procedure : std::string(", ") + procedure;
            query.Close();
        }
        query.SetSQL(std::string("SELECT MIN(F.RDB$CHARACTER_LENGTH) AS ROOM FROM RDB$PROCEDURE_PARAMETERS P "
                                 "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = P.RDB$FIELD_SOURCE "
                                 "WHERE P.RDB$PROCEDURE_NAME IN ('") +
                     AccessProcedure.StoredName + "', '" + AccountingProcedure.StoredName +
                     "') AND P.RDB$PACKAGE_NAME IS NULL AND P.RDB$PARAMETER_NAME = 'NAS_IP_ADDRESS' "
                     "AND P.RDB$PARAMETER_TYPE = 0");
        query.Open();
        if (const FbField& room = query.FieldByName("ROOM"); !room.IsNull()) {
            findings.NasAddressCharacters = static_cast<std::int32_t>(room.AsInt64());
        }
        query.Close();
        transaction.Commit();
        database.Close();
        if (!missing.empty()) findings.Problem = database.DatabaseName + " lacks the procedure " + missing;
    } catch (const std::exception& e) {
        findings.Problem = std::string("cannot be opened: ") + e.what();
    }
    return findings;
}

}  // namespace rad
