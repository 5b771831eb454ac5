// One connection's life on the embedded engine: the moves between its states, and its watch.
#include "database/connection.h"

#include <gtest/gtest.h>

#include "database/fb_client.h"
#include "support/billing_db.h"

namespace rad {
namespace {

using State = Connection::State;

// The connection is built from the client, the availability and the report sink, so it is declared
// after them: members are constructed in this order and destroyed in reverse, and the connection
// goes first.
class ConnectionTest : public testing::Test {
protected:
    test::BillingDatabase db;
    FbClient client;
    DatabaseAvailability availability{client, db.Path(), {}};
    LimboReports reported;
    Connection connection{client, db.Parameters(), std::chrono::seconds(5), availability, reported};
};

TEST_F(ConnectionTest, MovesBetweenItsStates) {
    struct Step {
        const char* move;
        void (*make)(Connection&);
        State after;
    };
    // All the steps act on one connection, so each row starts from the state the row above left.
    // The second "begun" is there so that the drop meets an open transaction, and has to get from
    // InTransaction straight to Closed.
    const Step steps[] = {
        {"made", [](Connection&) {}, State::Closed},
        {"opened", [](Connection& c) { c.Open(); }, State::Open},
        {"opened again", [](Connection& c) { c.Open(); }, State::Open},
        {"begun", [](Connection& c) { c.Begin(); }, State::InTransaction},
        {"begun again", [](Connection& c) { c.Begin(); }, State::InTransaction},
        {"abandoned", [](Connection& c) { c.Abandon(); }, State::Open},
        {"begun", [](Connection& c) { c.Begin(); }, State::InTransaction},
        {"dropped in a transaction", [](Connection& c) { c.Drop(); }, State::Closed},
        {"recovered", [](Connection& c) { c.Recover(1); }, State::Open},
        {"closed", [](Connection& c) { c.Close(); }, State::Closed},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.move);
        step.make(connection);
        EXPECT_EQ(connection.Now(), step.after);
        EXPECT_FALSE(connection.InTransaction() && !connection.Connected());
    }
}

TEST_F(ConnectionTest, AWatchInTimeLeavesTheDatabaseAnsweringAndEndsOnce) {
    connection.Open();
    {
        Connection::Watch watch(connection);
        connection.Begin();
        // End() answers false because the five-second limit was not reached; calling it twice must
        // be harmless.
        EXPECT_FALSE(watch.End());
        EXPECT_FALSE(watch.End());
        watch.Renew();
        // Committed on the transaction itself, not through a method of the connection, yet Now()
        // must read Open afterwards.
        connection.Transaction().Commit();
    }  // ends itself
    EXPECT_EQ(connection.Now(), State::Open);
    EXPECT_FALSE(availability.Down());
}

}  // namespace
}  // namespace rad
