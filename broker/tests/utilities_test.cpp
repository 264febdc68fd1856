// Piece, Translate, the registry helpers on the settings layer, Scramble.
#include "broker/hash.h"
#include "broker/tests/broker_test_support.h"
#include "broker/utilities.h"
#include "wire/scramble.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <random>

namespace {

using UtilitiesTest = BrokerTest;

// A comment line in a settings file: reading leaves it, a rewrite drops it.
const QByteArray kHandComment = "; added by hand\n";

// An unreadable file gives an empty array, so a check for text at its end fails instead of passing
// unnoticed.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(PieceTest, PiecesAndTranslation)
{
    // A last of 0 stands for "same as first", so {2, 0} asks for piece 2 alone.
    struct Case
    {
        const char *text;
        int first;
        int last;
        const char *expected;
    };
    // The fourth row has no delimiter, so piece 1 is the whole text. The fifth asks for 3 to 9 of
    // three pieces and gets "c", with no delimiters added for the pieces that are missing.
    const Case cases[] = {{"a^b^c", 2, 0, "b"}, {"a^b^c", 2, 3, "b^c"}, {"a^b^c", 4, 0, ""},
                          {"abc", 1, 0, "abc"}, {"a^b^c", 3, 9, "c"},   {"", 1, 0, ""}};
    for (const Case &c : cases) {
        EXPECT_EQ(Piece(QString::fromUtf8(c.text), QStringLiteral("^"), c.first, c.last),
                  QString::fromUtf8(c.expected))
            << c.text << " " << c.first << "-" << c.last;
    }
    // Piece cuts the UTF-8 bytes, where each umlaut takes two; this shows that the cut at an ASCII
    // delimiter leaves them whole.
    EXPECT_EQ(Piece(QStringLiteral("Müller^Jörg"), QStringLiteral("^"), 2), QStringLiteral("Jörg"));

    EXPECT_EQ(Translate(QStringLiteral("12,"), QStringLiteral(","), QString()), QStringLiteral("12"));
    EXPECT_EQ(Translate(QStringLiteral("abcab"), QStringLiteral("ab"), QStringLiteral("xy")),
              QStringLiteral("xycxy"));
    // The comma is first in the source and becomes ";". The "a" is second, where the target has
    // nothing, so both are dropped. The bytes of "ç" match neither and pass through.
    EXPECT_EQ(Translate(QStringLiteral("façade,"), QStringLiteral(",a"), QStringLiteral(";")),
              QStringLiteral("fçde;"));
    // In UTF-8 "ç" is two bytes, which a byte-wise table cannot map as one character, so a
    // non-ASCII alphabet is refused even when the text does not contain it.
    EXPECT_THROW(Translate(QStringLiteral("x"), QStringLiteral("ç"), QStringLiteral("c")),
                 std::invalid_argument);
}

TEST_F(UtilitiesTest, RegistryHelpersKeepMachineAndUserApart)
{
    const QString key = QStringLiteral("Software\\Tolvane\\Broker\\Servers");
    // Nothing has been written under the key yet, and a missing value reads as an empty string.
    EXPECT_EQ(ReadRegData(TRegRoot::Machine, key, QStringLiteral("none")), QString());

    // The server entries are value names and carry no data, so the value written is empty and the
    // name holds everything.
    WriteRegData(TRegRoot::Machine, key, QStringLiteral("alpha,9200"), QString());
    WriteRegData(TRegRoot::Machine, key, QStringLiteral("10.0.0.5,9300"), QString());
    WriteRegData(TRegRoot::User, key, QStringLiteral("mine,9400"), QString());
    // The entry put in beforehand proves that the call clears the list before filling it.
    QStringList names{QStringLiteral("stale")};
    GetRegValueNames(TRegRoot::Machine, key, names);
    // Sorted so that the comparison does not depend on the order in which the settings list their
    // keys.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("10.0.0.5,9300"), QStringLiteral("alpha,9200")}));
    GetRegValueNames(TRegRoot::User, key, names);
    EXPECT_EQ(names, QStringList{QStringLiteral("mine,9400")});
    // The list still holds the user entry from the call before; a missing key must empty it.
    GetRegValueNames(TRegRoot::User, QStringLiteral("Software\\Missing"), names);
    EXPECT_TRUE(names.isEmpty());

    DeleteRegData(TRegRoot::Machine, key, QStringLiteral("alpha,9200"));
    DeleteRegData(TRegRoot::Machine, key, QString()); // must not wipe the key
    GetRegValueNames(TRegRoot::Machine, key, names);
    EXPECT_EQ(names, QStringList{QStringLiteral("10.0.0.5,9300")});

    // Port is not stored yet, so the default is returned and also written, to the user scope
    // alone. The next two reads check both halves: "1" for the user, nothing for the machine.
    EXPECT_EQ(ReadRegDataDefault(TRegRoot::User, kBrokerKey, QStringLiteral("Port"), QStringLiteral("1")),
              QStringLiteral("1"));
    EXPECT_EQ(ReadRegData(TRegRoot::User, kBrokerKey, QStringLiteral("Port")), QStringLiteral("1"));
    EXPECT_EQ(ReadRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("Port")), QString());
    EXPECT_TRUE(QFile::exists(settingsPath(QStringLiteral("machine.ini"))));
    EXPECT_TRUE(QFile::exists(settingsPath(QStringLiteral("user.ini"))));
}

// Every start reads its defaults: what is stored already is not written
// again, while a default that differs from the stored value still is.
TEST_F(UtilitiesTest, DefaultsAlreadyStoredAreNotWrittenAgain)
{
    const QString user = settingsPath(QStringLiteral("user.ini"));
    // A missing value and a stored empty one both read as empty. This first call stores the empty
    // value, so later calls find the name present and equal to the default.
    EXPECT_EQ(ReadRegDataDefault(TRegRoot::User, kBrokerKey, QStringLiteral("Empty"), QString()), QString());
    EXPECT_EQ(ReadRegDataDefault(TRegRoot::User, kBrokerKey, QStringLiteral("Port"), QStringLiteral("9200")),
              QStringLiteral("9200"));
    {
        // The marker goes in after the first writes. The block closes the file at its end, so the
        // marker is on disk before the settings are read again.
        QFile file(user);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(kHandComment);
    }
    // Each pass stands for one program start. Empty is present and equals its default, so nothing
    // is written; Port holds 9200 and is returned before its new default of 1 is looked at.
    for (int start = 0; start < 2; ++start) {
        EXPECT_EQ(ReadRegDataDefault(TRegRoot::User, kBrokerKey, QStringLiteral("Empty"), QString()),
                  QString());
        EXPECT_EQ(ReadRegDataDefault(TRegRoot::User, kBrokerKey, QStringLiteral("Port"), QStringLiteral("1")),
                  QStringLiteral("9200"));
    }
    EXPECT_TRUE(contentsOf(user).endsWith(kHandComment)) << "the file was written again";

    // Stored empty but now with the default "x": the two differ, so this time the default is
    // written.
    EXPECT_EQ(ReadRegDataDefault(TRegRoot::User, kBrokerKey, QStringLiteral("Empty"), QStringLiteral("x")),
              QStringLiteral("x"));
    EXPECT_EQ(ReadRegData(TRegRoot::User, kBrokerKey, QStringLiteral("Empty")), QStringLiteral("x"));
}

// A site's hand-written machine file: the list as a section of its own
// beside values the programs wrote under the parent section.
TEST_F(UtilitiesTest, ValueNamesOfAHandWrittenFileAreAllListed)
{
    QFile file(settingsPath(QStringLiteral("machine.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The same group appears twice: as keys with backslashes under the parent section, and as a
    // section of its own. %2C is the escape for a comma in an INI key, so the first server name
    // must come back with a plain comma. ClearParameters lies outside the group and must not be
    // listed.
    file.write("[Software]\n"
               "Tolvane\\Broker\\ClearParameters=1\n"
               "Tolvane\\Broker\\Servers\\written.example.org%2C9200=1\n"
               "\n"
               "[Software\\Tolvane\\Broker\\Servers]\n"
               "added.example.org,9300=\n");
    file.close();
    QStringList names;
    GetRegValueNames(TRegRoot::Machine, kServersKey, names);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("added.example.org,9300"),
                                  QStringLiteral("written.example.org,9200")}));
}

TEST_F(UtilitiesTest, ScrambleReversesWithTheSharedTable)
{
    for (const QString &text :
         {QString(), QStringLiteral("^^^"), QStringLiteral("ACCESS1;VERIFY1"), QStringLiteral("ünï")}) {
        const QString scrambled = Scramble(text);
        const std::string bytes = scrambled.toStdString();
        // Scrambling adds one byte in front and one behind. The length is counted in UTF-8 bytes,
        // so "ünï" with its 5 bytes must give 7.
        ASSERT_EQ(bytes.size(), text.toStdString().size() + 2);
        // The first byte must lie between the space and '3', which leaves 20 possible values, and
        // must differ from the last.
        EXPECT_GE(bytes.front(), ' ');
        EXPECT_LE(bytes.front(), '3');
        EXPECT_NE(bytes.front(), bytes.back());
        std::string plain;
        ASSERT_TRUE(wire::Unscramble(bytes, wire::SharedCipherTable(), plain));
        EXPECT_EQ(QString::fromStdString(plain), text);
    }
    // The caret stands for itself; mid(1, 2) skips the byte added in front.
    EXPECT_EQ(Scramble(QStringLiteral("^^")).mid(1, 2), QStringLiteral("^^"));
}

TEST_F(UtilitiesTest, CipherTableSettingNamesAnotherTable)
{
    // The printable ASCII characters without the caret: 95 less 1, so 94 to a row.
    std::string alphabet;
    for (char c = ' '; c <= '~'; ++c) {
        if (c != '^') {
            alphabet += c;
        }
    }
    // The fixed seed gives the same table on each run, so a failure can be repeated.
    std::mt19937 random(7);
    wire::CipherTable table;
    QString file = QStringLiteral("# test table\n");
    // Each row is a permutation of the same alphabet, so a character can be found again in
    // whichever row is used.
    for (std::string &row : table) {
        row = alphabet;
        std::shuffle(row.begin(), row.end(), random);
        // A space can be shuffled to either end of a row; the bars keep it from being the end of
        // the line.
        file += QLatin1Char('|') + QString::fromStdString(row) + QStringLiteral("|\n");
    }
    const QString path = settingsPath(QStringLiteral("table.txt"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file.toUtf8());
    out.close();
    WriteRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("CipherTable"), path);

    std::string plain;
    // Decoding with the local table, not the shared one, shows that Scramble took its rows from
    // the file the setting names.
    ASSERT_TRUE(wire::Unscramble(Scramble(QStringLiteral("OPTION")).toStdString(), table, plain));
    EXPECT_EQ(plain, "OPTION");

    // A setting that names a file which is not there must raise an error; falling back to the
    // shared table would hide the wrong path.
    WriteRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("CipherTable"),
                 settingsPath(QStringLiteral("no")));
    EXPECT_THROW(Scramble(QStringLiteral("x")), EBrokerError);
}

TEST(ForTerminalTest, ControlCharactersAreEscaped)
{
    struct Case
    {
        QString text;
        std::string shown;
    };
    // CR LF is turned into LF first, so the CR that remains in "over\rwrite" stands alone and is
    // escaped. 0x9b is a single C1 character that can open a terminal sequence as ESC [ does.
    // Letters such as "Å" (0xC5) lie above 0x9f and stay as they are.
    const Case cases[] = {
        {QStringLiteral("plain text, tab\there"), "plain text, tab\there"},
        {QStringLiteral("line one\r\nline two\nthree"), "line one\nline two\nthree"},
        {QStringLiteral("clear\x1b[2Jscreen"), "clear\\x1b[2Jscreen"},
        {QString(QStringLiteral("nul%1end")).arg(QChar(0)), "nul\\x00end"},
        {QStringLiteral("over\rwrite"), "over\\x0dwrite"},
        {QStringLiteral("bell\a del\x7f"), "bell\\x07 del\\x7f"},
        {QString(QChar(0x9b)) + QStringLiteral("2J"), "\\x9b2J"},
        {QStringLiteral("Jöns Åberg"), "Jöns Åberg"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ForTerminal(c.text), c.shown);
    }
}
