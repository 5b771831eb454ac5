/*
 * Checks what one connection can learn about another's transactions, and how it ends those left
 * behind. The fixture attaches twice to the same database file: the tests run their transactions
 * on first_ and judge them through second_, which also ends the ones in limbo. A transaction's
 * number ties the two together: it is read while the transaction is active and still identifies it
 * after the object has let go. The last test feeds the info-buffer helpers bytes directly, without
 * a database.
 */
#include "database/fb_limbo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/fb_error.h"
#include "database/fb_info.h"
#include "database/fb_query.h"
#include "support/billing_db.h"

namespace rad {
namespace {

// A transaction prepared and then left by its connection, seen from a second connection.
class LimboTest : public testing::Test {
protected:
    LimboTest() : db_(false), first_(client_), second_(client_) {
        // Before the engine of this process holds the file.
        db_.Execute("CREATE TABLE MARKS (N INTEGER);");
        for (FbDatabase* database : {&first_, &second_}) {
            database->DatabaseName = db_.Path();
            database->Params = {{"user_name", "SYSDBA"}, {"lc_ctype", "WIN1251"}};
            database->Open();
        }
    }

    // Inserts a row, prepares, and leaves: the transaction's number.
    std::int64_t LeaveInLimbo() {
        // The order matters. The number is taken while the transaction is still active, and
        // Forget() comes after Prepare() so that neither a commit nor a rollback is sent when the
        // connection closes. What stays in the database is a prepared transaction with its row
        // undecided.
        FbTransaction transaction(first_);
        transaction.Params = {"concurrency", "nowait"};
        transaction.StartTransaction();
        transaction.ExecuteStatement("INSERT INTO MARKS VALUES (1)");
        const std::int64_t number = transaction.Number();
        transaction.Prepare();
        transaction.Forget();
        first_.Close();
        return number;
    }

    // Counts in a new transaction on the second connection. With rec_version a row that another
    // transaction has not committed yet is passed over in favour of the last committed state,
    // where nowait alone could end in a lock conflict.
    std::int32_t Marks() {
        FbTransaction transaction(second_);
        transaction.Params = {"read_committed", "rec_version", "nowait"};
        transaction.StartTransaction();
        FbQuery query(second_, transaction);
        query.SetSQL("SELECT COUNT(*) AS N FROM MARKS");
        query.Open();
        return query.FieldByName("N").AsInteger();
    }

    test::BillingDatabase db_;
    FbClient client_;
    FbDatabase first_;
    FbDatabase second_;
};

TEST_F(LimboTest, APreparedTransactionOutlivesItsConnectionUntilItIsEnded) {
    const std::int64_t number = LeaveInLimbo();
    const auto limbo = LimboTransactions(second_);
    EXPECT_NE(std::find(limbo.begin(), limbo.end(), number), limbo.end());
    EXPECT_EQ(StateOf(second_, number), TransactionState::Limbo);
    // The last argument picks the outcome: true commits, so the row appears in Marks(); false
    // rolls back, as in the next test.
    EndLimboTransaction(second_, number, true);
    EXPECT_TRUE(LimboTransactions(second_).empty());
    EXPECT_EQ(StateOf(second_, number), TransactionState::Committed);
    EXPECT_EQ(Marks(), 1);
    // Ended once: a second end finds nothing to end.
    EXPECT_THROW(EndLimboTransaction(second_, number, false), FbError);
}

TEST_F(LimboTest, RolledBackItLeavesNothing) {
    const std::int64_t number = LeaveInLimbo();
    EndLimboTransaction(second_, number, false);
    EXPECT_TRUE(LimboTransactions(second_).empty());
    EXPECT_EQ(StateOf(second_, number), TransactionState::RolledBack);
    EXPECT_EQ(Marks(), 0);
}

TEST_F(LimboTest, TheStateOfATransactionIsFinalOnceItsConnectionIsGone) {
    FbTransaction transaction(first_);
    transaction.StartTransaction();
    transaction.ExecuteStatement("INSERT INTO MARKS VALUES (1)");
    const std::int64_t number = transaction.Number();
    EXPECT_EQ(StateOf(second_, number), TransactionState::Active);
    // A second transaction on the same connection, so that one commits while the other stays
    // active: the state belongs to the transaction's number, not to its attachment.
    FbTransaction committed(first_);
    committed.StartTransaction();
    const std::int64_t kept = committed.Number();
    committed.Commit();
    EXPECT_EQ(StateOf(second_, kept), TransactionState::Committed);
    EXPECT_NE(AttachmentNumber(first_), AttachmentNumber(second_));
    const std::int64_t firstNumber = AttachmentNumber(first_);
    EXPECT_TRUE(AttachmentAlive(second_, firstNumber));
    // No rollback is asked for. Forget() only lets go, and closing the attachment is what makes
    // the engine undo the work, so Active turns into RolledBack once the attachment is no longer
    // alive.
    transaction.Forget();
    first_.Close();
    EXPECT_FALSE(AttachmentAlive(second_, firstNumber));
    EXPECT_EQ(StateOf(second_, number), TransactionState::RolledBack);
    EXPECT_TRUE(LimboTransactions(second_).empty());
    EXPECT_EQ(Marks(), 0);
}

// What a lost commit's look-up relies on: the engine marks a transaction it rolled back with its
// undo log as committed (its changes undone), and one without an undo log as rolled back.
TEST_F(LimboTest, ARolledBackTransactionReadsAsRolledBackOnlyWithoutAnUndoLog) {
    struct Case {
        std::vector<std::string> params;
        TransactionState state;
    };
    const Case cases[] = {
        {{"concurrency", "nowait"}, TransactionState::Committed},
        {{"concurrency", "nowait", "no_auto_undo"}, TransactionState::RolledBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.back());
        FbTransaction transaction(first_);
        transaction.Params = c.params;
        transaction.StartTransaction();
        transaction.ExecuteStatement("INSERT INTO MARKS VALUES (1)");
        const std::int64_t number = transaction.Number();
        transaction.Rollback();
        EXPECT_EQ(StateOf(second_, number), c.state);
        // The rows are gone in both cases, even where the state reads Committed: the state alone
        // does not tell whether changes survived.
        EXPECT_EQ(Marks(), 0);
    }
}

TEST(FbInfoTest, ItemsAndNumbers) {
    const unsigned char buffer[] = {16, 4, 0, 0x10, 0, 0, 0, 16, 8, 0, 1, 0, 0, 0, 1, 0, 0, 0, 4, 1, 0, 9, 1};
    // An item that occurs twice yields both values in buffer order, and the second one shows that
    // values wider than 32 bits are kept whole.
    EXPECT_EQ(InfoItems(buffer, sizeof buffer, 16), (std::vector<std::int64_t>{16, 0x100000001LL}));
    EXPECT_EQ(InfoItem(buffer, sizeof buffer, 4), 9);
    // An absent item is an ordinary answer, nullopt, while a buffer cut short throws.
    EXPECT_EQ(InfoItem(buffer, sizeof buffer, 5), std::nullopt);
    const unsigned char truncated[] = {16, 4, 0, 1, 0, 0, 0, 2};
    EXPECT_THROW(InfoItems(truncated, sizeof truncated, 16), std::runtime_error);
    // The low byte comes first, and the width follows the value: 0x10 takes four bytes,
    // 0x100000001 no longer fits and takes eight.
    EXPECT_EQ(PortableBytes(0x10), (std::vector<unsigned char>{0x10, 0, 0, 0}));
    EXPECT_EQ(PortableBytes(0x100000001LL).size(), 8u);
}

}  // namespace
}  // namespace rad
