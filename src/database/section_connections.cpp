#include "database/section_connections.h"

#include "database/fb_error.h"

namespace rad {

SectionConnections::SectionConnections(FbClient& client, const ParameterList& parameters,
                                       std::chrono::seconds callLimit, bool stopping,
                                       DatabaseAvailability& availability, LimboReports& reported)
    : first_(client, parameters, callLimit, availability, reported),
      second_(client, parameters, callLimit, availability, reported),
      starter_([this](Connection& c) { StartAheadOn(c); }) {
    if (stopping) BeginStop();
}

void SectionConnections::Open() {
    first_.Open();
    second_.Open();
}

void SectionConnections::BeginStop() {
    stopping_.store(true);
    first_.BeginStop();
    second_.BeginStop();
}

void SectionConnections::Close() {
    first_.Close();
    second_.Close();
}

Ending SectionConnections::FinishAndTurn(Connection& connection, const CommitRules& rules) {
    // Over a network the next transaction starts with the commit, in its message, while the
    // chain is young; then a commit of its own ends it and the other connection takes over.
    if (retain_ && connection.OverNetwork() &&
        std::chrono::steady_clock::now() - connection.Begun() < RetainedChain) {
        return FinishTransaction(connection, rules, true);
    }
    Connection& other = Other(connection);
    // The start is a synchronous write of the database's header page: made while this commit's
    // own writes are under way, it costs the next requests nothing.
    Ending ending = Ending::Unknown;
    {
        const auto starting = starter_.Begin(other);
        ending = FinishTransaction(connection, rules);
    }
    // Where nothing could be started, the requests stay where they were.
    if (other.InTransaction()) next_ = &other;
    return ending;
}

void SectionConnections::StartAheadOn(Connection& connection) {
    if (stopping_.load() || connection.InTransaction() || connection.Down()) return;
    try {
        // Refused here, it leaves the database's availability to the lane's own calls.
        connection.Open(false);
        Connection::Watch watch(connection);
        try {
            connection.Begin();
            // The number a lost commit is looked up by is a round trip of its own over a network:
            // asked here, it is not asked between the group's last call and its commit, unless
            // the calls bring it back.
            if (connection.OverNetwork() && askNumber_) connection.Transaction().Number();
        } catch (const FbError& e) {
            // Nothing is lost: the lane's requests stay on the connection they have.
            if (!watch.End() && IsLostConnection(e)) connection.Drop();
            throw;
        }
    } catch (...) {
        connection.Abandon();
    }
}

void SectionConnections::EndIdleTransaction() {
    Connection& connection = *next_;
    if (!connection.InTransaction()) return;
    Connection::Watch watch(connection);
    try {
        connection.Transaction().Commit();
    } catch (...) {
        watch.End();
        connection.Abandon();
    }
}

}  // namespace rad
