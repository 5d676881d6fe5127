// The report of a run replaces the old one whole or not at all: two windows
// computing into one report name once left one report spliced into the
// other, both saying "EFA Computed", and a run killed during Compute left the
// report cut without a word. The runs here are whole runs of the real
// program path (the main dialog's Compute), each in a process of its own, so
// that they can run at the same time, fail or be killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "matrix/parallel.h"
#include "platform/progress.h"
#include "platform/replace_file.h"
#include "tests/pipeline/run_testing.h"

using kalder_testing::ReadFile;

namespace {

namespace fs = std::filesystem;

// Calls `hook` once, at the first percentage a run reports (a resample loop
// of the data stages): by then the report is open and the banner written.
class HookedProgress : public ProgressService {
public:
    explicit HookedProgress(std::function<void()> hook) : m_hook(std::move(hook)) {}
    void Steps(uint64_t) override {}
    void Percent(ProgressStage, int, unsigned) override
    {
        if (!m_hook) return;
        const std::function<void()> hook = std::move(m_hook);
        m_hook = nullptr;
        hook();
    }
    void Detail(const std::string&) override {}

private:
    std::function<void()> m_hook;
};

// A pipe that one process waits on until another writes to it.
class Signal {
public:
    Signal()
    {
        if (::pipe(m_fds) != 0) m_fds[0] = m_fds[1] = -1;
    }
    ~Signal()
    {
        for (const int fd : m_fds)
            if (fd >= 0) ::close(fd);
    }
    void Give() const
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_fds[1], &byte, 1);
    }
    bool Take() const
    {
        char byte = 0;
        return ::read(m_fds[0], &byte, 1) == 1;
    }

private:
    int m_fds[2];
};

int WaitFor(pid_t child)
{
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ReportReplacementTest : public kalder_testing::HeadlessEfaTest {
protected:
    fs::path Report() const { return m_folder / "efa.txt"; }

    // Two different runs of the 80 x 5 items: one or two factors, on two
    // dates.
    void Configure(int run)
    {
        ReadItems(1, 30);
        m_dialog.m_numFactors = run + 1;
        m_services.m_clock.m_now = 1797066307 + run * 200000;
    }

    // Compute as the main window's button does it; the window's status after.
    std::string Compute()
    {
        m_dialog.OnBnClickedCompute();
        return m_dialog.m_statusLine1;
    }

    // The temporaries of the report in its folder, and their owners.
    std::vector<pid_t> Temporaries() const
    {
        std::vector<pid_t> owners;
        for (const auto& entry : fs::directory_iterator(m_folder))
            if (const pid_t owner = TemporaryOwner("efa.txt", entry.path().filename().string()))
                owners.push_back(owner);
        return owners;
    }

    // Runs body in a child process with the replicate loops on its own
    // thread (the pool's threads are not in the child) and `hook` at the
    // run's first percentage; the child's exit code is body's result.
    pid_t Child(const std::function<void()>& hook, const std::function<int()>& body)
    {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child != 0) return child;
        SetReplicateThreads(1);
        HookedProgress progress(hook);
        InstallThreadProgress(&progress);
        ::_exit(body());
    }
};

// Two runs of one report name at the same time, both held at a point where
// each has written part of its report, then let go together: the name holds
// one whole report, either run's, and no temporary is left.
TEST_F(ReportReplacementTest, TwoRunsOnOneReportNameLeaveOneWholeReport)
{
    // Each run alone, from the same state of the program as below (the
    // resample loops' streams depend on the loops run before).
    const auto computed = [&](int run) {
        Configure(run);
        return Compute() == "EFA Computed" ? 0 : 1;
    };
    std::string alone[2];
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(WaitFor(Child(nullptr, [&] { return computed(run); })), 0);
        alone[run] = ReadFile(Report());
    }
    ASSERT_NE(alone[0], alone[1]);
    // They differ in the first block a report writes (the date).
    ASSERT_NE(alone[0].substr(0, 4096), alone[1].substr(0, 4096));

    Signal ready, go;
    pid_t children[2];
    for (int run = 0; run < 2; ++run) {
        children[run] = Child(
            [&] {
                ready.Give();
                go.Take();
            },
            [&, run] { return computed(run); });
        ASSERT_GT(children[run], 0);
    }
    // Both runs have their reports open, each in a temporary (named only
    // where the file system cannot make one without a name), before either
    // goes on; the name still holds the report before them.
    EXPECT_TRUE(ready.Take());
    EXPECT_TRUE(ready.Take());
    EXPECT_LE(Temporaries().size(), 2u);
    EXPECT_EQ(ReadFile(Report()), alone[1]);
    go.Give();
    go.Give();
    for (const pid_t child : children) EXPECT_EQ(WaitFor(child), 0);

    const std::string report = ReadFile(Report());
    EXPECT_TRUE(report == alone[0] || report == alone[1]) << report.size() << " bytes:\n" << report;
    EXPECT_TRUE(Temporaries().empty());
}

// A run that fails half-way, by a report that cannot be written in full or a
// program killed during Compute, leaves the old report as it was; a failed
// run removes its temporary; a killed one's goes with it where it had no
// name, else the next run that writes the report removes it. A stage that throws ends the run at its edge: the report
// is replaced whole by one that ends with the cause.
TEST_F(ReportReplacementTest, ARunThatFailsHalfWayLeavesTheOldReportWhole)
{
    Configure(0);
    ASSERT_EQ(Compute(), "EFA Computed");
    std::string old = ReadFile(Report());
    const auto mode = fs::status(Report()).permissions();

    struct Failure {
        const char* name;
        std::function<void()> hook;  // at the run's first percentage, in the child
        // In the child before the run.
        std::function<void()> prepare;
        bool killed;
        // The report that replaces the old one ends with this warning; none
        // replaces it when empty.
        const char* warning = "";
    };
    const Failure failures[] = {
        {"a stage throws", [] { throw std::runtime_error("a stage failed"); }, nullptr, false,
         "WARNING: The analysis was stopped by an unexpected failure: a stage failed"},
        // The report reaches the file-size limit: "File too large".
        {"the report cannot be written in full", nullptr,
         [] {
             const rlimit limit{4096, 4096};
             ::signal(SIGXFSZ, SIG_IGN);
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         false},
        {"the program is killed", [] { ::pause(); }, nullptr, true},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        Signal ready;
        const pid_t child = Child(
            [&] {
                ready.Give();
                if (f.hook) f.hook();
            },
            [&] {
                if (f.prepare) f.prepare();
                Configure(1);
                std::string status;
                try {
                    status = Compute();
                } catch (const std::exception&) {
                    return 0;  // the exception left the run
                }
                // A run that ended by itself says why and claims nothing.
                const auto& shown = m_services.m_messages.m_shown;
                const char* cause = *f.warning ? "a stage failed" : "File too large";
                const bool told = !shown.empty() && shown.back().text.find(cause) != std::string::npos;
                return status != "EFA Computed" && (told || f.killed) ? 0 : 1;
            });
        ASSERT_GT(child, 0);
        EXPECT_TRUE(ready.Take());
        if (f.killed) {
            const std::vector<pid_t> writing = Temporaries();
            EXPECT_TRUE(writing.empty() || writing == std::vector<pid_t>{child});
            ::kill(child, SIGKILL);
            EXPECT_EQ(WaitFor(child), 128 + SIGKILL);
            EXPECT_EQ(Temporaries(), writing);
        } else {
            EXPECT_EQ(WaitFor(child), 0);
            EXPECT_TRUE(Temporaries().empty());
        }
        const std::string report = ReadFile(Report());
        if (*f.warning) {
            EXPECT_NE(report.find(f.warning), std::string::npos) << report;
            EXPECT_NE(report.find("KALDER completed\nComputing time:"), std::string::npos) << report;
            old = report;
            continue;
        }
        EXPECT_EQ(report, old);
    }

    // The next run removes what the killed one left and writes its report,
    // which keeps the old one's permissions.
    Configure(1);
    EXPECT_EQ(Compute(), "EFA Computed");
    EXPECT_NE(ReadFile(Report()), old);
    EXPECT_TRUE(Temporaries().empty());
    EXPECT_EQ(fs::status(Report()).permissions(), mode);
}

}  // namespace
