/*
 * Tests the score sections of the report and the score file written beside them. ORION scores come
 * either from ComputeLinearEapScores on a small one- or two-factor solution or from hand-built
 * ScoreEstimates. WriteOrionScores and WriteComponentScores print the score table and, when
 * detailed, an accuracy block, while a ScoreFile opened beforehand receives one line per data row.
 * Each test checks the captured report and the file's bytes together: incomplete and
 * too-many-missing cases, files that cannot be written, missing-value codes, and the graded and
 * bifactor forms. Files live in a ScratchFolder that is removed when the test ends.
 */
#include "report/score_sections.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

#include "indices/factor_scores.h"
#include "platform/text_files.h"
#include "tests/report/section_testing.h"
#include "tests/support/printed_numbers.h"

namespace kalder_testing {
namespace {

namespace fs = std::filesystem;

// A unique folder of this test process.
struct ScratchFolder {
    fs::path path;
    // The process id keeps test processes that run at the same time out of each other's folders.
    explicit ScratchFolder(const std::string& name)
        : path(fs::temp_directory_path() / (name + "_" + std::to_string(::getpid())))
    {
        fs::create_directories(path);
    }
    ~ScratchFolder()
    {
        std::error_code error;
        // Owner permissions are restored before removal so that remove_all can enter the folder.
        // The error_code overloads keep the destructor from throwing.
        fs::permissions(path, fs::perms::owner_all, error);
        fs::remove_all(path, error);
    }
};

std::string ReadFile(const fs::path& path)
{
    std::string text;
    // A file that cannot be opened reads as an empty string rather than failing the test. Binary
    // mode keeps any carriage returns, which the first test checks are absent.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
        std::fclose(f);
    }
    return text;
}

// ORION scores of the two-factor small solution, as the scores stage
// computes them: the data rows numbered 1..24 with rows 3, 4 and 30 not
// analysed (they get other numbers).
struct OrionRun {
    ScoreEstimates estimates;
    Matriz* psd = nullptr;
};

OrionRun SmallOrionScores(const SmallSolution& s)
{
    const int m = s.rotated->m_cols;
    // The communalities are the diagonal of L·Φ·Lᵗ; each of the six unique variances on psi's
    // diagonal is one minus its variable's communality.
    Matriz* communality = s.rotated->MultiplyBy(s.phi)->MultiplyBy(s.rotated->Transpose())->DiagonalVector();
    Matriz* psi = Matriz::Zeros(6, 6);
    for (int i = 0; i < 6; ++i) psi->m_elements[i][i] = 1.0 - communality->m_elements[i][0];
    OrionRun run;
    run.psd = Matriz::Zeros(m, 1);
    Matriz* reliabilities = Matriz::Zeros(m, 1);
    Matriz* lower = Matriz::Zeros(24, m);
    Matriz* upper = Matriz::Zeros(24, m);
    // The outputs are passed by address, and the run takes its bounds and posterior SDs from them
    // after the call.
    run.estimates.scores =
        ComputeLinearEapScores(s.data, s.rotated, s.phi, s.r, psi, 0, &run.psd, &reliabilities, &lower, &upper);
    run.estimates.lower = lower;
    run.estimates.upper = upper;
    run.estimates.posteriorSd = run.psd;
    // Rows 0 and 1 are cases 1 and 2; from row 2 on the number is the row plus 3. So row 2 is case
    // 5 and row 23 is case 26, and cases 3 and 4 are skipped.
    for (int i = 0; i < 24; ++i) run.estimates.caseNumbers.push_back(i < 2 ? i + 1 : i + 3);
    return run;
}

TEST(ScoreFile, HoldsOneLinePerDataRowWithIncompleteCasesAndIsNamedInTheReportOnlyOnceWritten)
{
    MatrixScope scope;
    SmallSolution s = MakeSmallSolution(2);
    OrionRun run = SmallOrionScores(s);
    ScratchFolder folder("kalder_score_file");
    // The file name holds a space and a two-byte character, and the report must print the path
    // exactly as given.
    const std::string path = (folder.path / "scores \xc3\xa9.dat").string();
    ScoreSectionOptions options;
    options.detailed = true;
    ScoreFile scoreFile;
    scoreFile.Open(path);
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteOrionScores(run.estimates, options, &scoreFile, report);
    });
    EXPECT_TRUE(Contains(text, "ORION scores saved in file: " + path + " \n\n"));
    const std::vector<std::string> file = Lines(ReadFile(path));
    ASSERT_EQ(file.size(), 26u);
    EXPECT_EQ(file[2], "******    I N C O M P L E T E    C A S E    **********");
    EXPECT_EQ(file[3], file[2]);
    // Each file cell is %15.10f with a space for the sign, followed by two blanks.
    EXPECT_EQ(file[4], StringPrintf("% 15.10f  % 15.10f  ", run.estimates.scores->m_elements[2][0],
                                    run.estimates.scores->m_elements[2][1]));
    EXPECT_EQ(ReadFile(path).find('\r'), std::string::npos);

    // The report table: rows by their data-file numbers, "%6.3f" cells.
    EXPECT_TRUE(Contains(text, "Case         Factor    \n              1       2    \n\n"));
    // Case 5 appears in the report under its data-file number, with %6.3f cells.
    EXPECT_TRUE(Contains(text, StringPrintf("\n   5        %6.3f  %6.3f  \n", run.estimates.scores->m_elements[2][0],
                                            run.estimates.scores->m_elements[2][1])));
    // Accuracy block: the case's bounds and the factor's posterior SD.
    EXPECT_TRUE(Contains(text, "ACCURACY OF FACTOR SCORE ESTIMATES \n\nFACTOR:  2 \n\n"
                               "Case         Approximate 95%       Posterior   \n"));
    // Row 0 is case 1, and column 1 is the second factor. The linear form has one posterior SD per
    // factor, so psd's row 1 goes with that column.
    EXPECT_TRUE(Contains(text, StringPrintf("\n   1        (% 6.3f  % 6.3f)     % 7.3f\n",
                                            static_cast<float>(run.estimates.lower->m_elements[0][1]),
                                            static_cast<float>(run.estimates.upper->m_elements[0][1]),
                                            static_cast<float>(run.psd->m_elements[1][0]))));
    // The interval is the score -/+ 1.645 posterior SDs.
    EXPECT_NEAR(run.estimates.upper->m_elements[0][1] - run.estimates.lower->m_elements[0][1],
                2 * 1.64485362695147 * run.psd->m_elements[1][0], 1e-9);
}

TEST(ScoreFile, AFileThatCannotBeWrittenIsAWarningAndAnEmptyNameWritesNothing)
{
    MatrixScope scope;
    SmallSolution s = MakeSmallSolution(1);
    OrionRun run = SmallOrionScores(s);
    ScratchFolder folder("kalder_score_unwritable");
    // The first path lies in a folder that does not exist, so the report carries the warning with
    // the system's error text. With an empty name Open is never called, and the section prints its
    // plain table.
    const struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {(folder.path / "missing_folder" / "scores.dat").string(),
         "WARNING: the score file could not be written: " + (folder.path / "missing_folder" / "scores.dat").string() +
             " (No such file or directory)\n\n"},
        {"", "Model to estime factor scores: linear aproximation \n\nCase "},
    };
    for (const Case& c : cases) {
        ScoreFile file;
        if (!c.name.empty()) file.Open(c.name);
        const std::string text = CaptureReport([&](ReportStream* report) {
            WriteOrionScores(run.estimates, ScoreSectionOptions{}, &file, report);
        });
        EXPECT_TRUE(Contains(text, c.expected)) << text;
        // Neither case may claim that a file was saved.
        EXPECT_FALSE(Contains(text, "saved in file"));
    }
    // The failed open must not have created missing_folder or any file in the scratch folder.
    EXPECT_TRUE(fs::is_empty(folder.path));
    // A full disk: the write fails when the file is closed, and says why.
    if (fs::exists("/dev/full")) {
        ScoreFile full;
        full.Open("/dev/full");
        EXPECT_EQ(WriteScoreFile(&full, run.estimates, false), "No space left on device");
    }
}

TEST(ImputedScores, AverageTheSetsAndShowCasesWithTooManyMissingValues)
{
    MatrixScope scope;
    // Ten variables: a case missing 5 values has too many, one missing 4 not.
    Matriz* missing = Matriz::Zeros(3, 10);
    for (int j = 0; j < 5; ++j) missing->m_elements[1][j] = 1;
    for (int j = 0; j < 4; ++j) missing->m_elements[2][j] = 1;
    std::vector<ImputedScoreSet> sets;
    for (int k = 0; k < 5; ++k) {
        ImputedScoreSet set;
        set.scores = Matriz::Filled(3, 1, k);           // mean 2
        set.lower = Matriz::Filled(3, 1, k - 1.0);       // mean 1
        set.upper = Matriz::Filled(3, 1, k + 1.0);       // mean 3
        set.posteriorSd = Matriz::Filled(1, 1, k);       // sqrt(mean of 0,1,4,9,16) = sqrt(6)
        sets.push_back(set);
    }
    // Scores and bounds are averaged over the five sets. The posterior SD is the square root of
    // the mean square, which gives sqrt(6) rather than the mean of 2.
    ScoreEstimates e = CombineImputedScores(sets);
    // The rows are cases 1, 2 and 4; case 3 is not among the analysed rows.
    e.caseNumbers = {1, 2, 4};
    e.tooManyMissing = CasesWithTooManyMissing(missing);
    EXPECT_EQ(e.tooManyMissing, (std::vector<bool>{false, true, false}));
    ScratchFolder folder("kalder_score_imputed");
    const std::string path = (folder.path / "scores.dat").string();
    ScoreSectionOptions options;
    options.imputed = true;
    options.detailed = true;
    ScoreFile file;
    file.Open(path);
    const std::string text =
        CaptureReport([&](ReportStream* report) { WriteOrionScores(e, options, &file, report); });
    const std::string tooMany = "******    T O O   M A N Y   M I S S I N G   V A L U E S   ******";
    // Case 2 keeps its row in both report tables, with the too-many-missing line in place of its
    // values. The imputed table's header has one more blank before Factor than the linear one.
    EXPECT_TRUE(Contains(text, "Case          Factor    \n              1     \n\n   1          2.000  \n   2        " +
                                   tooMany + "\n   4          2.000  \n"));
    EXPECT_TRUE(Contains(text, "   1        ( 1.000   3.000)     " + StringPrintf("% 7.3f", std::sqrt(6.0)) + "\n   2        " +
                                   tooMany + "\n"));
    // In the file, case 2's line is the too-many-missing line and the absent case 3 gets the
    // incomplete-case line, so each of data rows 1 to 4 has one line.
    EXPECT_EQ(ReadFile(path), "  2.0000000000  \n" + tooMany + "\n" +
                                  "******    I N C O M P L E T E    C A S E    **********\n  2.0000000000  \n");
}

TEST(OrionScores, TheGradedFormNamesInconsistentRespondersAndTheGeneralFactor)
{
    MatrixScope scope;
    ScoreEstimates e;
    e.scores = MakeMatrix({{0.5, 1.0}, {0.25, -0.5}, {1.5, 2.0}});
    // Case 2's first lower bound is NaN. In the graded form its accuracy row becomes the
    // inconsistent-responder line instead of a bound.
    e.lower = MakeMatrix({{0.0, 0.5}, {std::nan(""), -1.0}, {1.0, 1.5}});
    e.upper = MakeMatrix({{1.0, 1.5}, {1.0, 0.0}, {2.0, 2.5}});
    e.posteriorSd = MakeMatrix({{0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}});
    e.reliabilities = MakeMatrix({{0.9, 0.1}, {0.9, 0.8}, {0.85, 0.7}});
    e.caseNumbers = {1, 2, 3};
    ScoreSectionOptions options;
    options.withReliability = true;
    options.detailed = true;
    options.bifactor = true;
    options.scoreOption = 2;
    options.gradedScores = true;
    options.gradedNodes = 20;
    // No ScoreFile is given, so only the report is written.
    const std::string text = CaptureReport([&](ReportStream* r) { WriteOrionScores(e, options, nullptr, r); });
    EXPECT_TRUE(text.starts_with("PARTICIPANTS' SCORE ESTIMATES ON FACTORS: ORION EAP scores\n"
                                 " Rescaled to mean = 50 and standard deviation = 10 in the sample \n\n"));
    EXPECT_TRUE(Contains(text, "Model to estime factor scores: graded model with 20 nodes \n\n"
                               "Case          Factor    \n              1        GF   \n\n"
                               "   1          0.500    1.000  \n"));
    EXPECT_TRUE(Contains(text, "FACTOR:  1 \n\nCase         Approximate 95%       Posterior   Reliability\n"
                               "             confidence interval   SE         \n\n"
                               "   1        ( 0.000   1.000)       0.300       0.900\n"
                               "   2             inconsistent responder\n"));
    // A reliability of exactly .1 is not above it.
    EXPECT_TRUE(Contains(text, "FACTOR: GF\n\n"));
    // In the GF block, case 1's reliability of 0.1 puts the inconsistent-responder words in its
    // reliability cell, even though its bounds are finite.
    EXPECT_TRUE(Contains(text, "   1        ( 0.500   1.500)       0.300     inconsistent responder\n"));
    // The section ends with blank lines, the 80-dash separator and one empty line.
    EXPECT_TRUE(text.ends_with("\n\n\n\n" + std::string(80, '-') + "\n\n"));
    // Without detailed output the accuracy block is left out entirely.
    options.detailed = false;
    EXPECT_FALSE(
        Contains(CaptureReport([&](ReportStream* r) { WriteOrionScores(e, options, nullptr, r); }), "ACCURACY"));
}

TEST(ScoreFile, AScoreThatCouldNotBeComputedIsTheMissingValueCode)
{
    // Case 2's scores, bounds and SDs could not be computed (the linear form
    // has one SD per factor, read from the first row). Every form writes
    // the data's missing-value code (here 99) in the value's field, in the
    // report and in the file; the graded form keeps its word for a case
    // without bounds.
    MatrixScope scope;
    const double nan = std::nan("");
    ScoreEstimates e;
    e.scores = MakeMatrix({{0.5}, {nan}});
    e.lower = MakeMatrix({{0.0}, {nan}});
    e.upper = MakeMatrix({{1.0}, {nan}});
    e.posteriorSd = MakeMatrix({{0.3}, {nan}});
    e.reliabilities = MakeMatrix({{0.9}, {nan}});
    e.caseNumbers = {1, 2};
    e.missingValueCode = 99;
    struct Case {
        const char* form;
        bool imputed, withReliability, components;
        const char* tableRow;     // case 2 in the score table
        const char* accuracyRow;  // case 2 in the accuracy block
        const char* fileLine;     // line 2 of the score file
    };
    // The code 99 is right-aligned in each form's own field. The table cell is one place wider in
    // the graded, imputed and component forms than in the linear form, and the imputed file field
    // is one place narrower than the others. Components have no accuracy block, hence the null
    // row.
    const Case cases[] = {
        {"linear", false, false, false, "\n   2            99  \n", "\n   2        (    99      99)       0.300\n",
         "             99  "},
        {"graded", false, true, false, "\n   2             99  \n", "\n   2             inconsistent responder\n",
         "             99  "},
        {"imputed", true, true, false, "\n   2             99  \n",
         "\n   2        (    99      99)          99          99\n", "            99  "},
        {"components", false, false, true, "\n   2             99  \n", nullptr, "             99  "},
    };
    ScratchFolder folder("kalder_score_missing");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // Each form gets a fresh copy of the estimates, so the cases stay independent.
        ScoreEstimates estimates = e;
        ScoreSectionOptions options;
        options.detailed = true;
        options.imputed = c.imputed;
        options.withReliability = c.withReliability;
        const std::string path = (folder.path / (std::string(c.form) + ".dat")).string();
        ScoreFile file;
        file.Open(path);
        const std::string text = CaptureReport([&](ReportStream* report) {
            if (c.components)
                WriteComponentScores(estimates, options, &file, report);
            else
                WriteOrionScores(estimates, options, &file, report);
        });
        EXPECT_TRUE(Contains(text, c.tableRow)) << text;
        if (c.accuracyRow) {
            EXPECT_TRUE(Contains(text, c.accuracyRow)) << text;
        }
        EXPECT_EQ(Lines(ReadFile(path)).at(1), c.fileLine);
        // Neither the report nor the file may print a non-finite value as text.
        EXPECT_FALSE(PrintsNonFiniteValue(text + ReadFile(path)));
    }
}

TEST(ComponentScores, ListTheScoresWithTheGeneralComponentLast)
{
    MatrixScope scope;
    ScoreEstimates e;
    // Only two entries are nonzero, so every other cell prints as 0.000.
    Matriz* scores = Matriz::Zeros(2, 2);
    scores->m_elements[0][0] = 0.5;
    scores->m_elements[1][1] = -1.25;
    e.scores = scores;
    e.caseNumbers = {1, 3};
    ScoreSectionOptions options;
    // With bifactor set the last column is headed GC. Without the detailed option and with no
    // file, the output is just the table and the separator.
    options.bifactor = true;
    EXPECT_EQ(CaptureReport([&](ReportStream* report) { WriteComponentScores(e, options, nullptr, report); }),
              "PARTICIPANTS' SCORE ESTIMATES ON COMPONENTS \n\nIndividual    Component \n"
              "              1        GC    \n"
              "   1          0.500    0.000  \n"
              "   3          0.000   -1.250  \n\n" +
                  std::string(80, '-') + "\n\n");
}

}  // namespace
}  // namespace kalder_testing
