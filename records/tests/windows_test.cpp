// The lookup window on the reference server's patients, and the error and
// help windows; every window is answered by script.
#include "records/tests/records_test_support.h"

#include "cmake/contrast.h"
#include "cmake/layout_check.h"
#include "records/display_windows.h"
#include "records/find_window.h"
#include "records/frm_look_up.h"
#include "records/zov_edit.h"
#include "records/zov_filer.h"
#include "records/zov_lister.h"
#include "records/zov_lookup.h"

#include "shell/readable_colours.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Patients SMITH,JOHN A and SANCHEZ,ROBERT, listed by name.
class LookUpTest : public RecordsServerTest
{
protected:
    // The lister is set up before the lookup gets a pointer to it. m_lister is declared first, so
    // it is destroyed after m_lookUp and the pointer stays valid throughout.
    LookUpTest()
    {
        m_lister.setRPCBroker(m_broker.get());
        m_lister.setFileNumber("2");
        m_lister.setListerOptions(loPackedResults);
        m_lookUp.setZovLister(&m_lister);
    }
    // Runs the window with a script that works it and returns its result.
    bool execute(std::function<int(TfrmLookUp &)> script, bool &isNew)
    {
        // The script is copied, so the handler does not depend on the parameter's lifetime. The
        // cast is unchecked: the window that comes up must be a TfrmLookUp. The script's return
        // value is the window's result, and Accepted makes Execute return true.
        m_dialogs->onModal([script](QDialog &d) { return script(static_cast<TfrmLookUp &>(d)); });
        return m_lookUp.Execute(isNew);
    }
    TZovLister m_lister;
    TZovLookUp m_lookUp;
};

TEST_F(LookUpTest, ChoosingAnEntryHandsItsRecordToTheLister)
{
    // Starts true, so the later check for false proves that Execute writes the flag.
    bool isNew = true;
    EXPECT_TRUE(execute(
        [](TfrmLookUp &w) {
            EXPECT_EQ(w.windowTitle(), "Look Up Utility");
            // isVisibleTo asks whether the button would show along with its window, so the answer
            // does not depend on the window being on screen.
            EXPECT_FALSE(w.MoreBtn()->isVisibleTo(&w)) << "Number * hides More";
            EXPECT_FALSE(w.cmdNew()->isVisibleTo(&w));
            EXPECT_EQ(w.lstPick()->currentRow(), 0); // sorted: SANCHEZ first
            return QDialog::Accepted;
        },
        isNew));
    EXPECT_FALSE(isNew);
    EXPECT_EQ(m_lookUp.SelectedIEN(), m_sanchez);
    EXPECT_EQ(m_lookUp.SelectedIndex(), 0);
    ASSERT_NE(m_lister.GetRecord(m_sanchez), nullptr);
    EXPECT_EQ(m_lister.GetRecord(m_sanchez)->GetField(".01")->External, "SANCHEZ,ROBERT");
    // The whole list is handed over, including the entry that was not chosen.
    ASSERT_NE(m_lister.GetRecord(m_smith), nullptr);
}

TEST_F(LookUpTest, NewAndCancel)
{
    m_lookUp.setAllowNew(true);
    m_lookUp.setTitle("Find Audiogram by Patient Name");
    bool isNew = false;
    EXPECT_TRUE(execute(
        [](TfrmLookUp &w) {
            EXPECT_EQ(w.windowTitle(), "Find Audiogram by Patient Name");
            EXPECT_TRUE(w.cmdNew()->isVisibleTo(&w));
            w.cmdNew()->click();
            // The click on New has already set the window's result, and the script passes that on
            // instead of choosing one.
            return w.result();
        },
        isNew));
    EXPECT_TRUE(isNew);
    // An IEN of "0" stands for a new entry, "-1" below for a cancelled window. isNew is still true
    // from this run, so the next check for false shows that it is reset.
    EXPECT_EQ(m_lookUp.SelectedIEN(), "0");

    EXPECT_FALSE(execute([](TfrmLookUp &) { return QDialog::Rejected; }, isNew));
    EXPECT_FALSE(isNew);
    EXPECT_EQ(m_lookUp.SelectedIEN(), "-1");
}

TEST_F(LookUpTest, EmptyListWithoutNewShowsNoWindow)
{
    // No patient's name begins with XYZ and setAllowNew has not been called, so there is nothing
    // to choose. No script is set because Execute must return false after its one list call.
    m_lister.setPartList({"XYZ"});
    bool isNew = false;
    EXPECT_FALSE(m_lookUp.Execute(isNew));
    EXPECT_EQ(received("LMK LISTER").size(), 1u);
    EXPECT_TRUE(m_dialogs->modalWindows().isEmpty());
}

TEST_F(LookUpTest, FindTooManyNoMatchAndMatches)
{
    // One match a find: "S" finds both patients, too many.
    m_lookUp.setZovFinderIndex("B^BS5");
    m_lookUp.setZovFinderNumber("1");
    m_lister.setPartList({"S"});
    bool isNew = false;
    EXPECT_TRUE(execute(
        [this](TfrmLookUp &w) {
            // The answer must be queued before the click, because click() runs the whole search,
            // prompt included, before it returns.
            m_dialogs->answerText(true, "S");
            w.cmdFind()->click();
            const std::vector<TReceivedCall> calls = received();
            EXPECT_EQ(calls.size(), 3u);
            // EXPECT does not stop the script, so this return keeps calls[1] and calls[2] from
            // reading past the end. ASSERT cannot be used here, as it needs a function returning
            // void.
            if (calls.size() < 3) {
                return QDialog::Rejected;
            }
            EXPECT_EQ(calls[1].rpc, "LMK FINDER");
            EXPECT_EQ(calls[1].entry(0, "\"XREF\""), "B^BS5");
            EXPECT_EQ(calls[1].entry(0, "\"MAX\""), "1");
            EXPECT_EQ(calls[2].rpc, "LMK LISTER");
            // The lister still has the partial value "S", yet this call leaves it out. "<absent>"
            // means the subscript was not sent, which differs from one sent empty.
            EXPECT_EQ(calls[2].entry(0, "\"PART\""), "<absent>") << "listed again from the start";
            EXPECT_EQ(w.lstPick()->count(), 2);

            m_dialogs->answerText(true, "XYZ");
            w.cmdFind()->click();
            EXPECT_EQ(w.lstPick()->count(), 2);
            EXPECT_TRUE(w.OKBtn()->isEnabled());

            m_dialogs->answerText(true, "SMI");
            w.cmdFind()->click();
            // The one match replaces the list and is selected, so accepting below gives SMITH
            // although row 0 was SANCHEZ at the start.
            EXPECT_EQ(w.lstPick()->count(), 1);
            EXPECT_EQ(w.lstPick()->currentRow(), 0);

            m_dialogs->answerText(false); // cancelled: nothing happens
            w.cmdFind()->click();
            EXPECT_EQ(w.lstPick()->count(), 1);
            return QDialog::Accepted;
        },
        isNew));
    // Four prompts but two messages: the single match and the cancelled prompt bring none.
    EXPECT_EQ(m_dialogs->prompts(), QStringList(4, "Enter search string:"));
    EXPECT_EQ(m_dialogs->messageTexts(),
              (QStringList{"Too many matches found.  Please be more specific.", "No match was found"}));
    EXPECT_EQ(m_lookUp.SelectedIEN(), m_smith);
}

TEST_F(LookUpTest, MoreAppendsTheNextPage)
{
    const QString taylor = addEntry("2", {{".01", "TAYLOR,ANN"}});
    // With two entries a page, SANCHEZ and SMITH fill the first and TAYLOR is left for More.
    m_lister.setNumber("2");
    bool isNew = false;
    execute(
        [this](TfrmLookUp &w) {
            EXPECT_TRUE(w.MoreBtn()->isVisibleTo(&w));
            EXPECT_TRUE(w.MoreBtn()->isEnabled());
            EXPECT_EQ(w.lstPick()->count(), 2);
            w.MoreBtn()->click();
            EXPECT_EQ(w.lstPick()->count(), 3);
            EXPECT_FALSE(w.MoreBtn()->isEnabled());
            // The next page continues from the last row shown, given by both its name and its IEN.
            EXPECT_EQ(received().back().entry(0, "\"FROM\""), "SMITH,JOHN A");
            EXPECT_EQ(received().back().entry(0, "\"FROM\",\"IEN\""), m_smith);
            // The window is cancelled and its result ignored, yet the appended record must still
            // reach the lister.
            return QDialog::Rejected;
        },
        isNew);
    // The appended page reaches the caller's lister with the rest.
    EXPECT_NE(m_lister.GetRecord(taylor), nullptr);
}

// A second run leaves the caller's lister the records of that run only, so
// the chosen entry is read from what the window showed.
TEST_F(LookUpTest, EachRunHandsOnlyItsOwnRecords)
{
    bool isNew = false;
    ASSERT_TRUE(execute([](TfrmLookUp &) { return QDialog::Accepted; }, isNew));
    ASSERT_EQ(m_lister.Records().count(), 2);
    // "SA" fits SANCHEZ but not SMITH, so the second run must replace two records with one.
    m_lister.setPartList({"SA"});
    ASSERT_TRUE(execute([](TfrmLookUp &) { return QDialog::Accepted; }, isNew));
    EXPECT_EQ(m_lister.Records().count(), 1);
    // Pointers are compared: the lister holds the very record the lookup reports as selected, not
    // an equal copy.
    EXPECT_EQ(m_lister.GetRecord(m_sanchez), m_lookUp.SelectedRecord());
    EXPECT_EQ(m_lister.GetRecord(m_smith), nullptr);
}

TEST_F(LookUpTest, LookUpForCopiesTheChoiceIntoTheEdit)
{
    TZovFiler filer;
    TZovEdit edit;
    edit.setZovFiler(&filer);
    // Set so that they can be overridden: the call must go out without the flag and with the
    // edit's text in place of X and Y.
    m_lister.setListerFlags(lfBackwards);
    m_lister.setPartList({"X", "Y"});

    // The typed text, upper-cased, is the partial value; the first index
    // value of the choice becomes the text, its IEN the internal value.
    edit.setText("smi");
    m_dialogs->onModal([](QDialog &) { return QDialog::Accepted; });
    m_lookUp.LookUpFor(&edit, "2");
    const TReceivedCall call = received("LMK LISTER").at(0);
    EXPECT_EQ(call.entry(0, "\"FILE\""), "2");
    EXPECT_EQ(call.entry(0, "\"PART\""), "SMI");
    EXPECT_EQ(call.entry(0, "\"OPTIONS\""), "IX");
    EXPECT_EQ(call.entry(0, "\"FLAGS\""), "<absent>");
    EXPECT_EQ(m_lister.PartList(), QStringList{"SMI"});
    EXPECT_EQ(edit.text(), "SMITH,JOHN A");
    EXPECT_EQ(edit.InternalValue(), m_smith);
    // Filling in the choice queues the edit as changed, so the changes are cleared before the
    // second look-up.
    EXPECT_EQ(filer.ChangedControls(), QList<TZovDataControl *>{&edit});

    // "?" lists from the start; nothing chosen puts back the text the edit
    // had when it took the focus.
    filer.ClearChanges();
    edit.setText("?");
    m_dialogs->onModal([](QDialog &) { return QDialog::Rejected; });
    m_lookUp.LookUpFor(&edit, "2");
    // The partial value is sent here as an empty string, not left out.
    EXPECT_EQ(received("LMK LISTER").back().entry(0, "\"PART\""), "");
    EXPECT_EQ(edit.text(), edit.focusEntryText());
    EXPECT_TRUE(filer.ChangedControls().isEmpty());
}

TEST_F(LookUpTest, AFailureIsReportedAsTheLookupsWarning)
{
    // With no file number the set-up check raises EMissingProp. Execute turns it into a warning
    // that names the error's class and returns false, so the caller sees no exception.
    m_lister.setFileNumber("");
    bool isNew = false;
    EXPECT_FALSE(m_lookUp.Execute(isNew));
    EXPECT_EQ(m_dialogs->messageTexts(), QStringList{"An EMissingProp occured in the Lookup Component"});
}

TEST_F(RecordsTest, ErrorWindowShowsHelpOnlyWhenHelpWasFound)
{
    TZovErrorObj error;
    error.ErrorNumber = "330";
    error.FileNumber = "2";
    error.Field = ".09";
    error.IENS = "5,";
    error.ErrorText = {"Not a valid number."};
    TZovHelpList help;
    for (const char *text : {"Nine digits.", "Or with dashes."}) {
        help.push_back(std::make_unique<TZovHelpObj>());
        help.back()->HelpText = {text};
    }
    m_dialogs->onModal([](QDialog &d) {
        auto &w = static_cast<TFrmDisplayError &>(d);
        EXPECT_EQ(w.windowTitle(), "Error # 330 Report");
        EXPECT_EQ(w.lblField()->text(), ".09");
        EXPECT_TRUE(w.btnHelp()->isHidden());
        return QDialog::Accepted;
    });
    // The help list is already filled in this call, so the flag alone keeps the button hidden.
    error.Display(false, help);
    m_dialogs->onModal([](QDialog &d) {
        auto &w = static_cast<TFrmDisplayError &>(d);
        EXPECT_FALSE(w.btnHelp()->isHidden());
        w.btnHelp()->click();
        return QDialog::Accepted;
    });
    error.Display(true, help);
    // One error window for each Display call, then one help window for each of the two help texts,
    // opened by the click in the second.
    EXPECT_EQ(m_dialogs->modalWindows(),
              (QStringList{"FrmDisplayError", "FrmDisplayError", "FrmDisplayHelp", "FrmDisplayHelp"}));
}

// The records' windows at the design font and at 16 points (and, run again
// by CTest, at 150 % and 200 % scale), in the programs' own colours: texts
// whole, no control over another, every text at 4.5:1.
class RecordsLargeText : public LookUpTest, public testing::WithParamInterface<int>
{
protected:
    // Both members copy application-wide settings before the body changes them. Deriving from
    // LookUpTest brings in its lister and lookup, not its tests.
    RecordsLargeText() : m_font(QApplication::font()), m_palette(QApplication::palette())
    {
        QFont font = m_font;
        // A parameter of 0 keeps the design size.
        if (GetParam() > 0) {
            font.setPointSize(GetParam());
        }
        QApplication::setFont(font);
        UseReadableColours();
    }
    ~RecordsLargeText() override
    {
        // Without this, later tests in the same process would run with the changed font and
        // colours.
        QApplication::setPalette(m_palette);
        QApplication::setFont(m_font);
    }
    static void expectLegible(QWidget &window)
    {
        // Shown without exec(), so no script has to answer it. The check waits for exposure
        // because the layout is settled only once the window is shown. A failed ASSERT leaves this
        // helper, not the calling test.
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QString title = window.windowTitle();
        // Each check returns a list of faults: empty is a pass, and the joined list becomes the
        // failure message.
        const QStringList faults = layout::Faults(window);
        EXPECT_TRUE(faults.isEmpty()) << title.toStdString() << ": " << faults.join(u';').toStdString();
        const QStringList dim = contrast::TextFaults(window);
        EXPECT_TRUE(dim.isEmpty()) << title.toStdString() << ": " << dim.join(u';').toStdString();
        window.hide();
    }

    QFont m_font;
    QPalette m_palette;
};

TEST_P(RecordsLargeText, LookUpFindHelpAndErrorWindowsShowTheirTextsWhole)
{
    bool isNew = false;
    m_lookUp.setZovFinderIndex("B^BS5");
    EXPECT_TRUE(execute(
        [](TfrmLookUp &w) {
            expectLegible(w);
            return QDialog::Accepted;
        },
        isNew));

    // The exam gives the find window's list an entry, and the ASSERT below keeps the check from
    // passing on an empty list.
    addExam();
    TfFind find(*m_broker);
    find.FormShow(m_smith, QStringLiteral("SMITH,JOHN A"));
    ASSERT_GT(find.ZovListA->count(), 0);
    expectLegible(find);

    TFrmDisplayHelp help;
    // The help and error windows are filled by hand, so their check needs no server reply.
    help.memHelp()->setPlainText(
        QStringLiteral("Enter the patient's nine-digit number, with or without dashes."));
    expectLegible(help);

    TFrmDisplayError error;
    error.memError()->setPlainText(QStringLiteral("Not a valid number."));
    error.lblFile()->setText(QStringLiteral("2"));
    error.lblField()->setText(QStringLiteral(".09"));
    error.lblIENS()->setText(QStringLiteral("5,"));
    expectLegible(error);
}

INSTANTIATE_TEST_SUITE_P(DesignAnd16Points, RecordsLargeText, testing::Values(0, 16));

} // namespace
