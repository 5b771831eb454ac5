/*
 * Runs the query layer against a real database file: text with named parameters goes in, fields
 * come back by name and are converted on reading. The fixture hands each test an open database, a
 * started transaction and a query bound to both, so a test only sets its SQL and opens it. The
 * savepoint test goes further and takes the same objects through commits and a reconnect, and the
 * last test does without the fixture to see an open fail.
 */
#include "database/fb_query.h"

#include <gtest/gtest.h>

#include "database/fb_error.h"
#include "support/billing_db.h"

namespace rad {
namespace {

class QueryTest : public testing::Test {
protected:
    // Parameters are set before the call that uses them: the database's before Open(), the
    // transaction's before StartTransaction(), which in turn needs the open database.
    QueryTest() : db_(false), database_(client_), transaction_(database_), query_(database_, transaction_) {
        database_.DatabaseName = db_.Path();
        database_.Params = {{"user_name", "SYSDBA"}, {"lc_ctype", "WIN1251"}};
        transaction_.Params = {"concurrency", "nowait"};
        database_.Open();
        transaction_.StartTransaction();
    }

    test::BillingDatabase db_;
    FbClient client_;
    FbDatabase database_;
    FbTransaction transaction_;
    FbQuery query_;
};

TEST_F(QueryTest, NamedParametersAndColumnsByName) {
    // Names ignore case, so :A and :a are one parameter: set once to 21, it gives 21 + 21 = 42. A
    // colon inside a quoted literal starts no parameter, and the text comes back as written.
    query_.SetSQL("SELECT CAST(:A AS INTEGER) + CAST(:a AS INTEGER) AS TWICE, CAST(:T AS VARCHAR(20)) AS T, "
                  "':NOT_A_PARAM' AS Q, CAST(:D AS DOUBLE PRECISION) AS D, CAST(:TS AS TIMESTAMP) AS TS, "
                  "CAST(NULL AS INTEGER) AS N, CAST(12.5 AS NUMERIC(9,2)) AS MONEY FROM RDB$DATABASE");
    query_.ParamByName("a").SetInteger(21);
    query_.ParamByName("T").SetString("text \xCF");
    // Too large for a signed 32-bit integer, and expected back without exponent or decimals.
    query_.ParamByName("D").SetFloat(3000000000.0);
    // Days since 1899-12-30 with the time as a fraction: 0.34410011574 of 86400 seconds is
    // 29730.25, or 08:15:30.250.
    query_.ParamByName("TS").SetDateTime(46370.34410011574);  // 2026-12-14 08:15:30.250
    EXPECT_THROW(query_.ParamByName("NOT_A_PARAM"), std::runtime_error);
    query_.Open();
    EXPECT_FALSE(query_.Eof());
    EXPECT_EQ(query_.FieldByName("twice").AsInteger(), 42);
    EXPECT_EQ(query_.FieldByName("T").AsString(), "text \xCF");
    EXPECT_EQ(query_.FieldByName("Q").AsString(), ":NOT_A_PARAM");
    EXPECT_EQ(query_.FieldByName("D").AsString(), "3000000000");
    EXPECT_EQ(query_.FieldByName("TS").AsString(), "2026-12-14 08:15:30.250");
    EXPECT_TRUE(query_.FieldByName("N").IsNull());
    // NULL reads as 0, so only IsNull() tells it from a stored zero.
    EXPECT_EQ(query_.FieldByName("N").AsInteger(), 0);
    EXPECT_EQ(query_.FieldByName("MONEY").AsString(), "12.50");
    // Two ways to look up a column: FindField() returns null for an unknown name, FieldByName()
    // throws.
    EXPECT_EQ(query_.FindField("MISSING"), nullptr);
    EXPECT_THROW(query_.FieldByName("MISSING"), std::runtime_error);
    transaction_.Commit();
}

TEST_F(QueryTest, ResultWithoutRowsReadsAsNulls) {
    query_.SetSQL("SELECT 'x' AS A FROM RDB$DATABASE WHERE 1 = 0");
    query_.Open();
    EXPECT_TRUE(query_.Eof());
    // The columns are known even without a row, so the name is found and its value is null.
    EXPECT_TRUE(query_.FieldByName("A").IsNull());
}

TEST_F(QueryTest, TextThatIsNoIntegerFailsToConvert) {
    query_.SetSQL("SELECT 'abc' AS A, ' 7 ' AS B FROM RDB$DATABASE");
    query_.Open();
    EXPECT_THROW(query_.FieldByName("A").AsInteger(), std::runtime_error);
}

TEST_F(QueryTest, ServerErrorsCarryTheirCodes) {
    query_.SetSQL("SELECT * FROM NO_SUCH_TABLE");
    try {
        query_.Open();
        FAIL() << "no error";
    } catch (const FbError& e) {
        EXPECT_EQ(e.SQLCode, -204);
        EXPECT_EQ(e.IBErrorCode, 335544569);  // dynamic SQL error
        EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos) << e.what();
    }
}

// A group runs the same savepoint statements around every call, in one transaction after another
// and again after a reconnect, and over the network without the transaction's undo log: each must
// still mark, undo and release what it should.
TEST_F(QueryTest, SavepointsWorkInEveryTransactionAfterAReconnectAndWithoutAnUndoLog) {
    int id = 900;
    for (int connection = 0; connection < 2; ++connection) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(testing::Message() << "connection " << connection << ", transaction " << round);
            if (!transaction_.InTransaction()) transaction_.StartTransaction();
            // Fresh ids each round, 901 and 902 up to 907 and 908, since the kept rows of earlier
            // rounds are committed and stay in the table.
            const std::string undone = std::to_string(++id), kept = std::to_string(++id);
            transaction_.ExecuteStatement("SAVEPOINT RAD_CALL");
            transaction_.ExecuteStatement(("INSERT INTO TARIFFS VALUES (" + undone + ", 'undone', 1)").c_str());
            transaction_.ExecuteStatement("ROLLBACK TO SAVEPOINT RAD_CALL");
            transaction_.ExecuteStatement("SAVEPOINT RAD_CALL");
            transaction_.ExecuteStatement(("INSERT INTO TARIFFS VALUES (" + kept + ", 'kept', 1)").c_str());
            transaction_.ExecuteStatement("RELEASE SAVEPOINT RAD_CALL ONLY");
            query_.SetSQL("SELECT CAST(LIST(ID) AS VARCHAR(40)) AS IDS FROM TARIFFS WHERE ID IN (" + undone + ", " +
                          kept + ")");
            query_.Open();
            // The list covers both ids, so it equals the kept one, "902" in the first round, only
            // if the undone insert is really gone.
            EXPECT_EQ(query_.FieldByName("IDS").AsString(), kept);
            transaction_.Commit();
        }
        database_.Close();
        database_.Open();
        // Added after the first connection's two rounds, so those run with the undo log and the
        // two after the reconnect without it.
        transaction_.Params.emplace_back("no_auto_undo");
    }
}

TEST(DatabaseOpen, MissingFileFailsWithTheClientsError) {
    FbClient client;
    FbDatabase database(client);
    database.DatabaseName = "/nonexistent/dir/billing.fdb";
    database.Params = {{"user_name", "SYSDBA"}};
    EXPECT_THROW(database.Open(), FbError);
    // A failed open must not leave the object looking connected.
    EXPECT_FALSE(database.Connected());
}

}  // namespace
}  // namespace rad
