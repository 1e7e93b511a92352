// Runs of `raymeter bench` kept in the history, and what `history`, `compare` and `report` make
// of them: the page in a real browser, the card, the table, and many machines at once.
#include "tests/cli/raymeter_process.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using raymeter::testing::Outcome;
using raymeter::testing::RaymeterProcess;
using raymeter::testing::slurp;

// On a parse error, the failure is recorded and the null document is still returned, so callers
// get an empty object or array instead of a crash.
QJsonDocument parseJson(const std::string& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc;
}

// Three runs of 5 s, the last one interrupted, kept in a history of the suite's own.
class HistoryRun : public ::testing::Test {
  protected:
    // Runs once for the whole suite, so every test shares one history. mkdtemp fills in the XXXXXX
    // part, and then two 5 s runs and one interrupted run are kept, the interrupted one being the
    // newest.
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "raymeter-history-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // The path lives on the heap behind a static pointer, because the suite-level static
        // functions need it; it is freed in TearDownTestSuite.
        dir_ = new fs::path(pattern);
        for (int i = 0; i < 2; ++i) {
            const Outcome r = run({"bench", "--seconds", "5", "--quiet"});
            ASSERT_EQ(r.status, 0) << r.err;
            // Checks that a "score: " line exists. rfind gives the last "\nscore: ", and +1 steps
            // past the newline. If none is found, npos + 1 wraps to 0, so the start of the output
            // is compared instead and the assertion fails unless the output itself begins with a
            // score line.
            ASSERT_EQ(r.out.substr(r.out.rfind("\nscore: ") + 1, 7), "score: ") << r.out;
        }
        // Not quiet: the work-group line says the measurement is about to start.
        RaymeterProcess process({"bench", "--seconds", "60"}, env(), *dir_);
        // Waits up to 120 s for the work-group line, which comes just before the measurement
        // starts.
        ASSERT_TRUE(process.waitForOutput("work-group:", 120.0));
        // Lets the run measure for about six seconds before the interrupt, so the record has
        // something to report.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        process.signal(SIGINT);
        const Outcome r = process.wait(120.0);
        // 130 is 128 plus SIGINT's number, 2.
        ASSERT_EQ(r.status, 130) << r.err;
        // The score line says the run was ended early, and after how long.
        const std::string last = r.out.substr(r.out.rfind("\nscore: ") + 1);
        // If no score line was printed, `last` is the whole output and this check is skipped.
        if (last.rfind("score: ", 0) == 0) {
            EXPECT_NE(last.find(" (interrupted after "), std::string::npos) << r.out;
        }
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
    }
    // Pointing XDG_DATA_HOME here makes each run keep its results under
    // dir_/data/raymeter/results, away from the user's own history.
    static std::map<std::string, std::string> env() {
        return {{"XDG_DATA_HOME", (*dir_ / "data").string()}};
    }
    static Outcome run(const std::vector<std::string>& args) {
        return raymeter::testing::runRaymeter(args, env(), *dir_);
    }
    static fs::path* dir_;
};

fs::path* HistoryRun::dir_ = nullptr;

TEST_F(HistoryRun, TheRunsAreListedComparedAndRemoved) {
    Outcome r = run({"history"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = raymeter::testing::lines(r.out);
    // Newest first, so lines[1] is the interrupted run and lines[2] is a whole 5 s run.
    ASSERT_EQ(lines.size(), 4u) << r.out; // the heading and three runs, newest first
    EXPECT_EQ(lines[0].rfind("ID  ", 0), 0u);
    EXPECT_NE(lines[1].find("interrupted"), std::string::npos) << r.out;
    EXPECT_EQ(lines[2].find("interrupted"), std::string::npos) << r.out;
    EXPECT_NE(lines[0].find("  LENGTH  "), std::string::npos) << r.out;
    EXPECT_NE(lines[0].find("  MACHINE  "), std::string::npos) << r.out;

    // --last 2 gives the two newest: the interrupted run, then the later of the two whole runs.
    r = run({"history", "--json", "--last", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject listing = parseJson(r.out).object();
    EXPECT_EQ(listing["schema_version"].toInt(), 1);
    const QJsonArray runs = listing["runs"].toArray();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_TRUE(runs[0].toObject()["interrupted"].toBool());
    EXPECT_FALSE(runs[1].toObject()["interrupted"].toBool());
    EXPECT_GT(runs[1].toObject()["score_mrays_per_second"].toDouble(), 0.0);
    EXPECT_EQ(runs[1].toObject()["validation"].toString(), "passed");
    EXPECT_TRUE(fs::exists(runs[0].toObject()["path"].toString().toStdString()));
    // Each run's length and caveats travel with it: the interrupted one first says so.
    const QJsonObject interrupted = runs[0].toObject();
    const QJsonObject whole = runs[1].toObject();
    // The whole run asked for 5 s, and the interrupted one for 60 s but was stopped after about
    // six.
    EXPECT_GE(whole["elapsed_seconds"].toDouble(), 5.0);
    EXPECT_GT(interrupted["elapsed_seconds"].toDouble(), 0.0);
    EXPECT_LT(interrupted["elapsed_seconds"].toDouble(), 60.0);
    const QJsonArray caveats = interrupted["caveats"].toArray();
    ASSERT_FALSE(caveats.isEmpty()) << r.out;
    EXPECT_TRUE(caveats[0].toString().startsWith("interrupted after ")) << r.out;
    for (const QJsonValue& caveat : whole["caveats"].toArray()) {
        EXPECT_FALSE(caveat.toString().startsWith("interrupted")) << r.out;
    }
    // The "stability not assessed" caveat must appear exactly when the stability field says "not
    // assessed".
    EXPECT_EQ(whole["caveats"].toArray().contains("stability not assessed"),
              whole["stability"].toString() == "not assessed")
        << r.out;
    EXPECT_TRUE(whole["machine_load"].isString()) << r.out;

    r = run({"history", "--device", "no such device"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("no runs kept of that device"), std::string::npos) << r.out;

    // last~1 and last are the second newest and the newest; with three runs kept, last~7 names
    // nothing and gives status 2.
    r = run({"compare", "last~1", "last"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("verdict:"), std::string::npos) << r.out;
    r = run({"compare", "last~7", "last"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("last~7: no such file, nor a run of that name"), std::string::npos);

    // --no-history keeps nothing; `history remove` takes a run by its place or id.
    const QString oldest = parseJson(run({"history", "--json"}).out)
                               .object()["runs"]
                               .toArray()
                               .last()
                               .toObject()["id"]
                               .toString();
    // The file is copied before removal and moved back at the end, because the other tests in the
    // suite still expect all three runs, addressed as last~2 and the like.
    fs::copy_file(*dir_ / "data" / "raymeter" / "results" / (oldest.toStdString() + ".json"),
                  *dir_ / "copy.json");
    r = run({"history", "remove", oldest.toStdString()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "removed " + oldest.toStdString() + "\n");
    // One heading and the two runs left.
    EXPECT_EQ(raymeter::testing::lines(run({"history"}).out).size(), 3u);
    // Removing a run that is already gone fails with status 2.
    r = run({"history", "remove", oldest.toStdString()});
    EXPECT_EQ(r.status, 2);
    fs::rename(*dir_ / "copy.json",
               *dir_ / "data" / "raymeter" / "results" / (oldest.toStdString() + ".json"));
}

TEST_F(HistoryRun, TheReportShowsTheRunsInABrowserOnACardAndInATable) {
    const fs::path html = *dir_ / "report.html";
    const fs::path csv = *dir_ / "report.csv";
    const fs::path timeline = *dir_ / "timeline.csv";
    const fs::path png = *dir_ / "card.png";
    // The three files are written in one call, and the ranking summary goes to standard output.
    Outcome r = run({"report", "last~2", "last~1", "last", "--html", html.string(), "--csv",
                     csv.string(), "--png", png.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ranking by device"), std::string::npos) << r.out;
    // With --timeline, the CSV holds one row per progress update of the run instead of one row per
    // run.
    r = run({"report", "last", "--csv", timeline.string(), "--timeline"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The Markdown on standard output, the text on standard error; one file only goes there.
    r = run({"report", "last~2", "last~1", "last", "--markdown", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("# raymeter report\n")) << r.out;
    EXPECT_NE(r.out.find("\n## Machine 1: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n## Comparison with the baseline, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("| --- | --- |"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("ranking by device"), std::string::npos) << r.err;
    // Two outputs sent to "-" would mix on standard output, so the pair is rejected with status 2.
    r = run({"report", "last", "--markdown", "-", "--csv", "-"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("only one of --html, --csv, --png and --markdown"), std::string::npos)
        << r.err;

    // The card: a PNG of 1200 x 630 (its IHDR).
    const std::string card = slurp(png);
    ASSERT_GT(card.size(), 24u);
    EXPECT_EQ(card.substr(1, 3), "PNG");
    // Assembles four bytes, most significant first; for example 00 00 04 B0 gives 1200.
    const auto be32 = [&card](std::size_t at) {
        return (unsigned(std::uint8_t(card[at])) << 24) |
               (unsigned(std::uint8_t(card[at + 1])) << 16) |
               (unsigned(std::uint8_t(card[at + 2])) << 8) | unsigned(std::uint8_t(card[at + 3]));
    };
    EXPECT_EQ(be32(16), 1200u);
    EXPECT_EQ(be32(20), 630u);

    // The tables as a spreadsheet reads them: three runs; the timeline one row per update.
    QProcess python;
    // Reads the two CSVs the way a spreadsheet would. The report listed last~2, last~1 and last,
    // oldest first, so only the third row is interrupted.
    python.start("python3",
                 {"-c",
                  "import csv, sys\n"
                  "rows = list(csv.DictReader(open(sys.argv[1], newline='')))\n"
                  "updates = list(csv.DictReader(open(sys.argv[2], newline='')))\n"
                  "assert len(rows) == 3, rows\n"
                  "assert all(float(r['score_mrays_per_second']) > 0 for r in rows)\n"
                  "assert [r['interrupted'] for r in rows] == "
                  "['false', 'false', 'true'], rows\n"
                  "assert len(updates) > 1 and float(updates[-1]['seconds']) > 0\n"
                  "print('ok')\n",
                  QString::fromStdString(csv.string()), QString::fromStdString(timeline.string())});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    // The page in a real browser: the DOM holds the charts and the thumbnails, and nothing was
    // refused or failed to load.
    const QString chromium = QStandardPaths::findExecutable("chromium");
    // The browser checks run only when chromium is on the PATH; the file checks above have already
    // run either way.
    if (chromium.isEmpty()) {
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it): the "
                        "page was not checked in a browser";
    }
    const fs::path profile = *dir_ / "chromium-profile";
    // These flags are shared by both browser calls. The profile lives under dir_ so no user
    // profile is touched, and logging goes to standard error so the log can be searched below.
    const QStringList common{"--headless",
                             "--no-sandbox",
                             "--disable-gpu",
                             "--no-first-run",
                             "--disable-background-networking",
                             "--disable-component-update",
                             "--disable-sync",
                             "--enable-logging=stderr",
                             "--user-data-dir=" + QString::fromStdString(profile.string())};
    QProcess browser;
    // --dump-dom prints the page's DOM after its scripts have run, so the charts they draw are
    // included.
    browser.start(chromium, common + QStringList{"--dump-dom", QString::fromStdString(
                                                                   "file://" + html.string())});
    ASSERT_TRUE(browser.waitForFinished(120000));
    const std::string dom = browser.readAllStandardOutput().toStdString();
    const std::string log = browser.readAllStandardError().toStdString();
    std::size_t charts = 0;
    // Counts each "<svg" occurrence, searching on from one past the last hit.
    for (auto at = dom.find("<svg"); at != std::string::npos; at = dom.find("<svg", at + 1)) {
        ++charts;
    }
    // The scores and the timelines: the three runs of the device overlaid in one chart.
    EXPECT_EQ(charts, 2u) << dom.substr(0, 2000);
    EXPECT_NE(dom.find("class=\"thumbnail\""), std::string::npos);
    EXPECT_NE(dom.find("class=\"median\""), std::string::npos);
    // These strings come from Chromium's log: "Refused to" for content refused by the page's
    // policy, "Uncaught" for script errors, and "ERR_" for resources that failed to load.
    EXPECT_EQ(log.find("Refused to"), std::string::npos) << log;
    EXPECT_EQ(log.find("Uncaught"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERR_"), std::string::npos) << log;
    // A screenshot to look at: RAYMETER_REPORT_SHOT=FILE keeps it.
    if (const char* shot = std::getenv("RAYMETER_REPORT_SHOT")) {
        browser.start(chromium,
                      common + QStringList{"--window-size=1200,2400",
                                           QString("--screenshot=") + shot,
                                           QString::fromStdString("file://" + html.string())});
        EXPECT_TRUE(browser.waitForFinished(120000));
    }
}

// Twenty machines: the runs made here, dressed as other machines with other devices, ranked.
TEST_F(HistoryRun, ManyMachinesAreRankedByDevice) {
    const fs::path fleet = *dir_ / "fleet";
    fs::create_directories(fleet);
    // The template is the oldest kept run, which is a whole 5 s run and not the interrupted one.
    const QJsonObject real = parseJson(slurp(*dir_ / "data" / "raymeter" / "results" /
                                             (parseJson(run({"history", "--json"}).out)
                                                  .object()["runs"]
                                                  .toArray()
                                                  .last()
                                                  .toObject()["id"]
                                                  .toString()
                                                  .toStdString() +
                                              ".json")))
                                 .object();
    // Three devices at about 1x, 2x and 4x the real speed; the last machine's device, at half
    // the speed, has a hostile name, which the page must keep inert.
    const std::vector<std::pair<std::string, double>> devices = {
        {"Fleet GPU Small", 1.0}, {"Fleet GPU Large", 4.0}, {"Fleet GPU Medium", 2.0}};
    // Device m % 3 cycles Small, Large, Medium. The scale is the device's factor times 1 + 0.01 ×
    // (m % 4): for example m = 5 is Medium at 2.0 × 1.01 = 2.02. Machine 19 would fall on Large,
    // but it gets 0.5 × 1.03 and the hostile name instead.
    for (int m = 0; m < 20; ++m) {
        QJsonObject doc = real;
        const auto& [name, factor] = devices[std::size_t(m) % devices.size()];
        const double scale = (m == 19 ? 0.5 : factor) * (1.0 + 0.01 * (m % 4));
        QJsonObject system = doc["system"].toObject();
        system["processor"] = QString("machine-%1").arg(m);
        system["kernel"] = QString("6.1.0-%1-amd64").arg(m);
        doc["system"] = system;
        QJsonArray runs = doc["runs"].toArray();
        QJsonObject run0 = runs[0].toObject();
        QJsonObject device = run0["device"].toObject();
        device["name"] = m == 19 ? QString("<script>alert(1)</script></svg><a "
                                           "href=\"javascript:alert(1)\">x</a>")
                                 : QString::fromStdString(name);
        // Each machine's device id differs, yet the ranking gathers runs by name: Small counts 7
        // (m = 0, 3, …, 18), while Large and Medium count 6 each.
        device["id"] = QString("fleet|%1").arg(m);
        run0["device"] = device;
        QJsonArray timeline = run0["timeline"].toArray();
        // Every timeline entry and the score are scaled by the same figure, so the run stays
        // consistent with itself.
        for (auto&& entry : timeline) {
            QJsonObject e = entry.toObject();
            e["mrays_per_second"] = e["mrays_per_second"].toDouble() * scale;
            entry = e;
        }
        run0["timeline"] = timeline;
        run0["score_mrays_per_second"] = run0["score_mrays_per_second"].toDouble() * scale;
        runs[0] = run0;
        doc["runs"] = runs;
        QFile out(
            QString::fromStdString((fleet / ("machine-" + std::to_string(m) + ".json")).string()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(doc).toJson());
    }
    const fs::path html = *dir_ / "fleet.html";
    // Given a folder, the report reads each file in it as a result document.
    const Outcome r = run({"report", fleet.string(), "--html", html.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto at = [&r](const std::string& text) { return r.out.find(text); };
    // The order follows the factors: Large at 4x, Medium at 2x, Small at 1x, then the hostile
    // device at 0.5x in fourth place.
    ASSERT_NE(at("1.  Fleet GPU Large: "), std::string::npos) << r.out;
    ASSERT_NE(at("2.  Fleet GPU Medium: "), std::string::npos) << r.out;
    ASSERT_NE(at("3.  Fleet GPU Small: "), std::string::npos) << r.out;
    EXPECT_NE(at("4.  <script>"), std::string::npos) << r.out;
    EXPECT_NE(at("(7 runs)"), std::string::npos) << r.out; // Small: machines 0, 3, ..., 18
    EXPECT_NE(at("spread "), std::string::npos);
    const std::string page = slurp(html);
    // The hostile name may appear on the page only in escaped form; no "<script" may appear at
    // all.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;&lt;/svg&gt;"), std::string::npos);
}

} // namespace
