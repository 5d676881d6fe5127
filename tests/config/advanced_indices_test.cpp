// The advanced indices dialog and its external variables page through their
// control tables: the files read with their refusals, what OK hands to the
// draft, and that Cancel and a cancelled chooser change nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/advanced_indices_dialog.h"
#include "data/data_readers.h"
#include "matrix/matriz.h"
#include "platform/scripted_services.h"
#include "tests/support/temp_files.h"

namespace {

using kalder_testing::TestTempPath;

// Four participants match the four rows of kGoodData, so a three-row file is refused with "3 rows
// instead of 4" and the OK matrix gets four rows.
constexpr int kParticipants = 4;

class AdvancedIndicesTest : public ::testing::Test {
protected:
    // Options the dialog reads on opening: external variables allowed, missing values handled with
    // code 999 (the third row of kGoodData then shows "MV"), dispersion matrix 3 (the case that
    // offers the conditional reliability at 100 participants) and raw data loaded.
    AdvancedIndicesTest()
    {
        KalderOptions& o = m_draft.options;
        o.m_analysedSampleSize = kParticipants;
        o.m_externalVariablesAllowed = 1;
        o.m_handleMissingValues = 1;
        o.m_missingValueCode = 999;
        o.m_dispersionMatrix = 3;
        o.m_extractionMethod = 2;
        o.m_rawDataLoaded = 1;
        // One reliability of 1.0 for each of the kMaxExternalVariables rows; Cancel keeps this
        // very pointer in the draft, and after OK rows past those read are still expected to be
        // 1.0.
        o.m_externalReliabilities = Matriz::Filled(kMaxExternalVariables, 1, 1.0);
    }
    // Removes every file WriteFile made; a file a test already deleted just makes std::remove
    // return nonzero, and that result is ignored.
    ~AdvancedIndicesTest() override
    {
        for (const std::string& path : m_files) std::remove(path.c_str());
    }

    // Binary mode writes the text byte for byte, so rows end in "\n" exactly as given; the path is
    // kept for the destructor and returned for ChooseNext.
    std::string WriteFile(const std::string& stem, const std::string& text)
    {
        const std::string path = TestTempPath(stem);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before any chooser hands it to the dialog.
        std::ofstream(path, std::ios::binary) << text;
        m_files.push_back(path);
        return path;
    }
    // Runs the dialog with the script; the script's last step decides OK or
    // Cancel (a dialog left open is cancelled).
    int Run(std::function<void(CDialegConfiguracionAvanzada&)> script, const std::string& factors = "2")
    {
        // The services give the script a CDialogEx; the cast reaches the pages of
        // CDialegConfiguracionAvanzada, and the script is captured by copy so it does not depend
        // on Run's parameter.
        m_services.m_dialogs.Expect(IDD_ADVANCED_INDICES, [script](CDialogEx& d) {
            script(static_cast<CDialegConfiguracionAvanzada&>(d));
        });
        // Returns the dialog's result, compared by the tests with IDOK and IDCANCEL; `factors` is
        // the number of factors as text, "2" unless a test passes another.
        return EditAdvancedIndices(m_draft, factors);
    }
    // Answers are queued, and the tests queue them in the order their clicks open choosers.
    void ChooseNext(const std::string& path) { m_services.m_files.m_answers.push_back(path); }
    // An empty answer plays the user cancelling the chooser.
    void CancelNextChooser() { m_services.m_files.m_answers.push_back(std::nullopt); }
    // The text of every message box shown so far, oldest first; tests compare its last entry or
    // the whole list.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        for (const MessageRequest& r : m_services.m_messages.m_shown) texts.push_back(r.text);
        return texts;
    }

    // Every matrix the dialog makes for the draft dies with the test.
    MatrixScope m_scope;
    // Records the dialogs the code expects, the queued chooser answers and the messages shown.
    ScriptedServices m_services;
    // Lives for the whole test, so a second Run opens on what the first OK stored.
    ConfigurationDraft m_draft;
    std::vector<std::string> m_files;
};

const std::string kGoodData = "1 2 3\n4 2.5 6\n999 7 8\n1 2 3 4\n";

// ---- the data file ----

TEST_F(AdvancedIndicesTest, DataFileIsReadOrRefusedWithItsLineAndColumn)
{
    // An empty message means the file must be read; any other text is the exact refusal expected.
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // empty: read
    };
    // The eleven-column case also ends with a one-value row, yet the expected message is about the
    // 11 columns against the limit of 10, not about that short row.
    const Case cases[] = {
        {"good", kGoodData, ""},
        {"short file", "1 2 3\n4 5 6\n7 8 9\n",
         "Error reading data file: the file has 3 rows instead of 4\n\nPlease check your file!"},
        {"bad cell", "1 2 3\n4 x 6\n7 8 9\n1 2 3\n",
         "Error reading data file: row number 2, column 2 holds \"x\", which is not a number\n\nPlease check your "
         "file!"},
        {"empty field", "1,2,3\n4,,6\n7,8,9\n1,2,3\n",
         "Error reading data file: row number 2 has an empty value in column 2\n\nPlease check your file!"},
        {"decimal comma", "1 2 3\n4 2,5 6\n7 8 9\n1 2 3\n",
         "Error reading data file: row number 2, column 2 holds \"2,5\", a number written with a decimal comma\n\n"
         "Write decimal numbers with a point (2.5, not 2,5)\n\nPlease check your file!"},
        {"short line", "1 2 3\n4 5 6\n7 8\n1 2 3\n",
         "Error reading data file: row number 3 has 2 values instead of 3\n\nPlease check your file!"},
        {"eleven columns", std::string() + "1 2 3 4 5 6 7 8 9 10 11\n1 2 3 4 5 6 7 8 9 10 "
                                                                  "11\n1 2 3 4 5 6 7 8 9 10 11\n1\n",
         "Error reading data file: the file has 11 columns, whereas the maximum number of external variables allowed "
         "is 10\n\nPlease check your file!"},
    };
    // Messages are cleared per case so Messages().back() belongs to this file; each case writes
    // its file, queues it and opens a new dialog.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_services.m_messages.m_shown.clear();
        const std::string path = WriteFile(std::string(c.name) + ".dat", c.text);
        // Set inside the script: if the dialog were never shown the expectations inside it would
        // not run at all, and the ASSERT_NE below catches that.
        CPage5* seen = nullptr;
        ChooseNext(path);
        Run([&](CDialegConfiguracionAvanzada& d) {
            d.m_page5.Click(IDC_EXT_BROWSE_DATA);
            seen = &d.m_page5;
            // The loaded flag is 1 only for the case with no message.
            EXPECT_EQ(d.m_page5.m_externalDataLoaded, c.message.empty() ? 1 : 0);
            if (c.message.empty()) {
                EXPECT_TRUE(Messages().empty());
                EXPECT_EQ(d.m_page5.m_externalDataFile, path);
                EXPECT_TRUE(d.m_page5.FindControl(IDC_EXT_BROWSE_LABELS)->enabled);
            } else {
                ASSERT_FALSE(Messages().empty());
                EXPECT_EQ(Messages().back(), c.message);
                // A refused file leaves no file name, marks its field red and keeps the labels
                // chooser disabled, so labels cannot follow a refused data file.
                EXPECT_EQ(d.m_page5.m_externalDataFile, "");
                EXPECT_TRUE(d.m_page5.FindControl(IDC_EXT_DATA_FILE)->markedRed);
                EXPECT_FALSE(d.m_page5.FindControl(IDC_EXT_BROWSE_LABELS)->enabled);
            }
        });
        ASSERT_NE(seen, nullptr);
    }
}

TEST_F(AdvancedIndicesTest, GoodDataFileShowsItsValuesAndFlagsTheMissingCode)
{
    ChooseNext(WriteFile("data.dat", kGoodData));
    Run([&](CDialegConfiguracionAvanzada& d) {
        CPage5& p = d.m_page5;
        p.Click(IDC_EXT_BROWSE_DATA);
        // Three variables come from the first row, the longest line does not widen the table.
        EXPECT_EQ(p.m_numExternalVariables, 3);  // the line with 4 values keeps its first 3
        const std::vector<std::string> header = {"Row", "External variable 1", "External variable 2",
                                                 "External variable 3"};
        EXPECT_EQ(p.m_listHeader, header);
        EXPECT_EQ(p.FindControl(IDC_EXT_LIST)->columnTitles, header);  // the list view's column headers
        EXPECT_EQ(p.FindControl(IDC_EXT_LIST)->cells, p.m_listRows);
        ASSERT_EQ(p.m_listRows.size(), 4u);
        // Each row starts with its 1-based row number; 2.5 is written with three decimals while
        // whole numbers keep none.
        EXPECT_EQ(p.m_listRows[1], (std::vector<std::string>{"2", "4", "2.500", "6"}));
        // 999 is the missing code set in the fixture, so it is shown as "MV", not as a number.
        EXPECT_EQ(p.m_listRows[2], (std::vector<std::string>{"3", "MV", "7", "8"}));
        EXPECT_EQ(p.m_listRows[3], (std::vector<std::string>{"4", "1", "2", "3"}));
    });
}

// ---- labels and reliabilities ----

TEST_F(AdvancedIndicesTest, LabelsAndReliabilitiesAreReadOrRefused)
{
    const std::string data = WriteFile("data.dat", kGoodData);
    const std::string labels = WriteFile("labels.txt", "Grade point average of the first year\nAge\nIncome\n");
    const std::string twoLabels = WriteFile("two.txt", "A\nB\n");
    // The second row has a word after 0.75; the test expects 0.75 to be read, so the text after
    // the first value is not refused.
    const std::string reliabilities = WriteFile("rel.dat", "0.8\n0.75 extra\n0.9\n");
    const std::string badCell = WriteFile("badrel.dat", "0.8\nhigh\n0.9\n");
    const std::string emptyField = WriteFile("emptyrel.dat", "0.8\n,0.7\n0.9\n");
    const std::string zero = WriteFile("zerorel.dat", "0.8\n0\n0.9\n");
    const std::string twoLines = WriteFile("shortrel.dat", "0.8\n0.7\n");
    // Eleven answers for eleven clicks: data, good labels, two-row labels, then a good and a bad
    // reliabilities file for each of the three refusals, then a good and a two-row one.
    for (const std::string& path : {data, labels, twoLabels, reliabilities, badCell, reliabilities, emptyField,
                                    reliabilities, zero, reliabilities, twoLines})
        ChooseNext(path);
    Run([&](CDialegConfiguracionAvanzada& d) {
        CPage5& p = d.m_page5;
        p.Click(IDC_EXT_BROWSE_DATA);
        p.Click(IDC_EXT_BROWSE_LABELS);
        EXPECT_EQ(p.m_externalLabelsLoaded, 1);
        EXPECT_EQ(p.m_labels[0], "Grade point average of the first year");
        EXPECT_EQ(p.m_listHeader[1], "Grade point average ");  // cut to 20 in the header only
        // Two labels for three variables are refused; the labels read before stay loaded, as the
        // checks in the loop below expect.
        p.Click(IDC_EXT_BROWSE_LABELS);
        EXPECT_EQ(Messages().back(), "Error reading labels file: the file has 2 rows instead of 3\n\nPlease check your "
                                     "file!");
        EXPECT_TRUE(p.FindControl(IDC_EXT_LABELS_FILE)->markedRed);

        const struct {
            const char* name;
            std::string message;
        } refusals[] = {
            {"bad cell", "Error reading reliabilities file: row number 2, column 1 holds \"high\", which is not a "
                         "number\n\nPlease check your file!"},
            {"empty field", "Error reading reliabilities file: row number 2 has an empty value in column 1\n\nPlease "
                            "check your file!"},
            {"zero", "Error reading reliabilities file: row number 2 holds 0, but a reliability must be at least 0.01 "
                     "and not larger than 1\n\nPlease check your file!"},
        };
        // Each refusal follows a good file, so the test sees the reset start from a loaded state
        // rather than from the opening one.
        for (const auto& refusal : refusals) {
            SCOPED_TRACE(refusal.name);
            p.Click(IDC_EXT_BROWSE_RELIABILITIES);
            EXPECT_EQ(p.m_externalReliabilitiesLoaded, 1);
            EXPECT_DOUBLE_EQ(p.m_reliabilities[1], 0.75);
            p.Click(IDC_EXT_BROWSE_RELIABILITIES);
            EXPECT_EQ(Messages().back(), refusal.message);
            // Only the reliabilities are forgotten: the values and the labels stay.
            EXPECT_EQ(p.m_externalReliabilitiesLoaded, 0);
            // The reset gives back kMaxExternalVariables reliabilities of 1.0, the same as the
            // fixture's default.
            EXPECT_EQ(p.m_reliabilities, std::vector<double>(kMaxExternalVariables, 1.0));
            EXPECT_EQ(p.m_externalDataLoaded, 1);
            EXPECT_EQ(p.m_externalLabelsLoaded, 1);
            EXPECT_EQ(p.m_externalDataFile, data);
        }
        // A good file, then one with two rows for three variables.
        p.Click(IDC_EXT_BROWSE_RELIABILITIES);
        p.Click(IDC_EXT_BROWSE_RELIABILITIES);
        EXPECT_EQ(Messages().back(), "Error reading reliabilities file: the file has 2 rows instead of 3\n\nPlease "
                                     "check your file!");
        EXPECT_TRUE(p.FindControl(IDC_EXT_RELIABILITIES_FILE)->markedRed);
        EXPECT_EQ(p.m_externalDataLoaded, 1);
    });
}

// ---- choosers, OK and Cancel ----

TEST_F(AdvancedIndicesTest, CancelledChoosersChangeNothing)
{
    const std::string labels = WriteFile("labels.txt", "A\nB\nC\n");
    ChooseNext(WriteFile("data.dat", kGoodData));
    ChooseNext(labels);
    // Three cancels for the three clicks after the loads: labels, data, reliabilities, in that
    // order.
    CancelNextChooser();
    CancelNextChooser();
    CancelNextChooser();
    Run([&](CDialegConfiguracionAvanzada& d) {
        CPage5& p = d.m_page5;
        p.Click(IDC_EXT_BROWSE_DATA);
        p.Click(IDC_EXT_BROWSE_LABELS);
        // Values copied before the cancelled clicks so they can be compared afterwards.
        const std::vector<double> values = p.m_values;
        // The labels file is gone: a cancelled chooser must not read it again.
        std::remove(labels.c_str());
        // Count before the cancelled clicks: a cancelled chooser must show no message at all.
        const size_t shown = m_services.m_messages.m_shown.size();
        p.Click(IDC_EXT_BROWSE_LABELS);
        p.Click(IDC_EXT_BROWSE_DATA);
        p.Click(IDC_EXT_BROWSE_RELIABILITIES);
        EXPECT_EQ(m_services.m_messages.m_shown.size(), shown);
        EXPECT_EQ(p.m_labels, (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_EQ(p.m_externalLabelsLoaded, 1);
        EXPECT_EQ(p.m_externalLabelsFile, labels);
        EXPECT_EQ(p.m_externalDataLoaded, 1);
        EXPECT_EQ(p.m_values, values);
    });
}

TEST_F(AdvancedIndicesTest, ExternalVariablesReachTheDraftOnlyOnOk)
{
    // A zero matrix in the draft: the test checks that the dialog never writes into it and that OK
    // stores another one.
    Matriz* const heldData = Matriz::Zeros(kParticipants, kMaxExternalVariables);
    Matriz* const heldReliabilities = m_draft.options.m_externalReliabilities;
    m_draft.options.m_externalData = heldData;
    m_draft.externalLabels = {"old"};
    const std::string data = WriteFile("data.dat", kGoodData);
    const std::string labels = WriteFile("labels.txt", "A\nB\nC\n");
    const std::string reliabilities = WriteFile("rel.dat", "0.8\n0.7\n0.9\n");
    // Loads all three files and ticks the validity box, the same steps for the Cancel run and the
    // OK run.
    const auto load = [&](CDialegConfiguracionAvanzada& d) {
        for (int id : {IDC_EXT_BROWSE_DATA, IDC_EXT_BROWSE_LABELS, IDC_EXT_BROWSE_RELIABILITIES})
            d.m_page5.Click(id);
        d.m_page5.Click(IDC_EXT_VALIDITY);
    };
    // Each Run uses three answers, so they are queued again before the second run.
    for (const std::string& path : {data, labels, reliabilities}) ChooseNext(path);
    EXPECT_EQ(Run([&](CDialegConfiguracionAvanzada& d) {
                  load(d);
                  d.Click(IDCANCEL);
              }),
              IDCANCEL);
    const KalderOptions& o = m_draft.options;
    EXPECT_EQ(o.m_externalData, heldData);
    EXPECT_EQ(o.m_externalReliabilities, heldReliabilities);
    EXPECT_EQ(o.m_externalDataLoaded, 0);
    EXPECT_EQ(o.m_externalValidity, 0);
    // The file name is still the single space it held before, so Cancel wrote nothing back.
    EXPECT_EQ(o.m_externalDataFile, " ");
    EXPECT_EQ(m_draft.externalLabels, std::vector<std::string>{"old"});
    EXPECT_EQ(heldData->m_elements[1][1], 0.0);

    for (const std::string& path : {data, labels, reliabilities}) ChooseNext(path);
    EXPECT_EQ(Run([&](CDialegConfiguracionAvanzada& d) {
                  load(d);
                  d.Click(IDOK);
              }),
              IDOK);
    ASSERT_NE(o.m_externalData, heldData);
    EXPECT_EQ(heldData->m_elements[1][1], 0.0);  // the matrix given is never written into
    // The matrix has room for all kMaxExternalVariables columns although only 3 were read.
    EXPECT_EQ(o.m_externalData->m_rows, kParticipants);
    EXPECT_EQ(o.m_externalData->m_cols, kMaxExternalVariables);
    // Zero-based: row 1, column 1 is the 2.5 of "4 2.5 6".
    EXPECT_DOUBLE_EQ(o.m_externalData->m_elements[1][1], 2.5);
    // Row 2, column 0 held 999, so its missing flag is 1; row 1, column 1 was read and has 0.
    EXPECT_DOUBLE_EQ(o.m_externalMissing->m_elements[2][0], 1.0);
    EXPECT_DOUBLE_EQ(o.m_externalMissing->m_elements[1][1], 0.0);
    EXPECT_DOUBLE_EQ(o.m_externalReliabilities->m_elements[1][0], 0.7);
    // Only three reliabilities were read; row 5 keeps the default 1.0.
    EXPECT_DOUBLE_EQ(o.m_externalReliabilities->m_elements[5][0], 1.0);
    EXPECT_EQ(o.m_externalDataLoaded, 1);
    EXPECT_EQ(o.m_externalLabelsLoaded, 1);
    EXPECT_EQ(o.m_externalReliabilitiesLoaded, 1);
    EXPECT_EQ(o.m_numExternalVariables, 3);
    EXPECT_EQ(o.m_externalValidity, 1);
    EXPECT_EQ(o.m_externalDataFile, data);
    EXPECT_EQ(o.m_externalReliabilitiesFile, reliabilities);
    EXPECT_EQ(m_draft.externalLabels, (std::vector<std::string>{"A", "B", "C"}));

    // Reopened with one factor, UNIVAL is not offered.
    Run(
        [&](CDialegConfiguracionAvanzada& d) {
            // The same draft reopened with factors "1"; UNIVAL is disabled with one factor.
            EXPECT_FALSE(d.m_page5.FindControl(IDC_EXT_UNIVAL)->enabled);
            // The list is rebuilt from the draft on opening: one row per participant.
            EXPECT_EQ(d.m_page5.m_listRows.size(), static_cast<size_t>(kParticipants));
            // Header entry 0 is "Row", so entry 2 is the second label stored by OK.
            EXPECT_EQ(d.m_page5.m_listHeader[2], "B");
        },
        "1");
}

// ---- the checks of OK ----

TEST_F(AdvancedIndicesTest, OkChecksInOrderAndStaysOpenOnTheRefusedPage)
{
    // `tab` is the zero-based page shown after OK: 0 for the nodes page, 1 for page2, 2 for page3,
    // 3 for page4.
    struct Case {
        const char* name;
        std::function<void(CDialegConfiguracionAvanzada&)> edit;
        std::vector<std::string> messages;
        int result;
        int tab;
    };
    // Builds a script that types the given text into the nodes box of the first page.
    const auto typeNodes = [](const char* text) {
        return [text](CDialegConfiguracionAvanzada& d) { d.m_page1.SetControlText(IDC_ADV_NODES, text); };
    };
    const std::string nodes = "The number of nodes must be a number between 7 and 100!";
    // Bounds 7 and 100 and the text 7.9 are accepted; 6, 101 and "abc" are refused. The T-score
    // case shows a message yet ends with IDOK.
    const Case cases[] = {
        {"nodes 7", typeNodes("7"), {}, IDOK, 0},
        {"nodes 100", typeNodes("100"), {}, IDOK, 0},
        {"nodes 7.9", typeNodes("7.9"), {}, IDOK, 0},
        {"nodes 6", typeNodes("6"), {nodes}, IDCANCEL, 0},
        {"nodes 101", typeNodes("101"), {nodes}, IDCANCEL, 0},
        {"nodes abc", typeNodes("abc"), {nodes}, IDCANCEL, 0},
        {"nested 2 with 2 factors",
         [](CDialegConfiguracionAvanzada& d) {
             d.m_page3.Click(IDC_ADV_NESTED);
             d.m_page3.SetControlText(IDC_ADV_NESTED_FACTORS, "2");
         },
         {"The number of nested factors has to be larger than the number of factors in the model analysed"},
         IDCANCEL, 2},
        {"T scores and added value",
         [](CDialegConfiguracionAvanzada& d) {
             d.m_page2.Click(IDC_ADV_ADDED_FIRST);
             d.m_page4.Click(IDC_ADV_SCORES_T);
         },
         {"If T scores are computed, added value of multiple factor scores esitmates (first order factor model) "
          "cannot be computed."},
         IDOK, 1},
        {"scores without a file",
         [](CDialegConfiguracionAvanzada& d) {
             d.m_page4.Click(IDC_ADV_SCORES_EAP);
             d.m_page4.SetControlText(IDC_ADV_SCORES_FILE, "");
         },
         {"A file name must be provided to save ORION scores!"}, IDCANCEL, 3},
        {"DIANA scores without a file",
         [](CDialegConfiguracionAvanzada& d) {
             d.m_page4.Click(IDC_ADV_SAVE_DIANA);
             d.m_page4.SetControlText(IDC_ADV_DIANA_FILE, "");
         },
         {"A file name must be provided to save DIANA scores!"}, IDCANCEL, 3},
    };
    // The draft outlives each Run, so messages and the added-value option are reset for every
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_services.m_messages.m_shown.clear();
        m_draft.options.m_addedValueFirstOrder = 0;
        int tab = -1;
        const int result = Run([&](CDialegConfiguracionAvanzada& d) {
            c.edit(d);
            d.Click(IDOK);
            // Read after OK: a refused OK leaves the dialog open on the refused page, and Run then
            // returns IDCANCEL.
            tab = d.m_currentTab;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Messages(), c.messages);
        // The page is only checked when a message was shown.
        if (!c.messages.empty()) {
            EXPECT_EQ(tab, c.tab);
        }
    }
    EXPECT_EQ(m_draft.options.m_addedValueFirstOrder, 0);  // the T-score case came back with it off
}

TEST_F(AdvancedIndicesTest, OpeningRulesAndOkResults)
{
    KalderOptions& o = m_draft.options;
    // Conflicting settings: Schmid-Leiman and pure bifactor both on, DIANA scores saved, 2 nested
    // factors with three factors in the model, and restricted CFA available and set.
    o.m_schmidLeimanSetting = 1;
    o.m_pureBifactor = 1;
    o.m_saveDianaScores = 1;
    o.m_nestedFactors = 2;
    o.m_nestedComparisons = 1;
    o.m_restrictedCfaAvailable = o.m_restrictedCfa = 1;
    Run(
        [&](CDialegConfiguracionAvanzada& d) {
            EXPECT_EQ(d.m_page2.m_pureBifactor, 0);  // Schmid-Leiman wins
            EXPECT_TRUE(d.m_page2.FindControl(IDC_ADV_SCHMID_LEIMAN)->checked);
            // With factors "3" the draft's 2 nested factors is shown as 4.
            EXPECT_EQ(d.m_page3.FindControl(IDC_ADV_NESTED_FACTORS)->text, "4");
            d.Click(IDOK);
        },
        "3");
    EXPECT_EQ(o.m_pureBifactor, 0);
    EXPECT_EQ(o.m_diana, 1);  // saving DIANA scores turns DIANA on
    EXPECT_EQ(o.m_nestedFactors, 4);
    EXPECT_EQ(o.m_restrictedCfa, 0);

    // A Pearson matrix and one factor: DIANA off, closeness to
    // unidimensionality on; PEBI with UNIVAL turns UNIVAL off.
    o.m_dispersionMatrix = 2;
    o.m_robustAnalyses = 0;
    o.m_saveDianaScores = 0;
    o.m_schmidLeimanSetting = 0;
    o.m_unival = 1;
    o.m_externalDataLoaded = 1;
    o.m_numExternalVariables = 1;
    Run(
        [&](CDialegConfiguracionAvanzada& d) {
            // Dispersion matrix 2 is the Pearson case named above; it leaves the graded option
            // disabled.
            EXPECT_FALSE(d.m_page1.FindControl(IDC_ADV_GRADED)->enabled);
            EXPECT_TRUE(d.m_page2.FindControl(IDC_ADV_UNIDIMENSIONALITY)->checked);
            d.m_page2.Click(IDC_ADV_PEBI);
            d.Click(IDOK);
        },
        "1");
    EXPECT_EQ(o.m_diana, 0);
    EXPECT_EQ(o.m_unidimensionality, 1);
    EXPECT_EQ(o.m_pureBifactor, 1);
    EXPECT_EQ(o.m_unival, 0);  // one factor: not offered at all
}

// The conditional reliability is off without polychoric correlations or
// with fewer than 100 participants, and its caption says why (the
// correlations when both hold).
TEST_F(AdvancedIndicesTest, ConditionalReliabilityCaptionSaysWhyItIsOff)
{
    const std::string base = "Conditional EAP/ORION reliability function";
    struct Case {
        int matrix;
        int participants;
        std::string caption;
        bool offered;
    };
    const Case cases[] = {
        {3, 100, base, true},
        {3, 99, base + " (N must be larger than 99)", false},
        {2, 500, base + " (only with polychoric correlations)", false},
        {2, 50, base + " (only with polychoric correlations)", false},
    };
    KalderOptions& o = m_draft.options;
    // Graded scores and the conditional reliability are on, so only the rule decides whether the
    // box is enabled and checked.
    o.m_gradedScores = 1;
    o.m_conditionalReliability = 1;
    // Each case changes the draft and opens a new dialog on it.
    for (const Case& c : cases) {
        o.m_dispersionMatrix = c.matrix;
        o.m_analysedSampleSize = c.participants;
        Run([&](CDialegConfiguracionAvanzada& d) {
            const ControlState* box = d.m_page1.FindControl(IDC_ADV_CONDITIONAL);
            EXPECT_EQ(box->text, c.caption);
            EXPECT_EQ(box->enabled && box->checked, c.offered) << c.caption;
        });
    }
}

TEST_F(AdvancedIndicesTest, PebiTurnsUnivalOffOnOk)
{
    KalderOptions& o = m_draft.options;
    ChooseNext(WriteFile("data.dat", kGoodData));
    const int result = Run([&](CDialegConfiguracionAvanzada& d) {
        d.m_page5.Click(IDC_EXT_BROWSE_DATA);
        // With data loaded and two factors, UNIVAL can be ticked.
        d.m_page5.Click(IDC_EXT_UNIVAL);
        EXPECT_EQ(d.m_page5.m_unival, 1);
        d.m_page2.Click(IDC_ADV_PEBI);
        d.Click(IDOK);
        // The message is shown on page index 4, the external variables page, and OK still
        // succeeds.
        EXPECT_EQ(d.m_currentTab, 4);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Unival cannot be computed with PEBI models"});
    EXPECT_EQ(o.m_unival, 0);
    // OK stores UNIVAL as not available as well as off.
    EXPECT_EQ(o.m_univalAvailable, 0);
}

// Uses its own services, without the fixture's draft.
TEST(CorrelatedErrorsDialog, RadiosChooseTheIndexAndItsDescription)
{
    ScriptedServices services;
    services.m_dialogs.Expect(IDD_CORRELATED_ERRORS, [](CDialogEx& d) {
        // EREC is checked when the dialog opens; choosing another radio clears it.
        EXPECT_TRUE(d.FindControl(IDC_DOUBLET_EREC)->checked);
        d.Click(IDC_DOUBLET_IMAGE);
        EXPECT_FALSE(d.FindControl(IDC_DOUBLET_EREC)->checked);
        EXPECT_EQ(d.FindControl(IDC_DOUBLET_LIST)->items[1], "Image-based partial correlations");
        d.Click(IDC_DOUBLET_PERCENTILE);
        d.Click(IDOK);
    });
    CDialogCorrelatedErrors dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // After the image radio and the percentile box, the stored index is 2 and the percentile flag
    // 1.
    EXPECT_EQ(dialog.m_doubletIndex, 2);
    EXPECT_EQ(dialog.m_doubletPercentile, 1);
    // Index 3 has an empty description.
    EXPECT_TRUE(DoubletIndexDescription(3).empty());
}

}  // namespace
