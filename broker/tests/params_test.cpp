// TParams, TParamRecord and TMult.
#include "broker/rpc_broker.h"
#include "broker/tests/broker_test_support.h"

namespace {

using ParamsTest = BrokerTest; // brokers read their start values from settings

QString undefinedText(const std::function<QString()> &read)
{
    try {
        read();
    } catch (const EMultUndefined &e) {
        return e.message();
    }
    // A text that no expected message equals, so a read that raises nothing fails the comparison.
    return QStringLiteral("(no error)");
}

} // namespace

// "a" and "A" are one entry: the second assignment replaces the value with "3" but keeps the
// spelling and the place, so three entries remain in the order b, a, c. Positions count from 0,
// and an unknown subscript gives -1.
TEST(TMultTest, SubscriptsMatchRegardlessOfCaseAndKeepTheirFirstOrder)
{
    TMult mult;
    mult[QStringLiteral("b")] = QStringLiteral("1");
    mult[QStringLiteral("a")] = QStringLiteral("2");
    mult[QStringLiteral("A")] = QStringLiteral("3");
    mult[QStringLiteral("c")] = QString();
    EXPECT_EQ(mult.Count(), 3);
    EXPECT_EQ(mult.value(QStringLiteral("a")), QStringLiteral("3"));
    EXPECT_EQ(mult.subscriptAt(1), QStringLiteral("a")); // first spelling stays
    EXPECT_EQ(mult.Position(QStringLiteral("C")), 2);
    EXPECT_EQ(mult.Position(QStringLiteral("z")), -1);
    EXPECT_EQ(mult.First(), QStringLiteral("b"));
    EXPECT_EQ(mult.Last(), QStringLiteral("c"));
}

TEST(TMultTest, OrderWalksTheEntries)
{
    TMult mult;
    for (const char *s : {"x", "y", "z"}) {
        mult[QString::fromLatin1(s)] = QStringLiteral("v");
    }
    struct Case
    {
        const char *subscript;
        int direction;
        const char *expected;
    };
    // From an empty subscript, direction 1 starts at the first entry, while 0 and -1 start at the
    // last. From a known one, 1 and -1 step to its neighbours. Stepping past an end, direction 0
    // or an unknown subscript gives an empty text.
    const Case cases[] = {{"", 0, "z"}, {"", -1, "z"},  {"", 1, "x"},  {"x", 1, "y"}, {"Y", 1, "z"},
                          {"z", 1, ""}, {"y", -1, "x"}, {"x", -1, ""}, {"y", 0, ""},  {"q", 1, ""}};
    for (const Case &c : cases) {
        EXPECT_EQ(mult.Order(QString::fromLatin1(c.subscript), c.direction), QString::fromLatin1(c.expected))
            << c.subscript << " " << c.direction;
    }
    TMult empty;
    EXPECT_EQ(empty.Order(QString(), 1), QString());
    EXPECT_EQ(empty.First(), QString());
}

// Assign replaces and does not merge: "old" is gone afterwards. Lines from a string list get the
// subscripts "0", "1" and so on.
TEST(TMultTest, AssignCopiesEntriesOrNumbersLines)
{
    TMult source;
    source[QStringLiteral("k")] = QStringLiteral("v");
    TMult target;
    target[QStringLiteral("old")] = QStringLiteral("gone");
    target.Assign(source);
    EXPECT_EQ(target.Count(), 1);
    EXPECT_EQ(target.value(QStringLiteral("K")), QStringLiteral("v"));

    target.Assign(QStringList{QStringLiteral("first"), QStringLiteral("second")});
    EXPECT_EQ(target.Count(), 2);
    EXPECT_EQ(target.value(QStringLiteral("0")), QStringLiteral("first"));
    EXPECT_EQ(target.value(QStringLiteral("1")), QStringLiteral("second"));
}

TEST_F(ParamsTest, UndefinedSubscriptNamesTheMultAndItsBroker)
{
    TMult loose;
    EXPECT_EQ(undefinedText([&] { return loose.value(QStringLiteral("X")); }),
              QStringLiteral("TMult_instance[X]\r\nis undefined"));
    loose.setName(QStringLiteral("Fields"));
    // The subscript operator alone raises nothing, because it must also serve assignments to new
    // entries; the error comes when its result is read as a QString.
    EXPECT_EQ(undefinedText([&] { return QString(loose[QStringLiteral("X")]); }),
              QStringLiteral("Fields[X]\r\nis undefined"));

    // Inside a broker the message gives the full path to the entry. It is built from the object
    // name, or from TRPCBroker_instance when there is none, and from the index of the parameter.
    TRPCBroker broker;
    broker.setObjectName(QStringLiteral("RPCBroker1"));
    broker.Param()[0].Kind = TParamType::List;
    EXPECT_EQ(undefinedText([&] { return broker.Param()[0].Mult.value(QStringLiteral("sub")); }),
              QStringLiteral("RPCBroker1.Param[0].Mult[sub]\r\nis undefined"));

    TRPCBroker unnamed;
    EXPECT_EQ(undefinedText([&] { return unnamed.Param()[2].Mult.value(QStringLiteral("a")); }),
              QStringLiteral("TRPCBroker_instance.Param[2].Mult[a]\r\nis undefined"));
}

// Touching item 3 creates items 0 to 2 as well, all Unset, so the count is 4. Assign drops what
// the target held before, here eight items, and copies the lists too: clearing the source
// afterwards leaves the copy whole.
TEST_F(ParamsTest, ParamsExtendOnReadAndAssignCopiesEverything)
{
    TParams params;
    params[3].Value = QStringLiteral("four");
    EXPECT_EQ(params.Count(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(params[i].Kind, TParamType::Unset);
    }
    params[1].Kind = TParamType::List;
    params[1].Mult[QStringLiteral("s")] = QStringLiteral("t");

    TParams copy;
    copy[7].Value = QStringLiteral("dropped");
    copy.Assign(params);
    EXPECT_EQ(copy.Count(), 4);
    EXPECT_EQ(copy[3].Value, QStringLiteral("four"));
    EXPECT_EQ(copy[1].Kind, TParamType::List);
    EXPECT_EQ(copy[1].Mult.value(QStringLiteral("S")), QStringLiteral("t"));
    params.Clear();
    EXPECT_EQ(params.Count(), 0);
    EXPECT_EQ(copy.Count(), 4);
    // The index is checked before the list grows, so valid items run from 0 to kMaxCount - 1.
    EXPECT_THROW(params[-1], std::out_of_range);
    EXPECT_THROW(params[TParams::kMaxCount], std::out_of_range);
}

// Setting false, even twice, keeps the contents, but setting true empties them without waiting for
// a call. Code that switches the flag for a while must therefore copy Param first and put it back
// last, as SignOn does.
TEST_F(ParamsTest, SettingClearFlagsEmptiesAtOnce)
{
    TRPCBroker broker;
    broker.setClearParameters(false);
    broker.Param()[0].Value = QStringLiteral("x");
    broker.setClearParameters(false);
    EXPECT_EQ(broker.Param().Count(), 1);
    broker.setClearParameters(true);
    EXPECT_EQ(broker.Param().Count(), 0);

    broker.setResults({QStringLiteral("a")});
    broker.setClearResults(true);
    EXPECT_TRUE(broker.Results().isEmpty());
}
