// The whole display program against the reference server with the demo data:
// a real sign-on with typed codes, the exam fetched over the wire, and every
// symbol the chart draws checked against the exam as the server stores it.
#include "broker/dialog_service.h"
#include "broker/windows/qt_dialog_service.h"
#include "broker/windows/scripted_dialogs.h"
#include "cmake/contrast.h"
#include "cmake/desktop_script.h"
#include "cmake/desktop_test.h"
#include "cmake/layout_check.h"
#include "display/audiogram_symbols.h"
#include "display/audiogram_window.h"
#include "display/compare_panel.h"
#include "display/display_program.h"
#include "display/key_window.h"
#include "display/table_window.h"
#include "editor/rules/averages.h"
#include "pointer_image.h"
#include "printed_page.h"
#include "records/find_window.h"
#include "records/testing/dialog_answers.h"
#include "server/core/code_hash.h"
#include "server/data/data_routines.h"
#include "server/data/dictionary.h"
#include "server/data/seed.h"
#include "server/data/store.h"
#include "server/testing/delay_relay.h"
#include "server/testing/test_server.h"
#include "shell/application_title.h"
#include "shell/readable_colours.h"
#include "shell/widget_output.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTransform>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using server::testing::TestServer;
using Kind = TCanvasPrimitive::Kind;
using Primitives = std::vector<TCanvasPrimitive>;
using namespace Qt::StringLiterals;

// ---- the exam as stored -------------------------------------------------------

// The stored values of one tone of one ear, internal form.
struct StoredTone
{
    // Text exactly as stored: "45", "45+", "CNT", "DNT" or empty. An empty string means nothing
    // was stored for that stage. Masking is read by maskedBy, which treats air as a number and
    // bone as text.
    QString initial, retest, final, masking;
};

struct StoredEar
{
    // A frequency is present as soon as any one of its four values was stored, so an entry with
    // only masking has empty levels. Readers must test count(f) before at(f).
    std::map<int, StoredTone> air, bone; // by frequency
    std::map<int, QString> ipsi, contra; // by stimulus frequency
};

struct StoredExam
{
    std::int64_t ien = 0;
    // patient holds the stored value of field .02, which serves as the record number in file 2. It
    // goes to the display unchanged as the DFN argument.
    QString patient, patientName, age;
    StoredEar right, left;
};

// Tone and reflex fields are found by their labels in the dictionary
// ("RIGHT AIR INITIAL 250", "LEFT CONTRALATERAL REFLEX 1000").
void placeStoredValue(StoredExam &exam, const QString &label, const QString &value)
{
    // Static, so each pattern is built once although the function runs for every field of an exam.
    // The anchors make labels that only contain such words fall through both patterns, and those
    // fields are ignored.
    static const QRegularExpression tone(
        QStringLiteral("^(RIGHT|LEFT) (AIR|BONE) (INITIAL|RETEST|FINAL|MASKING) (\\d+)$"));
    static const QRegularExpression reflex(
        QStringLiteral("^(RIGHT|LEFT) (IPSILATERAL|CONTRALATERAL) REFLEX (\\d+)$"));
    if (const auto m = tone.match(label); m.hasMatch()) {
        // The pattern admits only RIGHT and LEFT, so anything that is not RIGHT is the left ear.
        // The same reasoning lets BONE and MASKING be the final branches below.
        StoredEar &ear = m.captured(1) == u"RIGHT" ? exam.right : exam.left;
        // "RIGHT AIR INITIAL 250" ends up in right.air[250].initial. The subscript creates the
        // tone on its first value, and later stages of the same frequency fill in the rest.
        StoredTone &t = (m.captured(2) == u"AIR" ? ear.air : ear.bone)[m.captured(4).toInt()];
        const QString stage = m.captured(3);
        (stage == u"INITIAL"  ? t.initial
         : stage == u"RETEST" ? t.retest
         : stage == u"FINAL"  ? t.final
                              : t.masking) = value;
    } else if (const auto r = reflex.match(label); r.hasMatch()) {
        StoredEar &ear = r.captured(1) == u"RIGHT" ? exam.right : exam.left;
        (r.captured(2) == u"IPSILATERAL" ? ear.ipsi : ear.contra)[r.captured(3).toInt()] = value;
    }
}

// Builds the expectation straight from the database, without the display or the wire protocol, so
// a mistake in fetching or unpacking an exam shows up as a difference. The file and field numbers
// used here must exist in the dictionary, because the results of the lookups are dereferenced
// directly.
StoredExam readStoredExam(server::Connection *db, std::int64_t ien)
{
    using namespace server::data;
    Store store(db);
    const FileDef &examFile = *findFile("509850.9");
    StoredExam exam;
    exam.ien = ien;
    for (const auto &[number, value] : store.values(examFile, ien)) {
        // Each value comes with its field number. The label looked up for that number is what
        // decides where the value belongs.
        placeStoredValue(exam, QString::fromStdString(findField(examFile, number)->label),
                         QString::fromStdString(value));
    }
    exam.patient = QString::fromStdString(store.value(examFile, ien, *findField(examFile, ".02")));
    exam.age = QString::fromStdString(store.value(examFile, ien, *findField(examFile, ".05")));
    const FileDef &patients = *findFile("2");
    exam.patientName =
        QString::fromStdString(store.value(patients, exam.patient.toLongLong(), *findField(patients, ".01")));
    return exam;
}

// The position in this list is the "rank" that openExam and the tests use to name a demo exam.
// Changing the order or number of the seeded exams changes what every rank means.
std::vector<std::int64_t> storedExamNumbers(server::Connection *db)
{
    using namespace server::data;
    Store store(db);
    const FileDef &examFile = *findFile("509850.9");
    std::vector<std::int64_t> numbers;
    for (const IndexEntry &entry : store.walk(IndexWalk::over(&examFile, findIndex(examFile, "B")))) {
        numbers.push_back(entry.ien);
    }
    // Ranks follow the record numbers and not the order of the "B" index, so they don't depend on
    // the values indexed there.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// The air or bone value that counts for the audiogram: a no-test initial
// stands; else the final; else of initial and retest the one marked no
// response when only one is, otherwise the lower (the retest when equal).
QString countingValue(const StoredTone &t)
{
    // The no-test check comes before the final value: initial "CNT" with final "40" gives "CNT",
    // which storedLevel then turns into no symbol at all.
    if (t.initial == u"CNT" || t.initial == u"DNT" || !t.final.isEmpty()) {
        return t.initial == u"CNT" || t.initial == u"DNT" ? t.initial : t.final;
    }
    // With one of the two missing the other stands. With both missing the empty retest is
    // returned, which means no level.
    if (t.initial.isEmpty() || t.retest.isEmpty()) {
        return t.initial.isEmpty() ? t.retest : t.initial;
    }
    // Initial "60+" and retest "55" differ in the mark, so "60+" counts although 55 is lower.
    const bool initialNoResponse = t.initial.endsWith(u'+');
    if (initialNoResponse != t.retest.endsWith(u'+')) {
        return initialNoResponse ? t.initial : t.retest;
    }
    // Here both or neither carry the mark, so the numbers decide once it is stripped. Initial "40"
    // and retest "35" give "35"; two equal values give the retest.
    return QString(t.retest).remove(u'+').toInt() <= QString(t.initial).remove(u'+').toInt() ? t.retest
                                                                                             : t.initial;
}

// A stored level: "45", "45+" (no response); "CNT", "DNT", empty: none.
struct Level
{
    int dB = 0;
    bool noResponse = false;
};

// "105+" becomes 105 with noResponse set. "CNT", "DNT" and an empty string fail the number
// conversion and give no level, which keeps them apart from a real level of 0 dB.
std::optional<Level> storedLevel(const QString &text)
{
    bool ok = false;
    const int dB = QString(text).remove(u'+').toInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return Level{dB, text.endsWith(u'+')};
}

// Air masking is a level, so empty, "0" and text all count as unmasked. For bone any stored text
// other than "CNM" counts as masked.
bool maskedBy(const QString &masking, bool air)
{
    if (air) {
        return masking.toInt() > 0;
    }
    return !masking.isEmpty() && masking != u"CNM";
}

// ---- what the chart must draw ---------------------------------------------------

struct EarSymbols
{
    TAudSymbol air, airMasked, bone, boneMasked, ipsi, contra, airArrow, boneArrow;
    // Used for the air symbols, their arrows and the connecting lines. Bone and reflex symbols are
    // expected in black for both ears.
    QColor color;
    int ipsiArrow, contraArrow; // x offsets of the reflex arrows
};

// The values are matched to the members of EarSymbols by position, so a member added or moved
// there must be moved in both tables. The compiler would not notice two symbols exchanged, since
// they share a type.
const EarSymbols kRight{TAudSymbol::RightAir,
                        TAudSymbol::RightAirMasked,
                        TAudSymbol::RightBone,
                        TAudSymbol::RightBoneMasked,
                        TAudSymbol::RightIpsi,
                        TAudSymbol::RightContra,
                        TAudSymbol::RightAirArrow,
                        TAudSymbol::RightBoneArrow,
                        kRightEarColor,
                        -14,
                        -24};
// The reflex arrows stand to the right of the symbol for this ear and to the left for the other.
// The distances are not mirrored: 16 and 26 here against 14 and 24 there.
const EarSymbols kLeft{TAudSymbol::LeftAir,
                       TAudSymbol::LeftAirMasked,
                       TAudSymbol::LeftBone,
                       TAudSymbol::LeftBoneMasked,
                       TAudSymbol::LeftIpsi,
                       TAudSymbol::LeftContra,
                       TAudSymbol::LeftAirArrow,
                       TAudSymbol::LeftBoneArrow,
                       kLeftEarColor,
                       16,
                       26};

// The strokes come from DrawSymbol itself, so a comparison with the chart proves which symbol
// stands where and in what colour. It does not prove that the symbol has the right shape.
Primitives symbolAt(TAudSymbol symbol, int x, int y, const QColor &color)
{
    TRecordingCanvas canvas;
    DrawSymbol(canvas, symbol, x, y, color);
    return canvas.primitives();
}

Primitives joined(Primitives first, const Primitives &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct ExpectedEar
{
    std::vector<Primitives> runs; // each symbol with its arrow
    std::vector<QPoint> seriesPoints;
    // Counted and not listed, because the chart's connecting lines are recognised by width and
    // colour alone; see thinLinesIn.
    int connectingLines = 0;
};

// Turns the stored values of one ear into what the chart must contain. Positions are asked of the
// series, so they fit the view and size the chart has at that moment; the chart must have been
// painted or laid out in that view first.
ExpectedEar expectedFor(const StoredEar &ear, const EarSymbols &s, const TPointSeries &series)
{
    ExpectedEar expected;
    // A frequency without an air level leaves this flag alone, so the line runs across the gap to
    // the next level. Only a no-response level clears it.
    bool previous = false; // a point the next air symbol joins
    for (const int f : TExamResult::Frequencies) {
        const int x = series.CalcXPosValue(f);
        // A frequency that was never stored is handled as an empty tone, which has no counting
        // value and so no level.
        if (const auto air = storedLevel(countingValue(ear.air.count(f) ? ear.air.at(f) : StoredTone{}))) {
            const int y = series.CalcYPosValue(air->dB);
            const bool masked = ear.air.count(f) && maskedBy(ear.air.at(f).masking, true);
            Primitives run;
            // A level above the top of the scale, such as -15 dB, gets no symbol and no line
            // leading to it. It still counts as a series point, and it still gets its arrow when
            // marked no response.
            if (air->dB >= -10) {
                run = symbolAt(masked ? s.airMasked : s.air, x, y, s.color);
            }
            if (air->noResponse) {
                // Only the masked right-ear symbol has its arrow moved, 2 pixels to the left. The
                // left ear and unmasked symbols keep the arrow at the frequency itself.
                const int arrowX = masked && s.color == kRightEarColor ? x - 2 : x;
                run = joined(run, symbolAt(s.airArrow, arrowX, y, s.color));
                // A no-response level breaks the curve on both sides and is no series point.
                // Levels 50, 60+, 70, 80 therefore give one line, from 70 to 80.
                previous = false;
            } else {
                expected.connectingLines += (previous && air->dB >= -10) ? 1 : 0;
                previous = true;
                expected.seriesPoints.push_back({f, air->dB});
            }
            // A response above the scale leaves the run empty. An empty sequence is found at the
            // start of any drawing, so keeping it would be a check that proves nothing.
            if (!run.empty()) {
                expected.runs.push_back(run);
            }
        }
        if (const auto bone = storedLevel(countingValue(ear.bone.count(f) ? ear.bone.at(f) : StoredTone{}))) {
            const int y = series.CalcYPosValue(bone->dB);
            // A level was found, so the entry exists and at(f) cannot throw. Unlike air, bone has
            // no lower limit for drawing, no connecting line and no series point.
            Primitives run =
                symbolAt(maskedBy(ear.bone.at(f).masking, false) ? s.boneMasked : s.bone, x, y, Qt::black);
            if (bone->noResponse) {
                run = joined(run, symbolAt(s.boneArrow, x, y, Qt::black));
            }
            expected.runs.push_back(run);
        }
        // Ipsilateral and contralateral reflexes follow the same rule and differ only in the map,
        // the symbol and the arrow's offset.
        for (const auto &[reflexes, symbol, arrowOffset] :
             {std::tuple(&ear.ipsi, s.ipsi, s.ipsiArrow), std::tuple(&ear.contra, s.contra, s.contraArrow)}) {
            const auto reflex = storedLevel(reflexes->count(f) ? reflexes->at(f) : QString());
            if (!reflex) {
                continue;
            }
            const int y = series.CalcYPosValue(reflex->dB);
            Primitives run = symbolAt(symbol, x, y, Qt::black);
            if (reflex->noResponse) {
                // One arrow symbol serves both ears and both kinds of reflex, so the offset alone
                // puts it on the proper side.
                run = joined(run, symbolAt(TAudSymbol::ReflexArrow, x + arrowOffset, y, Qt::black));
            }
            expected.runs.push_back(run);
        }
    }
    return expected;
}

// The run must appear unbroken and in order. A symbol whose arrow was drawn later, after other
// symbols, would not be found.
bool containsRun(const Primitives &all, const Primitives &run)
{
    return std::search(all.begin(), all.end(), run.begin(), run.end()) != all.end();
}

QString describe(const Primitives &run)
{
    QStringList parts;
    for (const TCanvasPrimitive &p : run) {
        parts << p.toString();
    }
    return parts.join(QStringLiteral("; "));
}

// Every stroke of a symbol is drawn with the symbol pen (width 2).
long symbolStrokes(const Primitives &all)
{
    // Labels and text are left out by kind, so that a width they happen to carry is not counted.
    // The total is compared with the sizes of all expected runs to detect symbols that should not
    // be there.
    return std::count_if(all.begin(), all.end(), [](const TCanvasPrimitive &p) {
        return p.kind != Kind::AxisLabel && p.kind != Kind::Text && p.width == kSymbolPenWidth;
    });
}

long thinLinesIn(const Primitives &all, const QColor &color)
{
    // The lines joining air symbols are the ones of width 1 in the ear's colour; the symbols' own
    // strokes are wider.
    return std::count_if(all.begin(), all.end(), [&](const TCanvasPrimitive &p) {
        return p.kind == Kind::Line && p.width == 1 && p.color == color;
    });
}

// Null points are the gaps in the curve and are left out, which gives a list that can be compared
// directly with ExpectedEar::seriesPoints.
std::vector<QPoint> drawnPoints(const TPointSeries &series)
{
    std::vector<QPoint> points;
    for (const TSeriesPoint &p : series.points()) {
        if (!p.isNull) {
            points.push_back({int(p.x), int(p.y)});
        }
    }
    return points;
}

// ---- the fixture ------------------------------------------------------------------

// The sign-on codes the demo seed wrote: [USER NAME] sections with access= and verify=.
std::map<QString, std::pair<QString, QString>> readDemoCodes(const QString &path)
{
    QFile file(path);
    // A function that returns a value cannot use ASSERT. If the file does not open, the map stays
    // empty and signOnAs stops on the empty access code.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    std::map<QString, std::pair<QString, QString>> codes;
    QString user;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // The name between the brackets applies to the lines that follow until the next
            // section: "[VIEWER,VICTOR]" gives the key VIEWER,VICTOR.
            user = line.mid(1, line.size() - 2);
        } else if (line.startsWith(QStringLiteral("access="))) {
            codes[user].first = line.mid(7);
        } else if (line.startsWith(QStringLiteral("verify="))) {
            codes[user].second = line.mid(7);
        }
    }
    return codes;
}

class DisplayEndToEnd : public testing::Test
{
protected:
    DisplayEndToEnd()
    {
        // Must be set before a window is created, so that settings go to this test's own temporary
        // folder. Choices saved by one test then cannot reach the next one.
        qputenv("TOLVANE_SETTINGS_DIR", settings.path().toLocal8Bit());
        // Fixed, so that texts and numbers formatted by the default locale do not depend on the
        // machine the tests run on.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Seeded as "admin seed --demo" seeds, with the secret the server hashes with.
        const server::CodeHasher hasher(server::HashCost::Test,
                                        server::loadOrCreateSecret(srv.folder() + "/secret"));
        // The seed writes the codes in plain form to codesFile, which is the only place signOnAs
        // can get them from.
        std::ostringstream report;
        server::data::seedDemo(srv.db(), hasher, codesFile.toStdString(), report);
    }
    // The temporary folder goes away with the fixture, so the variable must not keep pointing at
    // it for later tests in the same process.
    ~DisplayEndToEnd() override { qunsetenv("TOLVANE_SETTINGS_DIR"); }

    // The real sign-on window, with the codes typed into its boxes.
    void signOnAs(const QString &user)
    {
        const auto [access, verify] = readDemoCodes(codesFile)[user];
        ASSERT_FALSE(access.isEmpty()) << user.toStdString();
        AnswerSignOn(*dialogs, access, verify);
    }

    // Paints the chart as the screen does and records the after-draw pass of that paint.
    Primitives paintChart()
    {
        // Gives the drawing as a list of primitives that can be searched and compared, which the
        // pixels of a grab would not allow.
        TRecordingCanvas recording;
        window->Chart1->setAfterDraw([this, &recording](TChartCanvas &canvas) {
            window->Chart1AfterDraw(canvas);
            window->Chart1AfterDraw(recording);
        });
        // The grab paints at once, and that paint runs the handler above. The recording is thus
        // made with the axes and positions of a real paint.
        window->Chart1->grab();
        // The handler above refers to the local recording, so it must be replaced before this
        // function returns; the next paint would otherwise write to a destroyed object.
        window->Chart1->setAfterDraw([this](TChartCanvas &canvas) { window->Chart1AfterDraw(canvas); });
        return recording.primitives();
    }

    void expectChartShows(const StoredExam &exam, const char *view)
    {
        SCOPED_TRACE(view);
        // The paint comes first, because expectedFor takes its coordinates from the axes as they
        // stand afterwards.
        const Primitives drawn = paintChart();
        ASSERT_FALSE(drawn.empty());
        long strokes = 0;
        // Series1 belongs to the right ear and Series2 to the left; each is paired with its stored
        // values and symbols.
        for (const auto &[ear, symbols, series] : {std::tuple(&exam.right, &kRight, window->Series1),
                                                   std::tuple(&exam.left, &kLeft, window->Series2)}) {
            const ExpectedEar expected = expectedFor(*ear, *symbols, *series);
            for (const Primitives &run : expected.runs) {
                EXPECT_TRUE(containsRun(drawn, run)) << describe(run).toStdString();
                // Each expected primitive is added up here. Finding all runs shows that nothing is
                // missing, and the equal totals at the end show that nothing was added.
                strokes += long(run.size());
            }
            EXPECT_EQ(thinLinesIn(drawn, symbols->color), expected.connectingLines);
            // Compares frequency and level as numbers, without pixel rounding, so it also catches
            // a wrong value that would fall on the same pixel.
            EXPECT_EQ(drawnPoints(*series), expected.seriesPoints);
        }
        // Nothing is drawn with the symbol pen that the stored exam does not call for.
        EXPECT_EQ(symbolStrokes(drawn), strokes);
    }

    // Signs on as the viewer and opens the demo exam of that rank, as the editor starts the display
    // (on the server's port, or on another that leads there).
    StoredExam openExam(std::size_t rank, int port = 0)
    {
        const std::vector<std::int64_t> exams = storedExamNumbers(srv.db());
        EXPECT_EQ(exams.size(), 4u);
        return openExamNumber(exams.at(rank), port);
    }

    StoredExam openExamNumber(std::int64_t ien, int port = 0)
    {
        const StoredExam exam = readStoredExam(srv.db(), ien);
        signOnAs(QStringLiteral("VIEWER,VICTOR"));
        const QStringList arguments{
            QStringLiteral("S=127.0.0.1"), QStringLiteral("P=%1").arg(port ? port : srv.port()),
            QStringLiteral("DFN=%1").arg(exam.patient), QStringLiteral("IEN=%1").arg(exam.ien)};
        try {
            window = std::make_unique<TfAudiogram>(arguments);
        } catch (const TProgramEnded &ended) {
            ADD_FAILURE() << ended.message.toStdString();
        }
        return exam;
    }

    // Prints the overlapping chart, the separate chart and the table of demo
    // exam 0, and compares each page with what the screen shows.
    void expectPrintedPagesMatchTheScreen();
    void expectExitEndsAtOnce();

    // The members are created in this order and destroyed in reverse. The settings folder and the
    // server must exist before the constructor body uses them.
    QTemporaryDir settings;
    TestServer srv{TestServer::Setup{server::dataRoutines(), {{"data", server::dataSchema()}}, {}}};
    // Derived from the server's database path, so it must be declared after srv.
    QString codesFile = QString::fromStdString(srv.databasePath()) + QStringLiteral("-demo-codes.ini");
    TScriptedDialogsGuard dialogs;
    // Declared last so that it is destroyed first, while the server it is linked to and the
    // scripted dialogs still exist.
    std::unique_ptr<TfAudiogram> window;
};

// The parameter is the rank of the exam in storedExamNumbers.
class DisplayEndToEndExams : public DisplayEndToEnd, public testing::WithParamInterface<int>
{
};

TEST_P(DisplayEndToEndExams, ChartDrawsTheStoredExamInBothViews)
{
    const StoredExam exam = openExam(GetParam());
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(exam.right.air.empty() && exam.left.air.empty());
    ASSERT_EQ(dialogs->modalWindows().size(), 1); // the sign-on window, nothing else
    EXPECT_TRUE(dialogs->messageTexts().isEmpty()) << dialogs->messageTexts().join('|').toStdString();
    ASSERT_EQ(window->selection.dataShown, 1);

    ASSERT_EQ(window->Chart1->title().size(), 1);
    const QString title = window->Chart1->title().front();
    EXPECT_TRUE(title.startsWith(exam.patientName + QStringLiteral(" ("))) << title.toStdString();
    EXPECT_TRUE(title.endsWith(QStringLiteral("  Age: ") + exam.age)) << title.toStdString();
    expectChartShows(exam, "overlapping");

    window->mSeparateClick();
    ASSERT_EQ(window->separateView, 1);
    expectChartShows(exam, "separate");

    // Refresh fetches again and keeps the view.
    window->mRefreshClick();
    EXPECT_EQ(window->separateView, 1);
    expectChartShows(exam, "separate, refreshed");
}

// One value for each of the four exams openExam expects.
INSTANTIATE_TEST_SUITE_P(DemoExams, DisplayEndToEndExams, testing::Values(0, 1, 2, 3));

// Over a hospital network every call costs a round trip: start-up makes the
// sign-on's calls and the program's, in their order, each once (the exam is
// fetched, then fetched again by the refresh that plots it), and the chart is
// the same.
TEST_F(DisplayEndToEnd, OverASlowNetworkStartUpMakesEachCallOnceAndShowsTheExam)
{
    server::testing::DelayRelay relay("127.0.0.1", srv.port(), std::chrono::milliseconds(25));
    const StoredExam exam = openExam(0, relay.port());
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->selection.dataShown, 1);
    std::vector<std::string> startUp = {
        "connect",           "QDZ SIGNON SETUP",    "QDZ INTRO MSG",        "QDZ AV CODE",
        "QDZ GET USER INFO", "YLQ GET BROKER INFO", "QDZ DIVISION GET",     "YLQ CREATE CONTEXT",
        "QDZ GET USER INFO", "YLQ CREATE CONTEXT",  "YLQ IS RPC AVAILABLE", "ZEHLAUD1",
        "ZEHLAUD1"};
    EXPECT_EQ(relay.requests(), startUp);
    expectChartShows(exam, "over a 50 ms round trip");

    window->mRefreshClick();
    startUp.push_back("ZEHLAUD1");
    EXPECT_EQ(relay.requests(), startUp);
    expectChartShows(exam, "refreshed over a 50 ms round trip");
}

TEST_F(DisplayEndToEnd, CopyAndPrintTakeTheChartAsDrawn)
{
    openExam(0);
    ASSERT_NE(window, nullptr);

    // Copy puts the chart as drawn, symbols included, on the clipboard.
    window->mCopyClick();
    // Two images of different pixel formats compare as unequal even when they look alike, so both
    // are converted to the same one.
    const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(copied, window->Chart1->grab().toImage().convertToFormat(QImage::Format_RGB32));

    // Print goes to the PDF file named in the printer's dialog (or, without a printer, in the prompt).
    const QString pdf = settings.filePath(QStringLiteral("chart.pdf"));
    // The answer must be in place before Print is chosen, because the print dialog is modal and
    // the click does not return until it has been answered.
    AnswerPrintTo(*dialogs, pdf);
    window->mPrintClick();
    QFile printed(pdf);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(printed.read(5).startsWith("%PDF-"));
}

// What Print and Export put on the page, as the screen shows it.
QImage printedGrab(const TfAudiogram &window)
{
    return window.Chart1->parentWidget()->grab(window.printedArea()).toImage();
}

// No text on the first page under 8 points, in the fonts the window uses.
void expectLegibleText(const QString &pdf, const TfAudiogram &window)
{
    TPageWord smallest;
    const double points =
        SmallestTextPoints(pdf, 1, PdfBoxHeightPerPoint({window.font(), window.Chart1->font()}), &smallest);
    std::cout << "[ text     ] smallest \"" << smallest.text.toStdString() << "\" at " << points << " pt"
              << std::endl;
    EXPECT_GE(points, 8.0) << smallest.text.toStdString();
}

void DisplayEndToEnd::expectPrintedPagesMatchTheScreen()
{
    if (!PdfToolsInstalled()) {
        GTEST_SKIP() << "pdftoppm and pdftotext (poppler-utils) are not installed";
    }
    openExam(0);
    ASSERT_NE(window, nullptr);
    TMaxScoreCache cache;
    TfTable table(window->exam(), cache, window.get());
    table.FormActivate();

    const struct
    {
        const char *name;
        std::function<void()> print;
        std::function<QImage()> shown;
        bool red; // the right-ear symbols are on the page
    } pages[] = {
        {"overlapping", [&] { window->mPrintClick(); }, [&] { return printedGrab(*window); }, true},
        {"separate",
         [&] {
             window->mSeparateClick();
             window->mPrintClick();
         },
         [&] { return printedGrab(*window); }, true},
        {"table", [&] { table.pmPrintTbl->trigger(); }, [&] { return table.Panel1->grab().toImage(); },
         false},
    };
    constexpr int dpi = 150;
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        const QString pdf = settings.filePath(QString::fromLatin1(page.name) + QStringLiteral(".pdf"));
        AnswerPrintTo(*dialogs, pdf);
        page.print();
        const QImage screen = page.shown();
        if (page.red) {
            expectLegibleText(pdf, *window);
        }
        const std::vector<QImage> printed = RasterisePdf(pdf, dpi);
        ASSERT_EQ(printed.size(), 1u);
        KeepPagesForViewing(pdf, QString::fromLatin1(page.name));
        const TPageMatch match = ComparePageWithGrab(printed.front(), dpi, screen, 3.0);
        const std::string seen = match.describe().toStdString();
        std::cout << "[ page     ] " << page.name << ": " << seen << std::endl;
        if (page.red) {
            EXPECT_GT(match.redOnScreen, 200) << seen;
            EXPECT_GE(match.redFound, 0.95) << seen;
            EXPECT_GE(match.redExpected, 0.95) << seen;
        }
        EXPECT_GE(match.inkFound, 0.9) << seen;
        EXPECT_GE(match.inkExpected, 0.9) << seen;
        // Drawn as text and paths, not one picture of the window.
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("/Subtype /Image"));
    }
    EXPECT_TRUE(dialogs->messageTexts().isEmpty()) << dialogs->messageTexts().join('|').toStdString();
}

TEST_F(DisplayEndToEnd, PrintedPagesMatchTheScreen)
{
    expectPrintedPagesMatchTheScreen();
}

// Adds nothing to the fixture. The separate suite name keeps the desktop runs apart from tests of
// the same name in DisplayEndToEnd.
class DesktopDisplay : public DisplayEndToEnd
{
};

TEST_F(DesktopDisplay, PrintedPagesMatchTheScreen)
{
    TOLVANE_DESKTOP_ONLY();
    expectPrintedPagesMatchTheScreen();
}

TEST_F(DesktopDisplay, ExitEndsAtOnce)
{
    TOLVANE_DESKTOP_ONLY();
    expectExitEndsAtOnce();
}

// While a call takes long the pointer over the window shows that the program
// is busy, and the usual pointer comes back with the answer.
TEST_F(DesktopDisplay, ThePointerShowsTheWaitWhileASlowCallIsUnderWay)
{
    TOLVANE_DESKTOP_ONLY();
    using namespace std::chrono_literals;
    server::testing::DelayRelay relay("127.0.0.1", srv.port(), 0ms);
    openExam(0, relay.port());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(desktop::waitUntilInFront(*window).ok());
    const QPoint over = window->Chart1->mapToGlobal(window->Chart1->rect().center());
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y())});
    std::optional<std::size_t> idle;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto now = PointerImageHash();
        const bool settled = now && now == idle;
        idle = now;
        return settled;
    }));

    relay.setOneWay(450ms); // a 900 ms round trip
    const std::size_t before = relay.exchanges().size();
    const auto refreshSent = [&] { return relay.exchanges().size() > before; };
    std::optional<std::size_t> during;
    std::thread watcher([&] {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!refreshSent() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        if (refreshSent()) {
            // Well past half a second into the call, which takes 900 ms.
            std::this_thread::sleep_until(relay.exchanges().at(before).sent + 650ms);
            during = PointerImageHash();
        }
    });
    desktop::pressKeys({QStringLiteral("alt+f"), QStringLiteral("r")});
    // The refresh runs inside this wait; its answer ends it.
    const bool answered = QTest::qWaitFor(
        [&] {
            return refreshSent() && relay.exchanges().at(before).answered > relay.exchanges().at(before).sent;
        },
        30000);
    watcher.join();
    relay.setOneWay(0ms);
    ASSERT_TRUE(answered) << "the refresh did not reach the server";
    EXPECT_EQ(relay.exchanges().at(before).name, "ZEHLAUD1");
    ASSERT_TRUE(during.has_value());
    EXPECT_NE(*during, *idle) << "the pointer did not change while the call was under way";
    EXPECT_TRUE(QTest::qWaitFor([&] { return PointerImageHash() == idle; }))
        << "the usual pointer did not come back";
}

// The title of a top-level window as the window manager reads it.
QString xWindowName(QWidget &window)
{
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto read = [&] {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_NAME")});
        EXPECT_TRUE(xprop.waitForFinished(5000));
        const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
        const qsizetype first = out.indexOf(u'"');
        return first < 0 ? out : out.mid(first + 1, out.lastIndexOf(u'"') - first - 1);
    };
    // The title reaches the server with a later flush: wait for the one Qt holds.
    QString name;
    (void)QTest::qWaitFor([&] { return (name = read()) == window.windowTitle(); }, 5000);
    return name;
}

TEST_F(DesktopDisplay, CaptionsAndMessageTitlesAreExact)
{
    TOLVANE_DESKTOP_ONLY();
    // The application name is global to the process, so it is kept here and put back at the end
    // for the tests that follow.
    const QString name = QCoreApplication::applicationName();
    SetApplicationTitle(TShellProgram::Display);
    openExam(0);
    ASSERT_NE(window, nullptr);
    // The blank at the end is part of the expected caption.
    EXPECT_EQ(xWindowName(*window).toStdString(), "Audiogram Display (ZEHL*3*12) ");

    TMaxScoreCache cache;
    TfTable table(window->exam(), cache, window.get());
    table.show();
    EXPECT_EQ(xWindowName(table).toStdString(), table.windowTitle().toStdString());
    // The 78 leading blanks must be in the title, and the comparison above shows that they also
    // reach the window manager.
    EXPECT_TRUE(table.windowTitle().startsWith(QString(78, u' ')));
    table.close();

    // A real message box, read while it is up.
    std::unique_ptr<TDialogService> scripted = installDialogService(std::make_unique<TQtDialogService>());
    QString boxTitle;
    // showMessage blocks in its own event loop, and this timer fires inside that loop. It is the
    // only thing that can read the title and close the box.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->windowHandle() && box->windowHandle()->isExposed()) {
            // Stopped before the title is read, because xWindowName runs the event loop while it
            // waits and the timer would otherwise enter this handler again.
            poll.stop();
            boxTitle = xWindowName(*box);
            // Ends the box's loop, which lets showMessage below return.
            box->done(QMessageBox::Ok);
        }
    });
    poll.start(20);
    showMessage(QStringLiteral("No patient record selected"));
    installDialogService(std::move(scripted));
    EXPECT_EQ(boxTitle.toStdString(), "PILU3 Audiogram Display");
    QCoreApplication::setApplicationName(name);
}

// The chart page of an exported PDF against the window's drawing, the table page against the table's.
void expectExportedPages(const QString &pdf, const TfAudiogram &chartShown, QWidget &tableShown)
{
    constexpr int dpi = 150;
    const std::vector<QImage> pages = RasterisePdf(pdf, dpi);
    ASSERT_EQ(pages.size(), 2u);
    const TPageMatch chart = ComparePageWithGrab(pages[0], dpi, printedGrab(chartShown), 3.0);
    EXPECT_GT(chart.redOnScreen, 200) << chart.describe().toStdString();
    EXPECT_GE(chart.redFound, 0.95) << chart.describe().toStdString();
    EXPECT_GE(chart.redExpected, 0.95) << chart.describe().toStdString();
    const TPageMatch table = ComparePageWithGrab(pages[1], dpi, tableShown.grab().toImage(), 3.0);
    EXPECT_GE(table.inkFound, 0.9) << table.describe().toStdString();
    EXPECT_GE(table.inkExpected, 0.9) << table.describe().toStdString();
}

TEST_F(DisplayEndToEnd, ExportAsPdfWritesTheChartAsShownAndTheTable)
{
    if (!PdfToolsInstalled()) {
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    }
    openExam(0);
    ASSERT_NE(window, nullptr);
    window->mSeparateClick();
    EXPECT_EQ(window->mExportPdf->text(), QStringLiteral("Export as P&DF..."));
    const QString pdf = settings.filePath(QStringLiteral("exported.pdf"));
    QString suggested;
    dialogs->onModal([&](QDialog &dialog) {
        auto &files = dynamic_cast<QFileDialog &>(dialog);
        suggested = QFileInfo(files.selectedFiles().value(0)).fileName();
        files.selectFile(pdf);
        return int(QDialog::Accepted);
    });
    window->mExportPdf->trigger();
    // The patient's name and the exam day ("AUG 03, 2005@10:45").
    EXPECT_EQ(suggested.toStdString(), "SMITH_JOHN_A_2005-08-03.pdf");
    EXPECT_TRUE(dialogs->messageTexts().isEmpty()) << dialogs->messageTexts().join('|').toStdString();
    TMaxScoreCache cache;
    TfTable table(window->exam(), cache, window.get());
    table.FormActivate();
    expectExportedPages(pdf, *window, *table.Panel1);
    KeepPagesForViewing(pdf, QStringLiteral("exported"));

    // A file that cannot be written is reported (no one may create files in /proc).
    const QString nowhere = QStringLiteral("/proc/exam.pdf");
    dialogs->onModal([&](QDialog &dialog) {
        dynamic_cast<QFileDialog &>(dialog).selectFile(nowhere);
        return int(QDialog::Accepted);
    });
    window->mExportPdf->trigger();
    EXPECT_EQ(dialogs->messageTexts().join(u'|').toStdString(),
              QStringLiteral("The PDF file could not be written to %1.").arg(nowhere).toStdString());
}

namespace {

// Milliseconds until the server runs no job for any link (2000 when it still does).
qint64 msUntilNoJobs(TestServer &srv)
{
    QElapsedTimer clock;
    clock.start();
    // Polls every 5 ms, so the result can be late by about that much. It gives up after 2 seconds
    // to keep a job that never ends from hanging the test.
    while (srv.server().activeJobs() > 0 && clock.elapsed() < 2000) {
        QThread::msleep(5);
    }
    // Asks once more after the loop, so that a job still running gives 2000 and fails the callers'
    // limit of 300 ms.
    return srv.server().activeJobs() == 0 ? clock.elapsed() : 2000;
}

} // namespace

TEST_F(DisplayEndToEnd, PdfOptionWritesChartAndTableAndEnds)
{
    if (!PdfToolsInstalled()) {
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    }
    const std::vector<std::int64_t> exams = storedExamNumbers(srv.db());
    const StoredExam exam = readStoredExam(srv.db(), exams.at(0));
    const QString pdf = settings.filePath(QStringLiteral("scripted.pdf"));
    const QStringList arguments{QStringLiteral("S=127.0.0.1"),
                                QStringLiteral("P=%1").arg(srv.port()),
                                QStringLiteral("--pdf"),
                                pdf,
                                QStringLiteral("DFN=%1").arg(exam.patient),
                                QStringLiteral("IEN=%1").arg(exam.ien)};
    signOnAs(QStringLiteral("VIEWER,VICTOR"));
    EXPECT_EQ(RunDisplayWindow(arguments), 0);
    // The window and its link are gone; the server's job notices at once.
    EXPECT_LT(msUntilNoJobs(srv), 300);
    // The same exam on screen, in the view the program starts in.
    openExam(0);
    ASSERT_NE(window, nullptr);
    TMaxScoreCache cache;
    TfTable table(window->exam(), cache, window.get());
    table.FormActivate();
    expectExportedPages(pdf, *window, *table.Panel1);

    EXPECT_EQ(RunDisplayWindow({QStringLiteral("--pdf")}), 2);
}

// Exit ends the event loop and the link at once: nothing waits on a timer.
void DisplayEndToEnd::expectExitEndsAtOnce()
{
    openExam(0);
    ASSERT_NE(window, nullptr);
    // One link means one job. Without this check the wait for no jobs at the end could succeed
    // because there had been none.
    ASSERT_EQ(srv.server().activeJobs(), 1);
    QElapsedTimer clock;
    // Runs on the first turn of the event loop started below. The clock starts here, so the time
    // for opening the exam is not included.
    QTimer::singleShot(0, window.get(), [&] {
        clock.start();
        window->mExitClick();
    });
    // Returns only when Exit has ended the loop.
    QApplication::exec();
    // Destroyed before the clock is read, so a wait while closing the window or its link would
    // count against the limit.
    window.reset();
    const qint64 took = clock.elapsed();
    std::cout << "[ exit     ] the loop and the window ended " << took << " ms after Exit" << std::endl;
    EXPECT_LT(took, 300);
    // The server's job for the link ends with it.
    EXPECT_LT(msUntilNoJobs(srv), 300);
}

TEST_F(DisplayEndToEnd, ExitEndsAtOnce)
{
    expectExitEndsAtOnce();
}

// The rows of a pixel column that are not white, from y0 to y1.
int inkedRows(const QImage &image, int x, int y0, int y1)
{
    // Both ends are included: y0 = 10 and y1 = 26 examine 17 rows.
    int rows = 0;
    for (int y = y0; y <= y1; ++y) {
        rows += image.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
    }
    return rows;
}

// A page is drawn at many device pixels per screen pixel: the grid and the
// frame must scale with the symbols, not shrink to hairlines.
TEST(DisplayPrintedChart, GridAndFrameScaleWithThePage)
{
    // Needs neither server nor sign-on, only a chart configured in the overlapping view.
    TChart chart;
    ConfigureAudiogramChart(chart);
    ApplyOverlappingAxes(chart, CreateSeparateAxes(chart));
    chart.resize(500, 535);
    // The chart is never shown, so its axes are laid out by hand before positions are asked of it.
    chart.layoutAxes();
    constexpr int scale = 4;
    // 500 by 535 at scale 4 gives a page of 2000 by 2140 pixels.
    QImage page(chart.size() * scale, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The inner block ends the painter before the page's pixels are read.
        QPainter painter(&page);
        painter.scale(scale, scale);
        chart.draw(painter);
    }
    TPointSeries &series = chart.Series(0);
    // Between 1000 and 2000 Hz no vertical line stands; the 50 dB grid line crosses there.
    const int x = (series.CalcXPosValue(1100) + series.CalcXPosValue(1400)) / 2 * scale;
    const int y = series.CalcYPosValue(50) * scale;
    // Looks 8 rows up and down from the line, 17 in all, and wants at least 4 of them inked, which
    // is one screen pixel at this scale. A hairline would ink a single row and fail.
    EXPECT_GE(inkedRows(page, x, y - 2 * scale, y + 2 * scale), scale);
    const int top = chart.plotRect().top() * scale;
    EXPECT_GE(inkedRows(page, x, top - 2 * scale, top + 2 * scale), scale); // the frame
}

} // namespace

namespace {

// ---- comparison with an earlier exam ---------------------------------------------

QStringList tableRow(const QTableWidget &table, const QString &frequency)
{
    // Finds the row by the text in its first column, not by position. An unknown frequency gives
    // an empty list, which differs from any expected row.
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.item(row, 0)->text() == frequency) {
            QStringList cells;
            for (int column = 0; column < table.columnCount(); ++column) {
                cells << table.item(row, column)->text();
            }
            return cells;
        }
    }
    return {};
}

class DisplayComparison : public DisplayEndToEnd
{
protected:
    // Opens the demo patient's exam of a year later and compares it with the
    // signed exam of the year before, chosen from the patient's other exams.
    void compareWithTheYearBefore()
    {
        const StoredExam now = openExam(3);
        ASSERT_NE(window, nullptr);
        compareWith(storedExamNumbers(srv.db()).at(0));
    }

    // Chooses that exam from the patient's earlier exams, as the user does.
    void compareWith(std::int64_t earlierExam)
    {
        const QString earlier = QString::number(earlierExam);
        dialogs->onModal([this, earlier](QDialog &dialog) {
            auto *find = qobject_cast<TfFind *>(&dialog);
            EXPECT_NE(find, nullptr) << dialog.metaObject()->className();
            if (!find) {
                return int(QDialog::Rejected);
            }
            EXPECT_EQ(find->windowTitle(), QStringLiteral("Compare with Earlier Exam"));
            for (int row = 0; row < find->ZovListA->count(); ++row) {
                listed << find->ZovListA->item(row)->data(Qt::UserRole).toString();
                if (listed.back() == earlier) {
                    find->ZovListA->setCurrentRow(row);
                }
            }
            QTest::mouseClick(find->bOK, Qt::LeftButton);
            return find->result();
        });
        window->mCompareWithClick();
        ASSERT_TRUE(window->comparing());
    }

    // The area that holds the chart, the comparison table and the degree summary; it is what a
    // comparison is copied and printed from.
    QWidget &content() { return *window->Chart1->parentWidget(); }

    QStringList listed;
};

TEST_F(DisplayComparison, OverlayTableAndFlagsForTheYearBefore)
{
    openExam(3);
    ASSERT_NE(window, nullptr);
    const Primitives before = paintChart();
    const QSize sizeBefore = window->size();
    const QImage contentBefore = content().grab().toImage();
    window.reset();
    compareWithTheYearBefore();
    ASSERT_FALSE(HasFailure());
    // The patient's earlier exams: not the one shown, not the one of 2007.
    EXPECT_EQ(listed, QStringList{QString::number(storedExamNumbers(srv.db()).at(0))});

    // The earlier exam underneath, today's exactly as before, then the legend.
    const Primitives after = paintChart();
    TRecordingCanvas overlay;
    DrawEarlierExam(overlay, window->earlierExam(), *window->Series1, *window->Series2);
    ASSERT_GT(overlay.primitives().size(), 20u);
    ASSERT_GT(after.size(), overlay.primitives().size() + before.size());
    EXPECT_TRUE(std::equal(overlay.primitives().begin(), overlay.primitives().end(), after.begin()));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin() + long(overlay.primitives().size())));
    for (const TCanvasPrimitive &p : overlay.primitives()) {
        EXPECT_TRUE(p.color == kRightEarLightColor || p.color == kLeftEarLightColor)
            << p.toString().toStdString();
        EXPECT_TRUE(p.width == 2 || p.style == TPenStyle::Dash) << p.toString().toStdString();
    }
    QStringList legend;
    for (auto p = after.begin() + long(overlay.primitives().size() + before.size()); p != after.end(); ++p) {
        if (p->kind == Kind::Text) {
            legend << p->text;
        }
    }
    EXPECT_EQ(legend, (QStringList{QStringLiteral("Earlier: AUG 03, 2005@10:45"),
                                   QStringLiteral("Now: AUG 08, 2006@10:30")}));

    // The shift table: levels, no responses as such, never as numbers.
    const TComparePanel &panel = window->comparePanel();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(tableRow(*panel.ShiftTableR, "4000"), (QStringList{"4000", "60", "80", "+20"}));
    EXPECT_EQ(tableRow(*panel.ShiftTableR, "1000"), (QStringList{"1000", "25", "30", "+5"}));
    EXPECT_EQ(tableRow(*panel.ShiftTableR, "8000"), (QStringList{"8000", "105+", "105+", "no response"}));
    EXPECT_EQ(tableRow(*panel.ShiftTableL, "4000"), (QStringList{"4000", "70", "95+", u"lost \u2265 +30"_s}));
    const QString flags = panel.FlagText->text();
    for (const char *flag :
         {"ASHA (1994) ototoxicity monitoring: shift of 20 dB or more at 4000 Hz in the right ear",
          "ASHA (1994) ototoxicity monitoring: shift of 10 dB or more at two adjacent frequencies, 2000, "
          "3000, "
          "4000, 6000 Hz in the right ear",
          "ASHA (1994) ototoxicity monitoring: shift of 10 dB or more at two adjacent frequencies, 500, 750, "
          "4000, 6000, 8000 Hz in the left ear: at least 30 dB worse at 4000 Hz, at least 25 dB worse at "
          "6000 "
          "Hz, at least 20 dB worse at 8000 Hz",
          "ASHA (1994) ototoxicity monitoring: loss of response at three consecutive frequencies, 4000, "
          "6000, "
          "8000 Hz in the left ear",
          // Responses lost at 95 to 105 dB: each a shift of at least the next 5 dB step.
          "ASHA (1994) ototoxicity monitoring: shift of 20 dB or more at 4000, 6000, 8000 Hz in the left "
          "ear: at least 30 dB worse at 4000 Hz, at least 25 dB worse at 6000 Hz, at least 20 dB worse at "
          "8000 Hz",
          "OSHA standard threshold shift: average shift of 13.3 dB at 2000, 3000 and 4000 Hz in the right "
          "ear, no age correction",
          "OSHA standard threshold shift: average shift of at least 13.3 dB at 2000, 3000 and 4000 Hz in the "
          "left ear, no age correction",
          "OSHA standard threshold shift (no age correction):",
          "Left ear: average shift at 2000, 3000 and 4000 Hz at least 13.3 dB"}) {
        EXPECT_TRUE(flags.contains(QString::fromUtf8(flag))) << flag << "\n" << flags.toStdString();
    }
    EXPECT_GT(window->width(), sizeBefore.width() + TComparePanel::PanelWidth);

    // Copy takes the table with the chart.
    window->mCopyClick();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), content().size());

    // Compare off gives back exactly today's chart, window and picture.
    window->mCompare->trigger();
    EXPECT_FALSE(window->comparing());
    EXPECT_EQ(paintChart(), before);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(window->size(), sizeBefore);
    EXPECT_EQ(content().grab().toImage(), contentBefore);
    window->mCopyClick();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), window->Chart1->size());

    // On again in the separate view; Get New Record ends the comparison.
    window->mSeparateClick();
    window->mCompare->trigger();
    EXPECT_TRUE(window->comparing());
    EXPECT_EQ(window->width(), 771 + TComparePanel::PanelWidth + 8);
    dialogs->answerMessage(TMsgButton::No);
    dialogs->onModal([](QDialog &) { return int(QDialog::Rejected); });
    window->mNewClick();
    EXPECT_FALSE(window->comparing());
    EXPECT_FALSE(window->mCompare->isEnabled());
}

TEST_F(DisplayComparison, OnlyEarlierExamsAreOffered)
{
    const std::vector<std::int64_t> exams = storedExamNumbers(srv.db());
    // The 2007 exam has both others before it.
    openExam(1);
    ASSERT_NE(window, nullptr);
    QStringList offered;
    dialogs->onModal([&offered](QDialog &dialog) {
        auto *find = qobject_cast<TfFind *>(&dialog);
        for (int row = 0; find && row < find->ZovListA->count(); ++row) {
            offered << find->ZovListA->item(row)->data(Qt::UserRole).toString();
        }
        // Cancelling the choice must leave the display without a comparison, which is checked
        // below.
        return int(QDialog::Rejected);
    });
    window->mCompareWithClick();
    // The order in which exams are offered is not the subject here, so it is removed before
    // comparing.
    offered.sort();
    EXPECT_EQ(offered, (QStringList{QString::number(exams[0]), QString::number(exams[3])}));
    EXPECT_FALSE(window->comparing());
    window.reset();

    // The patient's first exam, and the only exam of another: nothing to compare with.
    for (int rank : {0, 2}) {
        // Drops the messages of the previous round, so the exact comparison below sees only this
        // one.
        dialogs->clear();
        openExam(rank);
        ASSERT_NE(window, nullptr);
        const Primitives before = paintChart();
        window->mCompareWithClick();
        EXPECT_EQ(dialogs->messageTexts(),
                  QStringList{QStringLiteral("This patient has no earlier exam to compare with.")});
        EXPECT_FALSE(window->comparing());
        // A refused comparison must not leave a trace on the chart either.
        EXPECT_EQ(paintChart(), before);
        window.reset();
    }
}

TEST_F(DisplayComparison, DegreeOfLossFollowsTheChosenClassification)
{
    openExam(3);
    ASSERT_NE(window, nullptr);
    // Off by default: nothing under the chart, no bands.
    EXPECT_FALSE(window->DegreeSummary->isVisible());
    EXPECT_TRUE(window->Chart1->bands().empty());
    const QSize sizeBefore = window->size();

    window->mDegree->trigger();
    EXPECT_TRUE(window->DegreeSummary->isVisible());
    EXPECT_GE(window->DegreeSummary->geometry().top(), window->Chart1->geometry().bottom());
    EXPECT_EQ(
        window->DegreeSummary->text().toStdString(),
        "Degree of loss by Clark (1981) on the 3FA\n"
        "Right ear: 3FA (500, 1000, 2000 Hz) 33 dB HL; 4FA (500, 1000, 2000, 4000 Hz) 45 dB HL; degree: "
        "mild\n"
        "Left ear: 3FA (500, 1000, 2000 Hz) 37 dB HL; 4FA (500, 1000, 2000, 4000 Hz) not computed (no "
        "response at 4000 Hz); degree: mild");
    // In view: within the window's client area.
    EXPECT_LE(window->DegreeSummary->mapTo(window.get(), QPoint(0, window->DegreeSummary->height())).y(),
              window->height());
    window->mWho->trigger();
    EXPECT_TRUE(window->DegreeSummary->text().endsWith(QStringLiteral(
        "Right ear: 3FA (500, 1000, 2000 Hz) 33 dB HL; 4FA (500, 1000, 2000, 4000 Hz) 45 dB HL; "
        "degree: moderate\n"
        "Left ear: 3FA (500, 1000, 2000 Hz) 37 dB HL; 4FA (500, 1000, 2000, 4000 Hz) not computed "
        "(no response at 4000 Hz); degree: not computed (no response at 4000 Hz)\n"
        // The left ear is at least 52 dB HL: the right is the better.
        "Better ear (right): 4FA (500, 1000, 2000, 4000 Hz) 45 dB HL; grade: moderate")))
        << window->DegreeSummary->text().toStdString();
    window->mDegreeBands->trigger();
    ASSERT_EQ(window->Chart1->bands().size(), 7u);
    EXPECT_EQ(window->Chart1->bands().back().label, QStringLiteral("complete"));

    // The choices are the user's settings: the next window starts with them.
    window.reset();
    openExam(3);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->classification(), TDegreeClassification::Who2021);
    EXPECT_TRUE(window->mWho->isChecked());
    EXPECT_TRUE(window->DegreeSummary->isVisible());
    EXPECT_EQ(window->Chart1->bands().size(), 7u);
    window->mDegree->trigger();
    window->mDegreeBands->trigger();
    EXPECT_EQ(window->size(), sizeBefore);
    EXPECT_TRUE(window->Chart1->bands().empty());
}

void expectComparisonPrinted(DisplayComparison &test, TfAudiogram &window, TScriptedDialogs &dialogs,
                             const QString &pdf)
{
    window.mDegree->trigger();
    AnswerPrintTo(dialogs, pdf);
    window.mPrintClick();
    constexpr int dpi = 150;
    const std::vector<QImage> printed = RasterisePdf(pdf, dpi);
    ASSERT_EQ(printed.size(), 1u);
    KeepPagesForViewing(pdf, QStringLiteral("comparison"));
    const QImage screen = printedGrab(window);
    if (const QString folder = qEnvironmentVariable("TOLVANE_KEEP_PAGES"); !folder.isEmpty()) {
        screen.save(
            QDir(folder).filePath(QGuiApplication::platformName() + QStringLiteral("-comparison-grab.png")));
    }
    const TPageMatch match = ComparePageWithGrab(printed.front(), dpi, screen, 3.0);
    const std::string seen = match.describe().toStdString();
    std::cout << "[ page     ] comparison: " << seen << std::endl;
    EXPECT_GE(match.redFound, 0.95) << seen;
    EXPECT_GE(match.redExpected, 0.95) << seen;
    EXPECT_GE(match.inkFound, 0.9) << seen;
    EXPECT_GE(match.inkExpected, 0.9) << seen;
    QStringList words;
    for (const TPageWord &word : PdfWords(pdf, 1)) {
        words << word.text;
    }
    for (const char *word :
         {"Earlier:", "Shift", "ASHA", "OSHA", "lost", "105+", "Clark", "not", "computed"}) {
        EXPECT_TRUE(words.contains(QString::fromUtf8(word))) << word;
    }
    expectLegibleText(pdf, window);
    (void)test;
}

TEST_F(DisplayComparison, ComparisonPrintsWithTheChart)
{
    if (!PdfToolsInstalled()) {
        GTEST_SKIP() << "pdftoppm and pdftotext (poppler-utils) are not installed";
    }
    // Prepares the comparison first; printing is pointless if that failed, hence the check that
    // follows.
    compareWithTheYearBefore();
    ASSERT_FALSE(HasFailure());
    expectComparisonPrinted(*this, *window, *dialogs, settings.filePath(QStringLiteral("comparison.pdf")));
}

class DesktopComparison : public DisplayComparison
{
};

TEST_F(DesktopComparison, ComparisonPrintsWithTheChart)
{
    TOLVANE_DESKTOP_ONLY();
    if (!PdfToolsInstalled()) {
        GTEST_SKIP() << "pdftoppm and pdftotext (poppler-utils) are not installed";
    }
    compareWithTheYearBefore();
    ASSERT_FALSE(HasFailure());
    // Shown and waited for here, so that the picture and the page are taken from a window that is
    // really on the desktop.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    expectComparisonPrinted(*this, *window, *dialogs, settings.filePath(QStringLiteral("comparison.pdf")));
}

// ---- on a printer: the queue that cmake/with_print_queue.sh starts ------------------

class PrintQueue : public DisplayComparison
{
protected:
    void TearDown() override
    {
        if (m_scripted) {
            installDialogService(std::move(m_scripted));
        }
    }

    // The next page the queue writes, once it is whole (empty after 90 s).
    QString nextQueuedPdf()
    {
        const QDir out(qEnvironmentVariable("TOLVANE_PRINT_QUEUE_OUT"));
        QString found;
        QTest::qWaitFor(
            [&] {
                for (const QString &file : out.entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
                    QFile pdf(out.filePath(file));
                    if (m_seen.contains(file) || !pdf.open(QIODevice::ReadOnly) || pdf.size() < 100) {
                        continue;
                    }
                    pdf.seek(pdf.size() - 32);
                    if (pdf.read(32).contains("%%EOF")) {
                        m_seen << file;
                        found = out.filePath(file);
                        return true;
                    }
                }
                return false;
            },
            90000);
        return found;
    }

    // The queue's page against what the window shows: upright again when the
    // program turned it, as the print test measures it; with boxHeightPerPoint,
    // no text under 8 pt.
    void expectQueuedPage(const char *name, const QImage &shown, bool red, double boxHeightPerPoint = 0)
    {
        SCOPED_TRACE(name);
        const QString pdf = nextQueuedPdf();
        ASSERT_FALSE(pdf.isEmpty()) << "the queue wrote no page";
        KeepPagesForViewing(pdf, QStringLiteral("queue-") + QString::fromLatin1(name));
        constexpr int dpi = 150;
        const std::vector<QImage> pages = RasterisePdf(pdf, dpi);
        ASSERT_EQ(pages.size(), 1u);
        QImage page = pages.front();
        // The paper stays upright: a page printed landscape comes turned, its top to the left.
        const bool landscape = OrientedToFit(m_layout, shown.size()).orientation() == QPageLayout::Landscape;
        if (landscape && page.height() > page.width()) {
            page = page.transformed(QTransform().rotate(90));
        }
        const TPageMatch match = ComparePageWithGrab(page, dpi, shown, 3.0, m_layout);
        const std::string seen = match.describe().toStdString();
        std::cout << "[ queue    ] " << name << ": " << seen << std::endl;
        if (red) {
            EXPECT_GT(match.redOnScreen, 200) << seen;
            EXPECT_GE(match.redFound, 0.95) << seen;
            EXPECT_GE(match.redExpected, 0.95) << seen;
        }
        EXPECT_GE(match.inkFound, 0.9) << seen;
        EXPECT_GE(match.inkExpected, 0.9) << seen;
        if (boxHeightPerPoint > 0) {
            TPageWord smallest;
            const double points = SmallestTextPoints(pdf, 1, boxHeightPerPoint, &smallest);
            std::cout << "[ queue    ] " << name << ": smallest text \"" << smallest.text.toStdString()
                      << "\" at " << points << " pt" << std::endl;
            EXPECT_GE(points, 8.0) << smallest.text.toStdString();
        }
    }

    // How tall a point of each of the fonts comes out of this queue.
    void learnTheQueuesText(const std::vector<QFont> &fonts)
    {
        // The paper the print dialog takes for the queue's printer.
        const QPrinterInfo queue = QPrinterInfo::defaultPrinter();
        QPrinter printer(queue, QPrinter::HighResolution);
        printer.setPageSize(queue.defaultPageSize());
        m_layout = printer.pageLayout();
        PrintFontSample(printer, fonts);
        const QString sample = nextQueuedPdf();
        ASSERT_FALSE(sample.isEmpty()) << "the queue wrote no page";
        m_perPoint = BoxHeightsPerPoint(sample, fonts.size());
        for (double perPoint : m_perPoint) {
            ASSERT_GT(perPoint, 0) << "no text read back from the queue's page";
        }
    }

    std::unique_ptr<TDialogService> m_scripted;
    QStringList m_seen;
    QPageLayout m_layout;
    std::vector<double> m_perPoint;
};

// The print dialog, answered as a user does: Return prints on the printer it offers.
desktop::ModalMoment printDialog(const QString &name)
{
    return {name, [](QWidget &w) { return qobject_cast<QPrintDialog *>(&w) != nullptr; },
            desktop::keys({QStringLiteral("Return")})};
}

TEST_F(PrintQueue, ChartTableAndComparisonComeOutOfThePrinterAsShown)
{
    TOLVANE_DESKTOP_ONLY();
    TOLVANE_SKIP_WITHOUT_XDOTOOL();
    if (!PdfToolsInstalled()) {
        GTEST_SKIP() << "pdftoppm and pdftotext (poppler-utils) are not installed";
    }
    if (qEnvironmentVariable("TOLVANE_PRINT_QUEUE_OUT").isEmpty()) {
        GTEST_SKIP() << "runs with the print queue of cmake/with_print_queue.sh";
    }
    ASSERT_EQ(QPrinterInfo::defaultPrinter().printerName(), qEnvironmentVariable("TOLVANE_PRINT_QUEUE"));
    compareWithTheYearBefore();
    ASSERT_FALSE(HasFailure());
    TMaxScoreCache cache;
    TfTable table(window->exam(), cache, window.get());
    table.FormActivate();
    // The window's texts are in its own font and the chart's.
    ASSERT_NO_FATAL_FAILURE(learnTheQueuesText({window->font(), window->Chart1->font()}));
    const double windowPoint = std::max(m_perPoint[0], m_perPoint[1]);
    window->mDegree->trigger();
    m_scripted = installDialogService(std::make_unique<TQtDialogService>());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const desktop::InFront front = desktop::waitUntilInFront(*window);
    ASSERT_TRUE(front.ok()) << front.describe().toStdString();

    // The comparison, by its shortcut.
    desktop::playAfterKeys({QStringLiteral("ctrl+p")}, {printDialog(QStringLiteral("queue-01-comparison"))});
    expectQueuedPage("comparison", printedGrab(*window), true, windowPoint);

    // The chart alone, from the File menu.
    window->mCompare->trigger();
    window->mDegree->trigger();
    ASSERT_TRUE(desktop::waitUntilInFront(*window).ok());
    desktop::playAfterKeys({QStringLiteral("alt+f"), QStringLiteral("p")},
                           {printDialog(QStringLiteral("queue-02-chart"))});
    expectQueuedPage("chart", printedGrab(*window), true, windowPoint);

    // The table, opened and printed by its shortcuts, then closed. It is the
    // paper form's replica in the form's own small type, so its text size is
    // what the form makes it.
    desktop::playAfterKeys({QStringLiteral("ctrl+t")},
                           {desktop::window(QStringLiteral("queue-03-table"), QStringLiteral("fTable"),
                                            desktop::keys({QStringLiteral("ctrl+p")})),
                            printDialog(QStringLiteral("queue-04-table-print")),
                            desktop::window(QStringLiteral("queue-05-table-again"), QStringLiteral("fTable"),
                                            desktop::keys({QStringLiteral("Escape")}))});
    expectQueuedPage("table", table.Panel1->grab().toImage(), false);
}

// Measured from a grab of the comparison as shown: the earlier exam's lighter
// symbols stand out at 3:1 from the plot, the ear names and the legend read
// at 4.5:1.
TEST_F(DisplayComparison, LighterTonesAndTextsStandOutFromTheirBackground)
{
    compareWithTheYearBefore();
    ASSERT_FALSE(HasFailure());
    const QImage chart = window->Chart1->grab().toImage();
    const qreal scale = chart.devicePixelRatio();
    const QPoint plotCorner(window->Series1->CalcXPosValue(250), window->Series1->CalcYPosValue(0));
    const QColor plot = chart.pixelColor(plotCorner * scale + QPoint(3, 3));
    for (const QColor &light : {kRightEarLightColor, kLeftEarLightColor}) {
        bool drawn = false;
        for (int y = 0; y < chart.height() && !drawn; ++y) {
            for (int x = 0; x < chart.width() && !drawn; ++x) {
                drawn = chart.pixelColor(x, y) == light;
            }
        }
        EXPECT_TRUE(drawn) << light.name().toStdString() << " is on the screen";
        EXPECT_GE(contrast::Ratio(light, plot), 3.0)
            << light.name().toStdString() << " on " << plot.name().toStdString();
    }
    for (QLabel *label : window->comparePanel().findChildren<QLabel *>()) {
        if (label->text().endsWith(QStringLiteral(" ear"), Qt::CaseInsensitive)) {
            const QImage image = label->grab().toImage();
            const contrast::Measured ear = contrast::Measure(image, image.rect());
            EXPECT_GE(ear.ratio, 4.5)
                << label->text().toStdString() << " " << ear.strongest.name().toStdString() << " on "
                << ear.background.name().toStdString();
        }
    }
}

// At the design font and at 16 points (and, run again by CTest, at 150 % and
// 200 % scale): every window of the display with its texts whole and no
// control over another.
class DisplayLargeText : public DisplayComparison, public testing::WithParamInterface<int>
{
};

TEST_P(DisplayLargeText, EveryWindowShowsItsTextsWhole)
{
    const layout::TextSizeScope size(GetParam());
    // The program's own colours, as it sets them before its first window.
    UseReadableColours();
    compareWithTheYearBefore();
    ASSERT_FALSE(HasFailure());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    TMaxScoreCache cache;
    TfTable table(window->exam(), cache, window.get());
    table.show();
    auto *key = new TfAudKey(window.get());
    key->show();
    QApplication::processEvents();
    const auto expectLegible = [](QWidget &shown) {
        const QStringList faults = layout::Faults(shown);
        EXPECT_TRUE(faults.isEmpty()) << shown.windowTitle().trimmed().toStdString() << ": "
                                      << faults.join(QStringLiteral("; ")).toStdString();
        const QStringList dim = contrast::TextFaults(shown);
        EXPECT_TRUE(dim.isEmpty()) << shown.windowTitle().trimmed().toStdString() << ": "
                                   << dim.join(QStringLiteral("; ")).toStdString();
    };
    for (QWidget *shown : std::initializer_list<QWidget *>{window.get(), &table, key}) {
        expectLegible(*shown);
    }
    key->close();
    // The comparison's choice of an earlier exam, as the menu command shows it.
    bool chosen = false;
    dialogs->onModal([&](QDialog &dialog) {
        chosen = dialog.windowTitle() == QStringLiteral("Compare with Earlier Exam");
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        expectLegible(dialog);
        return int(QDialog::Rejected);
    });
    window->mCompareWith->trigger();
    EXPECT_TRUE(chosen) << "the choice window was shown";
}

INSTANTIATE_TEST_SUITE_P(DesignAnd16Points, DisplayLargeText, testing::Values(0, 16));

} // namespace

namespace {

// ---- the clinical rules on exams made for them ---------------------------------

using ExamValues = server::data::SampleValues;

// The stored value of one field of an exam, internal form.
QString storedField(server::Connection *db, std::int64_t ien, const char *field)
{
    using namespace server::data;
    const FileDef &examFile = *findFile("509850.9");
    return QString::fromStdString(Store(db).value(examFile, ien, *findField(examFile, field)));
}

// The averages the editor computes from the stored thresholds of one ear:
// two, three and four frequencies, as fields 1.05/1.06, 1.03/1.04, 1.01/1.02 hold them.
std::array<QString, 3> editorAverages(const StoredEar &ear)
{
    const auto best = [&ear](int frequency) {
        const auto row = ear.air.find(frequency);
        if (row == ear.air.end()) {
            return std::string();
        }
        return BestThreshold(row->second.initial.toStdString(), row->second.retest.toStdString(),
                             row->second.final.toStdString());
    };
    return {QString::fromStdString(TwoFrequencyAverage(best(500), best(1000), best(2000))),
            QString::fromStdString(ThreeFrequencyAverage(best(500), best(1000), best(2000))),
            QString::fromStdString(FourFrequencyAverage(best(1000), best(2000), best(3000), best(4000)))};
}

class DemoAverages : public DisplayEndToEnd, public testing::WithParamInterface<int>
{
};

// People learn the programs on the demo: its stored averages are those the
// editor computes, and the degree line shows the form's own three-frequency number.
TEST_P(DemoAverages, StoredAveragesAreTheEditorsAndTheDegreeLineShowsThem)
{
    const StoredExam exam = openExam(std::size_t(GetParam()));
    ASSERT_NE(window, nullptr);
    window->mDegree->trigger();
    TMaxScoreCache cache;
    TfTable table(window->exam(), cache, window.get());
    table.FormActivate();
    for (const auto &[ear, side, fields, grid] :
         {std::tuple(&exam.right, TEarSide::Right, std::array{"1.05", "1.03", "1.01"}, "StringGridPTAR"),
          std::tuple(&exam.left, TEarSide::Left, std::array{"1.06", "1.04", "1.02"}, "StringGridPTAL")}) {
        const std::array<QString, 3> computed = editorAverages(*ear);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(storedField(srv.db(), exam.ien, fields[i]).toStdString(), computed[i].toStdString())
                << "field " << fields[i];
        }
        const QString formThree = table.cellText(QString::fromLatin1(grid), 1, 0);
        EXPECT_EQ(formThree.toStdString(), ("3 FA:  " + computed[1]).toStdString());
        if (!computed[1].isEmpty() && !computed[1].endsWith(u'+')) {
            EXPECT_TRUE(window->DegreeSummary->text().contains(EarName(side) +
                                                               QStringLiteral(": 3FA (500, 1000, 2000 Hz) ") +
                                                               computed[1] + QStringLiteral(" dB HL")))
                << window->DegreeSummary->text().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DemoExams, DemoAverages, testing::Values(0, 1, 2, 3));

// A patient of its own with exams made for one rule each.
class DisplayRules : public DisplayComparison
{
protected:
    DisplayRules()
    {
        patient = server::data::addSampleEntry(
            srv.db(), "2", {{".01", "RULES,CASE"}, {".02", "F"}, {".03", "1/1/1950"}, {".09", "666909090"}});
    }

    std::int64_t addExam(const char *date, ExamValues values)
    {
        values.insert(values.begin(), {{".01", date}, {".02", std::to_string(patient)}, {".08", "E"}});
        return server::data::addSampleEntry(srv.db(), "509850.9", values);
    }

    QString flags() const { return window->comparePanel().FlagText->text(); }

    std::int64_t patient = 0;
};

// Right: 30 dB before, no response at 105 dB now. Left: 60 to 70 dB before,
// no response at 30 dB now (the audiometer stopped there).
TEST_F(DisplayRules, ALostResponseIsABoundAndOneBelowTheEarlierThresholdIsNotComparable)
{
    const std::int64_t earlier = addExam("MAR 01, 2010@10:00", {{"10.07", "30"},
                                                                {"10.08", "30"},
                                                                {"10.09", "30"},
                                                                {"30.07", "60"},
                                                                {"30.08", "65"},
                                                                {"30.09", "70"}});
    const std::int64_t now = addExam("MAR 01, 2011@10:00", {{"10.07", "35"},
                                                            {"10.08", "40"},
                                                            {"10.09", "105+"},
                                                            {"30.07", "30+"},
                                                            {"30.08", "30+"},
                                                            {"30.09", "30+"}});
    openExamNumber(now);
    ASSERT_NE(window, nullptr);
    compareWith(earlier);
    ASSERT_FALSE(HasFailure());
    const TComparePanel &panel = window->comparePanel();
    EXPECT_EQ(tableRow(*panel.ShiftTableR, "4000"),
              (QStringList{"4000", "30", "105+", u"lost \u2265 +80"_s}));
    for (const char *frequency : {"2000", "3000", "4000"}) {
        EXPECT_EQ(tableRow(*panel.ShiftTableL, frequency).value(3), QStringLiteral("not comparable"))
            << frequency;
    }
    const QString shown = flags();
    for (const char *flag : {
             "ASHA (1994) ototoxicity monitoring: shift of 20 dB or more at 4000 Hz in the right ear: at "
             "least "
             "80 dB worse at 4000 Hz",
             "ASHA (1994) ototoxicity monitoring: shift of 10 dB or more at two adjacent frequencies, 3000, "
             "4000 "
             "Hz in the right ear: at least 80 dB worse at 4000 Hz",
             "OSHA standard threshold shift: average shift of at least 31.7 dB at 2000, 3000 and 4000 Hz in "
             "the "
             "right ear, no age correction",
             "Left ear: average shift at 2000, 3000 and 4000 Hz not computed (no response at 30 dB at 2000 "
             "Hz "
             "in this exam, below the earlier 60 dB: not comparable)",
         }) {
        EXPECT_TRUE(shown.contains(QString::fromUtf8(flag))) << flag << "\n" << shown.toStdString();
    }
    // Nothing fired for the left ear: no loss of response, no shift.
    EXPECT_FALSE(shown.contains(QStringLiteral("loss of response"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Hz in the left ear"))) << shown.toStdString();
}

// Right: 40, 40, 41 dB (the form's three-frequency average 40, mild by
// Clark); left near normal: by WHO the better ear is the left, the loss
// unilateral and the ears asymmetric.
TEST_F(DisplayRules, TheDegreeLineGradesTheFormsAverageAndTheBetterEar)
{
    const std::int64_t exam = addExam("MAR 01, 2011@10:00", {{"10.03", "40"},
                                                             {"10.05", "40"},
                                                             {"10.07", "41"},
                                                             {"10.09", "41"},
                                                             {"30.03", "15"},
                                                             {"30.05", "15"},
                                                             {"30.07", "20"},
                                                             {"30.09", "20"},
                                                             {"1.03", "40"},
                                                             {"1.04", "17"}});
    openExamNumber(exam);
    ASSERT_NE(window, nullptr);
    TMaxScoreCache cache;
    TfTable table(window->exam(), cache, window.get());
    table.FormActivate();
    EXPECT_EQ(table.cellText(QStringLiteral("StringGridPTAR"), 1, 0), QStringLiteral("3 FA:  40"));

    window->mClark->trigger();
    window->mDegree->trigger();
    const QStringList clark = window->DegreeSummary->text().split(u'\n');
    ASSERT_EQ(clark.size(), 3) << window->DegreeSummary->text().toStdString();
    EXPECT_EQ(clark.at(1).toStdString(), "Right ear: 3FA (500, 1000, 2000 Hz) 40 dB HL; 4FA (500, 1000, "
                                         "2000, 4000 Hz) 40 dB HL; degree: mild");
    EXPECT_EQ(clark.at(2).toStdString(),
              "Left ear: 3FA (500, 1000, 2000 Hz) 17 dB HL; 4FA (500, 1000, 2000, 4000 Hz) 18 dB HL; degree: "
              "slight");

    window->mWho->trigger();
    const QStringList who = window->DegreeSummary->text().split(u'\n');
    ASSERT_EQ(who.size(), 4) << window->DegreeSummary->text().toStdString();
    EXPECT_TRUE(who.at(1).endsWith(QStringLiteral("degree: moderate"))) << who.at(1).toStdString();
    EXPECT_EQ(who.at(3).toStdString(),
              "Better ear (left): 4FA (500, 1000, 2000, 4000 Hz) 18 dB HL; grade: normal; unilateral loss in "
              "the right ear; asymmetry of 22 dB between the ears");
    // In view under the chart.
    EXPECT_LE(window->DegreeSummary->mapTo(window.get(), QPoint(0, window->DegreeSummary->height())).y(),
              window->height());
}

} // namespace
