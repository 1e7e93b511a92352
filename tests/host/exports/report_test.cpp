// What reports make of result files: the details they read, the ranking of many machines, the
// HTML page and the CSV table, with strings from someone else's file kept inert.
#include "host/exports/markdown_report.hpp"
#include "host/exports/report_comparison.hpp"
#include "host/exports/report_csv.hpp"
#include "host/exports/report_machines.hpp"
#include "host/exports/report_page.hpp"
#include "host/exports/result_card.hpp"
#include "host/exports/svg_chart.hpp"
#include "host/render/thumbnail.hpp"
#include "host/results/fleet_ranking.hpp"
#include "host/results/result_file.hpp"
#include "host/stats/run_comparison.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace raymeter {
namespace {

using Json = nlohmann::ordered_json;

// Checks what the report exports make of result files. ResultFile::parse turns a JSON document
// into a ResultRecord, and the HTML page, Markdown, CSV, card and chart writers take those
// records, mostly with ReportComparison::rows and FleetRanking::rank computed from the same
// vector. The helpers below build documents as JSON in memory and read them back through the
// parser, so each test controls exactly what a file holds. Names, labels, processor strings and
// driver versions carry markup, Markdown syntax and spreadsheet formulas, and the tests assert
// that every export shows them as plain text. kHostile combines a script element, an early SVG
// close, a link and a quoted event attribute, so output that wrote it unescaped would be caught by
// a plain substring search.
const std::string kHostile =
    "<script>alert(1)</script></svg><a href=\"javascript:alert(2)\">x</a>' onload='alert(3)";

// Builds one run's JSON with a fixed shape: 32 timeline points, of which 30 are scored, one is a
// stalled tail and one is unscored warm-up. Its score is `level` and its validation verdict
// follows `valid`. The driver version is a spreadsheet formula, so the CSV tests can check that it
// is neutralised.
Json run(const std::string& name, double level, bool valid = true) {
    Json timeline = Json::array();
    // The first point at 0.5 s is half the level and unscored, so it must not reach scoredValues
    // or the median.
    timeline.push_back(
        {{"seconds", 0.5}, {"mrays_per_second", level / 2}, {"scored", false}, {"stalled", false}});
    // The scored points sit at 1..30 s. (i*7)%5 cycles 0,2,4,1,3, so the factors cycle 0.98, 1.00,
    // 1.02, 0.99, 1.01. The median is therefore exactly `level`, and every value stays within 2%
    // of it.
    for (int i = 0; i < 30; ++i) {
        timeline.push_back({{"seconds", 1.0 + i},
                            {"mrays_per_second", level * (1.0 + 0.01 * ((i * 7) % 5 - 2))},
                            {"scored", true},
                            {"stalled", false}});
    }
    // A final stalled point at 31 s gives stalledUpdates a count of 1 and ends the timeline, which
    // makes 32 points in all.
    timeline.push_back(
        {{"seconds", 31.0}, {"mrays_per_second", 0.1}, {"scored", false}, {"stalled", true}});
    return Json{{"device",
                 {{"id", name + "|id"},
                  {"name", name},
                  {"type", "CPU"},
                  {"platform", "Portable Computing Language"},
                  {"driver_version", "=HYPERLINK(\"http://x\")"}}},
                {"kernel_sha256", "abc"},
                {"kernel_options", "-D PACKET_WIDTH=8"},
                {"interrupted", false},
                {"elapsed_seconds", 31.0},
                {"too_short", false},
                {"warmup", {{"seconds", 0.75}}},
                {"score_mrays_per_second", level},
                {"score_valid", valid},
                {"validation", {{"verdict", valid ? "pass" : "fail"}}},
                {"stability", {{"percent", 98.5}, {"verdict", "stable"}}},
                {"timeline", timeline}};
}

// Wraps runs in a whole result file using the schema version the reader expects. By default the
// processor name is a formula, so machine headings and CSV cells can be checked for escaping. The
// timestamp is a parameter because machine tables and bar labels show each run's date.
std::string document(const std::vector<Json>& runs, const std::string& processor = "@SUM(A1:A9)",
                     const std::string& timestamp = "2026-12-17T10:00:00Z") {
    // The file-level kernel hash matches each run's, which lets a page name the kernel once when
    // every run shares it.
    return Json{{"schema_version", ResultFile::kSchemaVersion},
                {"raymeter_version", "0.1.0"},
                {"kernel_sha256", "abc"},
                {"timestamp", timestamp},
                {"system",
                 {{"operating_system", "Debian GNU/Linux 12"},
                  {"kernel", "6.1"},
                  {"machine", "x86_64"},
                  {"processor", processor}}},
                {"settings", {{"kernel_build_options", "-D PACKET_WIDTH=8"}}},
                {"interrupted", false},
                {"runs", runs}}
        .dump();
}

// Parses a generated document as if read from `label`.json and then sets the label explicitly, so
// tests can match records by label. Only the path comes from the file name.
ResultRecord details(const std::vector<Json>& runs, const std::string& label,
                     const std::string& processor = "@SUM(A1:A9)",
                     const std::string& timestamp = "2026-12-17T10:00:00Z") {
    ResultRecord record = ResultFile::parse(document(runs, processor, timestamp), label + ".json");
    record.label = label;
    return record;
}

// A plain run reads back its device, its 30 scored values and its stalled count. Because those
// values lie within 98% to 102% of 100, the median's interval must contain 100 and stay above 97.
TEST(ResultRecord, ReadsWhatTheReportShowsAndTheIntervalOfTheMedian) {
    const ResultRecord d = details({run("GPU A", 100.0)}, "a");
    ASSERT_EQ(d.runs.size(), 1u);
    const auto& r = d.runs[0];
    EXPECT_EQ(r.deviceName, "GPU A");
    EXPECT_EQ(r.scoredValues.size(), 30u);
    EXPECT_EQ(r.stalledUpdates, 1u);
    EXPECT_EQ(r.validation, "pass");
    ASSERT_TRUE(r.intervalLow && r.intervalHigh);
    EXPECT_LE(*r.intervalLow, 100.0);
    EXPECT_GE(*r.intervalHigh, 100.0);
    EXPECT_GT(*r.intervalLow, 97.0);
    // No thumbnail was written, so none is read.
    EXPECT_TRUE(r.thumbnailBase64.empty());
    EXPECT_EQ(d.path, "a.json");

    // Fields beyond what compare needs are optional: a minimal file still reads.
    const ResultRecord bare = ResultFile::parse(
        R"({"schema_version":1,"raymeter_version":"x","kernel_sha256":"y","runs":[{"device":
           {"id":"i","name":"n","driver_version":"d"},"interrupted":true,"timeline":[]}]})",
        "bare.json");
    // The minimal file has no score or timeline values, so score and interval stay empty instead
    // of defaulting to zero.
    EXPECT_FALSE(bare.runs.at(0).score);
    EXPECT_FALSE(bare.runs.at(0).intervalLow);
    // One value gives no interval for the median.
    EXPECT_FALSE(RunComparison::medianInterval({1.0}));
}

// Encodes a solid image of the given size as PNG and then as base64, matching how a result file
// stores a run's thumbnail.
std::string pngBase64(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

// A run's thumbnail is shown only when it is a PNG of the thumbnail's own size; the size is
// read from the PNG's header, so a small file cannot make a reader decode a huge picture.
TEST(ResultRecord, OnlyAPngOfTheThumbnailsSizeIsShown) {
    // The PNG format puts width and height as big-endian 32-bit values at byte offsets 16 and 20,
    // inside the IHDR chunk after the 8-byte signature. The replace calls overwrite both fields
    // and leave the pixel data unchanged.
    const std::string good = pngBase64(Thumbnail::kWidth, Thumbnail::kHeight);
    // A header declaring 5400 x 5400 in front of the good image's data: refused unread.
    QByteArray huge = QByteArray::fromBase64(QByteArray::fromStdString(good));
    const char side[] = {0, 0, 0x15, 0x18}; // 5400
    huge.replace(16, 4, side, 4).replace(20, 4, side, 4);
    // Each case pairs the stored base64 with whether thumbnailPng should return it. Valid PNGs of
    // the wrong dimensions are refused as well as data that is not a PNG, not base64 or truncated.
    const struct {
        std::string base64;
        bool shown;
    } cases[] = {
        {good, true},
        {pngBase64(Thumbnail::kWidth, 180), true}, // the size earlier versions rendered
        {pngBase64(Thumbnail::kWidth + 1, Thumbnail::kHeight), false},
        {pngBase64(Thumbnail::kHeight, Thumbnail::kWidth), false},
        {huge.toBase64().toStdString(), false},
        {"PHN2Zz48c2NyaXB0Pjwvc2NyaXB0Pjwvc3ZnPg==", false}, // an SVG
        {"not base64 at all!", false},
        {good.substr(0, 40), false}, // cut short
    };
    // Each case is read twice: fully, to check the thumbnail decision, and as a listing, which
    // must drop the picture and the interval but keep the same score.
    for (const auto& c : cases) {
        Json withThumbnail = run("GPU A", 1.0);
        withThumbnail["thumbnail"] = {{"png_base64", c.base64}};
        const ResultRecord record = details({withThumbnail}, "a");
        const std::string png = ResultFile::thumbnailPng(record.runs[0]);
        EXPECT_EQ(!png.empty(), c.shown) << c.base64.substr(0, 60);
        // A listing never holds the picture.
        const ResultRecord listed =
            ResultFile::parse(document({withThumbnail}), "a.json", ResultFile::Reading::kListing);
        EXPECT_TRUE(listed.runs[0].thumbnailBase64.empty());
        EXPECT_FALSE(listed.runs[0].intervalLow);
        EXPECT_EQ(listed.runs[0].score, record.runs[0].score);
    }
}

// Five files hold three device names. The three Fast runs at 90, 100 and 110 give a median of 100
// and a spread of (110-90)/100 = 20%. Broken's only score is marked invalid, so it has no median,
// counts one unscored run and ranks last, below Slow at 10.
TEST(FleetRanking, RanksDevicesByTheirMedianWithTheSpread) {
    std::vector<ResultRecord> files;
    files.push_back(details({run("Slow", 10.0)}, "m1"));
    files.push_back(details({run("Fast", 100.0)}, "m2"));
    files.push_back(details({run("Fast", 90.0)}, "m3"));
    files.push_back(details({run("Fast", 110.0)}, "m4"));
    files.push_back(details({run("Broken", 500.0, false)}, "m5"));
    const auto groups = FleetRanking::rank(files);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].deviceName, "Fast");
    EXPECT_EQ(groups[0].runs, 3u);
    EXPECT_DOUBLE_EQ(*groups[0].median, 100.0);
    EXPECT_DOUBLE_EQ(groups[0].spreadPercent, 20.0);
    EXPECT_EQ(groups[1].deviceName, "Slow");
    EXPECT_EQ(groups[2].deviceName, "Broken"); // an invalid score is not ranked
    EXPECT_FALSE(groups[2].median);
    EXPECT_EQ(groups[2].unscored, 1u);
}

// kHostile is used both as a file label and as a device name, in a file by itself and beside a
// normal device. Every dangerous form must be absent, and the first part must appear
// entity-escaped.
TEST(ReportPage, TextFromAFileStaysTextAndThePageLoadsNothing) {
    std::vector<ResultRecord> files;
    files.push_back(details({run(kHostile, 50.0)}, kHostile));
    files.push_back(details({run("GPU B", 60.0), run(kHostile, 55.0)}, "b"));
    const std::string html =
        ReportPage::html({files, ReportComparison::rows(files), FleetRanking::rank(files)});

    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<a "), std::string::npos);
    EXPECT_EQ(html.find("href=\""), std::string::npos);
    EXPECT_EQ(html.find("onload='"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;&lt;/svg&gt;"), std::string::npos);
    // Every <svg> is closed by its own </svg>: none closed early by a name.
    const auto count = [&html](const std::string& what) {
        std::size_t n = 0;
        for (auto at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("<svg"), count("</svg>"));
    // Two distinct devices give two timeline charts and one score chart. The counts still match
    // only if a name containing an SVG close tag never ends a chart early.
    EXPECT_EQ(count("<svg"), 3u); // a timeline per device (its runs overlaid) and the scores
    // Nothing is fetched: the only URL is the SVG namespace, and the policy forbids the rest.
    EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none'"),
              std::string::npos);
    // Any src or href attribute whose value is not a data: URI would load something from outside
    // the page.
    const std::regex url("(src|href)\\s*=\\s*\"(?!data:)");
    EXPECT_FALSE(std::regex_search(html, url));
    EXPECT_NE(html.find(ReportPage::thumbnailNote()), std::string::npos);
}

// Many runs of one device make one picture: the page embeds a device's thumbnail once, and the
// reading keeps no other, so a report's page and memory grow with its devices, not its runs.
TEST(ReportPage, ADevicesThumbnailIsEmbeddedOnce) {
    // Builds a 10 Mrays/s run for the named device carrying the given base64 as its thumbnail.
    const auto withThumbnail = [](const std::string& name, const std::string& base64) {
        Json r = run(name, 10.0);
        r["thumbnail"] = {{"png_base64", base64}};
        return r;
    };
    const std::string good = pngBase64(Thumbnail::kWidth, Thumbnail::kHeight);
    const std::string wrongSize = pngBase64(8, 8);
    std::vector<ResultRecord> files;
    std::set<std::string> devicesWithOne;
    // The first run of GPU B has no usable thumbnail: its second run's is the one shown.
    for (const Json& r : {withThumbnail("GPU A", good), withThumbnail("GPU B", wrongSize),
                          withThumbnail("GPU A", good), withThumbnail("GPU B", good),
                          withThumbnail("GPU B", good)}) {
        // Each record is labelled r0..r4 from its position. It is filtered as soon as it is added,
        // so devicesWithOne records which devices already have a kept thumbnail, in file order.
        files.push_back(details({r}, std::string("r").append(std::to_string(files.size()))));
        // Keeps the thumbnail only if it is usable and its device has none yet. GPU B's 8x8 image
        // is cleared without marking the device, so its next good one is kept.
        ReportPage::keepOneThumbnailPerDevice(files.back(), devicesWithOne);
    }
    // The expected results in order: GPU A's first kept, GPU B's wrong size dropped, GPU A's
    // repeat dropped, GPU B's first good kept, its repeat dropped.
    const std::vector<bool> kept{true, false, false, true, false};
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(!files[i].runs[0].thumbnailBase64.empty(), kept[i]) << i;
    }
    const std::string html = ReportPage::html({files, {}, FleetRanking::rank(files)});
    std::size_t images = 0;
    for (auto at = html.find("data:image/png"); at != std::string::npos;
         at = html.find("data:image/png", at + 1)) {
        ++images;
    }
    // Two devices, two embedded PNGs. Runs without a kept picture get one of the two notes checked
    // below.
    EXPECT_EQ(images, 2u);
    EXPECT_NE(html.find("thumbnail shown with this device's first run"), std::string::npos);
    EXPECT_NE(html.find("no thumbnail in this result file"), std::string::npos);
}

// A run cut short: `updates` scored updates, the run interrupted after them when asked.
Json shortRun(const std::string& name, double level, int updates, bool interrupted) {
    Json r = run(name, level);
    Json timeline = Json::array();
    for (int i = 0; i < updates; ++i) {
        timeline.push_back({{"seconds", 1.0 + i},
                            {"mrays_per_second", level},
                            {"scored", true},
                            {"stalled", false}});
    }
    r["timeline"] = timeline;
    r["interrupted"] = interrupted;
    // The elapsed time equals the update count, so 3 updates report as 3.0 s.
    r["elapsed_seconds"] = double(updates);
    r["too_short"] = updates < 5;
    r["stability"] = {{"percent", nullptr}, {"verdict", "not assessed"}};
    return r;
}

// The sections of a page between two headings.
std::string section(const std::string& html, const std::string& heading) {
    const auto start = html.find("<h2>" + heading);
    const auto end = html.find("<h2>", start + 1);
    return start == std::string::npos ? std::string() : html.substr(start, end - start);
}

// Like the lambda in the page test, this counts overlapping matches, since the search resumes one
// character after each hit.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Each machine is described once, with its runs listed under it, and each run says how long it
// was and what to keep in mind about its figure.
TEST(ReportPage, EachMachineOnceWithItsRunsLengthsAndCaveats) {
    // The first two files share a processor name and so form one machine with two runs. The third
    // file has another processor name and forms a second machine. This gives two fact tables and
    // two copies of the operating system line.
    std::vector<ResultRecord> files;
    files.push_back(details({run("CPU A", 50.0)}, "first", "Epyc", "2026-12-17T10:00:00Z"));
    files.push_back(
        details({shortRun("CPU A", 52.0, 3, true)}, "second", "Epyc", "2026-12-18T09:30:12Z"));
    // This run's validation fails, so its caveat must read as invalid.
    files.push_back(details({run("GPU B", 500.0, false)}, "third", "Xeon"));
    const std::string html =
        ReportPage::html({files, ReportComparison::rows(files), FleetRanking::rank(files)});
    const std::string machines = section(html, "Machines");
    EXPECT_EQ(occurrences(machines, "<table class=\"facts\">"), 2u);
    EXPECT_EQ(occurrences(html, "Debian GNU/Linux 12"), 2u); // once per machine, not per run
    EXPECT_NE(machines.find("Machine 1: Epyc"), std::string::npos);
    EXPECT_NE(machines.find("Machine 2: Xeon"), std::string::npos);
    // All three files share the kernel hash "abc", so it appears once on the whole page.
    EXPECT_EQ(occurrences(html, "abc</code>"), 1u); // the one kernel named once
    // Lengths and caveats of every run, in the machine's table.
    EXPECT_NE(machines.find("31.0 s"), std::string::npos);
    // The caveats are joined with semicolons in a fixed order: interruption with its length, then
    // too short, then stability.
    EXPECT_NE(machines.find("interrupted after 3.0 s; too short; stability "
                            "not assessed"),
              std::string::npos);
    EXPECT_NE(machines.find("invalid: the device failed validation"), std::string::npos);
    // Timestamps are shown in UTC to the minute, without seconds.
    EXPECT_NE(machines.find("2026-12-18 09:30 UTC"), std::string::npos);
    // Bars are labelled by the device and the run's date; the run's name is the bar's tooltip.
    const std::string scores = section(html, "Scores");
    EXPECT_NE(scores.find(">2026-12-18 09:30 UTC</text>"), std::string::npos);
    EXPECT_NE(scores.find("<title>second</title>"), std::string::npos);
}

TEST(ReportPage, ComparisonsAreATableWithTheChangeAndItsInterval) {
    std::vector<ResultRecord> files;
    // The first file is the baseline. The CPU A run at 55 against 50 is +10%. The interrupted GPU
    // B run compares with the baseline's GPU B but gets verdict "none" with the plain figures
    // noted. The last file shares no device with the baseline, so it yields no row.
    files.push_back(details({run("CPU A", 50.0), run("GPU B", 400.0)}, "base"));
    files.push_back(details({run("CPU A", 55.0)}, "faster"));
    Json interrupted = run("GPU B", 400.0);
    interrupted["interrupted"] = true;
    files.push_back(details({interrupted}, "cut"));
    files.push_back(details({run("Other", 1.0)}, "elsewhere")); // no device in common
    const std::vector<ReportComparison::Row> rows = ReportComparison::rows(files);
    ASSERT_EQ(rows.size(), 2u);
    // The change is exact because both runs have flat-cycled values with medians 50 and 55. Its
    // interval must contain the change.
    EXPECT_NEAR(rows[0].result.changePercent, 10.0, 1e-9);
    EXPECT_LE(rows[0].result.lowPercent, 10.0 + 1e-9);
    EXPECT_GE(rows[0].result.highPercent, 10.0 - 1e-9);
    EXPECT_EQ(ReportComparison::verdictText(rows[0]), "faster");
    EXPECT_EQ(ReportComparison::verdictText(rows[1]),
              "none (the current run was interrupted; the figures alone: no difference beyond "
              "noise)");

    const std::string html = ReportPage::html({files, rows, FleetRanking::rank(files)});
    // Comparisons must be a table, not preformatted text.
    EXPECT_EQ(html.find("<pre"), std::string::npos);
    const std::string table = section(html, "Comparison");
    EXPECT_NE(table.find("<table class=\"compare cards\">"), std::string::npos);
    // The row is located by its first cell, which starts with the file label "faster" followed by
    // a line break. It is cut at its closing tr, so the cells checked next belong to this row
    // only.
    const auto rowStart = table.find(">faster<br>");
    ASSERT_NE(rowStart, std::string::npos);
    const std::string row = table.substr(rowStart, table.find("</tr>", rowStart) - rowStart);
    for (const std::string& cell :
         {std::string(">+10.0%</td>"), ReportComparison::intervalText(rows[0]).append("</td>"),
          std::string(">faster</td>")}) {
        EXPECT_NE(row.find(cell), std::string::npos) << cell;
    }
    // A file with no common device must not appear in the comparison section at all.
    EXPECT_EQ(table.find("elsewhere"), std::string::npos);
}

// Every timeline of a page is on one time axis, and a device's runs share one chart.
TEST(ReportPage, TimelinesShareOneTimeAxisAndOverlayADevicesRuns) {
    std::vector<ResultRecord> files;
    // The runs last 31 s, 8 s and 12 s. The axis end is taken from the longest run across the
    // page, not per chart.
    files.push_back(details({run("CPU A", 50.0)}, "long"));                 // 31 s
    files.push_back(details({shortRun("GPU B", 80.0, 8, false)}, "short")); // 8 s
    files.push_back(details({shortRun("CPU A", 40.0, 12, false)}, "again"));
    const std::string timelines =
        section(ReportPage::html({files, ReportComparison::rows(files), FleetRanking::rank(files)}),
                "Timelines");
    EXPECT_EQ(occurrences(timelines, "<svg"), 2u); // one per device
    // Both end their time axis at 40 s, the tick after the longest run.
    EXPECT_EQ(occurrences(timelines, "text-anchor=\"middle\">40</text>"), 2u);
    // The text before GPU B's heading holds only CPU A's chart. Its two runs, "long" and "again",
    // must each draw a rate line and a legend entry.
    const auto cpu = timelines.substr(0, timelines.find("GPU B</h3>"));
    EXPECT_EQ(occurrences(cpu, "class=\"rate\""), 2u);
    EXPECT_EQ(occurrences(cpu, "class=\"legend\""), 2u);
}

// One device of a shared run as the file has it.
Json sharedDevice(const std::string& name, double share, Json alone) {
    return Json{{"device", {{"id", name + "|id"}, {"name", name}, {"driver_version", "1"}}},
                {"work_group", "8x8"},
                {"kernel_options", ""},
                {"share_percent", share},
                {"samples", 1000},
                {"busy_seconds", 10.0},
                {"mrays_per_second_shared", share},
                {"mrays_per_second_alone", std::move(alone)}};
}

TEST(ReportPage, ASharedRunShowsItsDevicesAndShares) {
    // A run named for two devices, with CPU A at 37.5% and a hostile-named device at 62.5%. The
    // second device has no solo figure.
    Json shared = run("CPU A + GPU B", 90.0);
    shared["devices"] =
        Json::array({sharedDevice("CPU A", 37.5, 40.0), sharedDevice(kHostile, 62.5, nullptr)});
    const std::vector<ResultRecord> files{details({shared}, "together")};
    const std::string html = ReportPage::html({files, {}, FleetRanking::rank(files)});
    const std::string runs = section(html, "Runs");
    EXPECT_NE(runs.find("<table class=\"shared\">"), std::string::npos);
    // Devices are numbered from 0 in file order, with the share as a numeric cell.
    EXPECT_NE(runs.find("<td>0</td><td>CPU A</td><td class=\"num\">37.5%</td>"), std::string::npos);
    EXPECT_NE(runs.find("62.5%"), std::string::npos);
    // The hostile device name must stay escaped inside the shared table too.
    EXPECT_EQ(runs.find("<script"), std::string::npos);
}

// A shared run's energy, summed over its devices' sensors, shows as a single run's does; when a
// device had no sensor, the short form keeps the reason's first words and the page names it.
TEST(Exports, ASharedRunsEnergyAsASingleRuns) {
    // Card text is laid out with Qt fonts, which need a QGuiApplication. The static locals build
    // it the first time this test runs and keep it alive after.
    static int argc = 1;
    static char name[] = "raymeter_exports_tests";
    static char* argv[] = {name, nullptr};
    static const QGuiApplication app(argc, argv);
    const std::string domain = "package (RAPL through powercap: intel-rapl:0 package-0) for CPU A "
                               "and GPU board (hwmon amdgpu: energy1_input) for GPU B";
    const std::string why = "no sensor for GPU B: no hwmon energy or power reading for this GPU";
    // Builds a shared run whose energy is either fully measured, with 3000 J over 30 s = 100 W, or
    // has every figure null and a reason naming the device without a sensor.
    const auto shared = [&](bool measured) {
        Json r = run("CPU A + GPU B", 90.0);
        r["devices"] =
            Json::array({sharedDevice("CPU A", 40.0, 50.0), sharedDevice("GPU B", 60.0, 50.0)});
        r["energy"] = {{"domain", measured ? domain : ""},
                       {"resolution", measured ? "counter in steps of 1 uJ" : ""},
                       {"unavailable", measured ? Json(nullptr) : Json(why)},
                       {"joules", measured ? Json(3000.0) : Json(nullptr)},
                       {"seconds", measured ? Json(30.0) : Json(nullptr)},
                       {"mean_watts", measured ? Json(100.0) : Json(nullptr)},
                       {"mrays_per_joule", measured ? Json(0.9) : Json(nullptr)}};
        return details({r}, measured ? "measured" : "unmeasured");
    };
    const std::vector<ResultRecord> files{shared(true), shared(false)};
    const std::string html = ReportPage::html({files, {}, FleetRanking::rank(files)});
    const std::string machines = section(html, "Machines");
    // The machine table uses the short form: joules, mean watts and Mrays per joule. For the
    // unmeasured run it keeps only the reason's first words in parentheses.
    EXPECT_NE(machines.find("3000.0 J, 100.0 W, 0.9000 Mrays/J"), std::string::npos);
    EXPECT_NE(machines.find(">not measured (no sensor)<"), std::string::npos) << machines;
    const std::string details = section(html, "Runs");
    // The run details give the long form, with duration, the summed sensor domain string and its
    // resolution.
    EXPECT_NE(details.find("3000.0 J over 30.0 s, 100.0 W mean, 0.9000 Mrays per joule; read "
                           "from package (RAPL through powercap: intel-rapl:0 package-0) for "
                           "CPU A and GPU board (hwmon amdgpu: energy1_input) for GPU B, counter "
                           "in steps of 1 uJ"),
              std::string::npos);
    EXPECT_NE(details.find("not measured: " + why), std::string::npos);

    const std::string csv = ReportCsv::runs(files);
    // In CSV the measured row has joules, watts, Mrays/J, the quoted domain and an empty reason.
    // The unmeasured row leaves the numbers empty, quotes an empty domain and gives the whole
    // reason.
    EXPECT_NE(csv.find(",3000.0,100.0,0.9,\"" + domain + "\",\"\","), std::string::npos) << csv;
    EXPECT_NE(csv.find(",,,,\"\",\"" + why + "\","), std::string::npos) << csv;
    const std::string md = MarkdownReport::text({files, {}, FleetRanking::rank(files)});
    EXPECT_NE(md.find("| 3000.0 J, 100.0 W, 0.9000 Mrays/J |"), std::string::npos) << md;
    EXPECT_NE(md.find("| not measured (no sensor) |"), std::string::npos) << md;
    // The card's verdict text uses the same short energy form as the tables.
    EXPECT_TRUE(ResultCard::verdictText(files[0], files[0].runs[0])
                    .contains("energy: 3000.0 J, 100.0 W, 0.9000 Mrays/J"));
    EXPECT_TRUE(ResultCard::verdictText(files[1], files[1].runs[0])
                    .contains("energy: not measured (no sensor)"));
}

// The card states its verdicts whole: wrapped, in a smaller type when they are long, never cut
// (a card once showed "stability: not assess...").
TEST(ResultCard, TheVerdictsAreWrappedWholeWithTheRunsLengthAndCaveats) {
    // The card's fonts need an application (the tests run on the offscreen platform).
    static int argc = 1;
    // Same static application setup as above, since card layout needs fonts.
    static char name[] = "raymeter_exports_tests";
    static char* argv[] = {name, nullptr};
    static const QGuiApplication app(argc, argv);
    // A stability verdict long enough that cutting it to fit the card would lose its end.
    const std::string notAssessed =
        "not assessed: 4 scored updates, 50 are needed (a longer run has more)";
    Json cut = shortRun("CPU A", 5.0, 4, true);
    cut["stability"]["verdict"] = notAssessed;
    Json failed = run("GPU B", 5.0, false);
    failed["validation"]["verdict"] =
        "fail: 3 of 4 images differ from the reference beyond the tolerance of the comparison";
    // Each case lists phrases that must appear whole in the card's verdict text: the validation
    // and stability verdicts, the run length and, for the cut run, the interruption and too-short
    // caveats.
    const struct {
        Json run;
        std::vector<std::string> said;
    } cases[] = {
        {run("GPU B", 5.0), {"validation: pass", "stability: stable", "run length: 31.0 s"}},
        {cut,
         {"stability: " + notAssessed, "run length: 4.0 s", "interrupted after 4.0 s",
          "too short"}},
        {failed, {"INVALID: failed validation", "stability: stable"}},
    };
    for (const auto& c : cases) {
        const ResultRecord file = details({c.run}, "a");
        const QString text = ResultCard::verdictText(file, file.runs[0]);
        for (const std::string& said : c.said) {
            EXPECT_TRUE(text.contains(QString::fromStdString(said))) << text.toStdString();
        }
        const QFont font;
        // The size is chosen so that the text, word-wrapped at that pixel size, fits the verdict
        // box's height. The next lines measure that with QFontMetrics.
        const int size = ResultCard::verdictPixelSize(font, text);
        QFont sized = font;
        sized.setPixelSize(size);
        const QRect box = ResultCard::verdictBox();
        EXPECT_LE(QFontMetrics(sized)
                      .boundingRect(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text)
                      .height(),
                  box.height())
            << text.toStdString();
        // Shrinking stops at kSmallestVerdictPixelSize.
        EXPECT_GE(size, ResultCard::kSmallestVerdictPixelSize);
        // Rendering yields an image of the card's fixed size whatever the verdict length.
        const QImage card = ResultCard::render(file, file.runs[0]);
        EXPECT_EQ(card.size(), QSize(ResultCard::kWidth, ResultCard::kHeight));
    }
}

TEST(MarkdownReport, TextFromAFileCannotBreakOutOfItsCell) {
    // Each pair is input and expected cell. Markdown punctuation gets a backslash, a backslash
    // itself is doubled, newlines, tabs and carriage returns become spaces, and other control
    // characters are replaced, not dropped. Ordinary names and version strings pass unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Radeon RX 7900 XTX", "Radeon RX 7900 XTX"},
        {"a|b", "a\\|b"},
        {"`code`", "\\`code\\`"},
        {"*bold* _it_ ~~gone~~", "\\*bold\\* \\_it\\_ \\~\\~gone\\~\\~"},
        {"[x](javascript:alert(1)) ![i](y)", "\\[x\\](javascript:alert(1)) \\!\\[i\\](y)"},
        {"<script>&amp;", "\\<script\\>\\&amp;"},
        {"back\\slash $x$ #", "back\\\\slash \\$x\\$ \\#"},
        {"two\nlines\tand\r", "two lines and "},
        {std::string("bell\x07"
                     "del\x7f"),
         "bell\xef\xbf\xbd"
         "del\xef\xbf\xbd"},
        {"3.1+debian -D X=1", "3.1+debian -D X=1"},
    };
    for (const auto& [text, cell] : cases) {
        EXPECT_EQ(MarkdownReport::cell(text), cell) << text;
    }
}

// A table's rows have as many cells as its header whatever the files hold, so the tables stay
// tables when pasted.
TEST(MarkdownReport, AMachineTableEachAndAComparisonTable) {
    std::vector<ResultRecord> files;
    // The device name holds a pipe. The first two files share a processor name and form one
    // machine, the second run being short and interrupted. The third file puts hostile text with a
    // newline and a fake row into the device name, a backtick into its label and a pipe into its
    // processor name.
    files.push_back(details({run("CPU | A", 50.0)}, "base", "Epyc"));
    files.push_back(details({shortRun("CPU | A", 55.0, 3, true)}, "next", "Epyc"));
    files.push_back(details({run(kHostile + "\n| x |", 9.0)}, "other`", "Xeon | 2"));
    const std::vector<ReportComparison::Row> rows = ReportComparison::rows(files);
    const std::vector<FleetRanking::Group> ranking = FleetRanking::rank(files);
    const std::string md = MarkdownReport::text({files, rows, ranking});
    // Two processor names give two machine headings. The pipe in the second is escaped in its
    // heading.
    EXPECT_EQ(occurrences(md, "\n## Machine "), 2u);
    EXPECT_NE(md.find("\n## Machine 2: Xeon \\| 2\n"), std::string::npos);
    // The comparison heading names the baseline by its label, which is the first file's.
    EXPECT_NE(md.find("\n## Comparison with the baseline, base\n"), std::string::npos);
    EXPECT_NE(md.find("interrupted after 3.0 s; too short; stability not "
                      "assessed"),
              std::string::npos);
    EXPECT_NE(md.find("| +10.0% |"), std::string::npos);
    // Every '<' left in the Markdown must be escaped, so no raw HTML reaches a renderer.
    for (auto at = md.find('<'); at != std::string::npos; at = md.find('<', at + 1)) {
        EXPECT_EQ(md[at - 1], '\\') << md.substr(at, 20); // no HTML
    }
    // Every table line has the cell count of its table's header.
    std::istringstream lines(md);
    std::string line;
    std::size_t cells = 0;
    std::size_t tableLines = 0;
    // Counts unescaped pipes. A backslash skips the next character, so an escaped pipe inside a
    // cell is not taken as a column separator.
    const auto count = [](const std::string& l) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < l.size(); ++i) {
            if (l[i] == '\\') {
                ++i; // an escaped character
            } else if (l[i] == '|') {
                ++n;
            }
        }
        return n;
    };
    // A line that does not start with a pipe ends the current table. The next table line is then
    // its header and sets the expected count for the lines that follow.
    while (std::getline(lines, line)) {
        if (!line.starts_with("|")) {
            cells = 0;
            continue;
        }
        ++tableLines;
        if (cells == 0) {
            cells = count(line);
        }
        EXPECT_EQ(count(line), cells) << line;
    }
    // The bound evaluates to 2*6 + 4 + 2 + 3 + 2 + 1 = 24 table lines. It ensures the per-line
    // check ran over the tables rather than passing vacuously.
    EXPECT_GE(tableLines, 2u * (2 + 4) + 2 * 2 + 2 + 3 + 2 + 1);
}

// A run with the conditions a current file records: the machine's and the device's facts, a
// busy machine and the energy.
ResultRecord withConditions(bool energy) {
    Json r = run("GPU A", 10.0);
    r["device"]["compute_units"] = 96;
    r["device"]["global_memory_bytes"] = 17179869184ULL;
    r["device"]["max_clock_mhz"] = 2400;
    r["time_weighted_mrays_per_second"] = 9.5;
    r["machine_load"] = {
        {"verdict", "busy"},           {"reason", nullptr}, {"other_processes_percent", 46.0},
        {"busy_from_percent", 10.0},   {"processors", 8},   {"mean_runnable_tasks", 3.2},
        {"cpu_pressure_percent", 12.0}};
    r["energy"] = energy
                      ? Json{{"domain", "package (RAPL)"},
                             {"resolution", "1 uJ"},
                             {"unavailable", nullptr},
                             {"joules", 412.5},
                             {"seconds", 30.0},
                             {"mean_watts", 13.75},
                             {"mrays_per_joule", 0.6909},
                             {"missed_readings", false}}
                      : Json{{"domain", "package (RAPL)"},
                             {"resolution", "1 uJ"},
                             {"unavailable", "no permission: energy_uj is readable by root only"},
                             {"joules", nullptr},
                             {"seconds", nullptr},
                             {"mean_watts", nullptr},
                             {"mrays_per_joule", nullptr},
                             {"missed_readings", false}};
    // The document is parsed back into JSON so system fields that document() does not write can be
    // added before the final parse.
    Json doc = Json::parse(document({r}));
    doc["system"]["cores"] = 4;
    doc["system"]["threads"] = 8;
    // 16777216000 bytes / 2^30 is 15.625, shown as "15.6 GiB". The device's 17179869184 bytes is
    // exactly 16.0 GiB.
    doc["system"]["memory_bytes"] = 16777216000ULL;
    doc["system"]["cpu_governor"] = "performance";
    doc["system"]["power_profile"] = "balanced";
    ResultRecord record = ResultFile::parse(doc.dump(), "c.json");
    record.label = energy ? "measured" : "denied";
    return record;
}

// The conditions travel: the system once per machine, the energy and the busy machine on every
// export; a file written before they were recorded gives empty cells, never "0 J".
TEST(Exports, TheRunsConditionsAndOlderFilesWithout) {
    static int argc = 1;
    static char name[] = "raymeter_exports_tests";
    static char* argv[] = {name, nullptr};
    static const QGuiApplication app(argc, argv);
    // The third file is built without any of these conditions, standing for an older file. It has
    // the same processor name and no recorded hardware that could tell it apart.
    std::vector<ResultRecord> files{withConditions(true), withConditions(false),
                                    details({run("GPU A", 10.0)}, "older")};
    const std::vector<ReportComparison::Row> rows = ReportComparison::rows(files);
    const std::vector<FleetRanking::Group> ranking = FleetRanking::rank(files);
    // The load reason shown for a busy verdict, from the 46% that other processes used.
    const std::string busy = "busy: other processes used 46% of the CPU";

    const std::string html = ReportPage::html({files, rows, ranking});
    const std::string machines = section(html, "Machines");
    // One machine, described once: the older file, which does not record the hardware, joins it.
    EXPECT_EQ(occurrences(machines, "<table class=\"facts\">"), 1u);
    EXPECT_EQ(occurrences(machines, "4 cores, 8 threads"), 1u);
    EXPECT_EQ(occurrences(machines, "15.6 GiB"), 1u);
    EXPECT_NE(machines.find("performance"), std::string::npos);
    EXPECT_NE(machines.find("96 compute units, 16.0 GiB memory, 2400 MHz"), std::string::npos);
    // 13.75 W rounds to 13.8 W in the short form. The denied run shows only the reason's leading
    // words.
    EXPECT_NE(machines.find("412.5 J, 13.8 W, 0.6909 Mrays/J"), std::string::npos);
    EXPECT_NE(machines.find("not measured (no permission)"), std::string::npos);
    // Both conditioned runs carry the busy load, and each says so in the machine table.
    EXPECT_EQ(occurrences(machines, busy), 2u);
    const std::string details = section(html, "Runs");
    EXPECT_NE(details.find("412.5 J over 30.0 s, 13.8 W mean, 0.6909 Mrays per joule; read from "
                           "package (RAPL), 1 uJ"),
              std::string::npos);
    EXPECT_NE(details.find("not measured: no permission: energy_uj is readable by root only"),
              std::string::npos);
    // The time-weighted figure 9.5 is shown with three decimals, as a separate line from the
    // score.
    EXPECT_NE(details.find("9.500 Mrays/s (the scored rays"), std::string::npos);
    // Missing energy must never be printed as a zero.
    EXPECT_EQ(html.find("0.0 J"), std::string::npos);
    // Other hardware under the same processor name is another machine.
    std::vector<ResultRecord> two{withConditions(true), withConditions(true)};
    // Raising one record's core count makes its hardware differ, so the same processor name now
    // yields two machines.
    two[1].cores = 64;
    EXPECT_EQ(ReportMachines::of(two).size(), 2u);
    // A governor changed between runs on one machine is shown as it was, not as the first run's.
    std::vector<ResultRecord> switched{withConditions(true), withConditions(true),
                                       withConditions(false)};
    // Only the middle run's governor changes. The machine row lists both values and marks the
    // difference, while the unchanged power profile is shown once.
    switched[1].frequencyGovernor = "powersave";
    const std::string switchedHtml = ReportPage::html(
        {switched, ReportComparison::rows(switched), FleetRanking::rank(switched)});
    EXPECT_NE(section(switchedHtml, "Machines")
                  .find("<td>performance, powersave (differs between runs)</td>"),
              std::string::npos);
    EXPECT_NE(MarkdownReport::text({switched, {}, {}})
                  .find("| performance, powersave (differs "
                        "between runs) |"),
              std::string::npos);
    EXPECT_NE(section(switchedHtml, "Machines").find("<td>balanced</td>"), std::string::npos);

    const std::string csv = ReportCsv::runs(files);
    // The run row's conditions in column order: load verdict, other-process percent, time-weighted
    // rate, joules, watts, Mrays/J, domain, reason, cores, threads, memory bytes, governor,
    // profile, compute units, device memory bytes, clock. Rows end with CRLF.
    EXPECT_NE(
        csv.find(",\"busy\",46.0,9.5,412.5,13.75,0.6909,\"package (RAPL)\",\"\",4,8,16777216000,"
                 "\"performance\",\"balanced\",96,17179869184,2400\r\n"),
        std::string::npos);
    EXPECT_NE(csv.find(busy), std::string::npos);
    // The older file: its conditions' cells are empty.
    EXPECT_NE(csv.find(",\"\",,,,,,\"\",\"\",,,,\"\",\"\",,,\r\n"), std::string::npos);

    // The first file is the baseline and the other two are compared with it on GPU A. All have the
    // same score, hence "no difference beyond noise". The busy note is added for whichever side's
    // machine was busy, and the older file records no load.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(ReportComparison::verdictText(rows[0]),
              "no difference beyond noise; the baseline run's machine was busy; the current "
              "run's machine was busy");
    EXPECT_EQ(ReportComparison::verdictText(rows[1]),
              "no difference beyond noise; the baseline run's machine was busy");
    const std::string md = MarkdownReport::text({files, rows, ranking});
    EXPECT_NE(md.find("| 412.5 J, 13.8 W, 0.6909 Mrays/J | " + busy + " |"), std::string::npos);
    EXPECT_NE(md.find("| cores | 4 cores, 8 threads |"), std::string::npos);
    EXPECT_EQ(md.find("0.0 J"), std::string::npos);

    const QString card = ResultCard::verdictText(files[0], files[0].runs[0]);
    EXPECT_TRUE(card.contains(QString::fromStdString(busy))) << card.toStdString();
    EXPECT_TRUE(card.contains("energy: 412.5 J, 13.8 W, 0.6909 Mrays/J")) << card.toStdString();
    // The older file has no energy record, so its card says nothing about energy.
    EXPECT_FALSE(ResultCard::verdictText(files[2], files[2].runs[0]).contains("energy"));
}

TEST(SvgChart, AnyValueAFileHoldsGivesAChart) {
    // Values at the ends of what the reader accepts (a scored throughput above 0 and at most
    // ResultFile::kMaxMraysPerSecond; the double range beyond is refused as no measurement):
    // a handful of ticks, no endless axis.
    for (const double level : {1e-320, 1e-300, ResultFile::kMaxMraysPerSecond / 2}) {
        Json r = run("GPU", level);
        r["timeline"][0]["seconds"] = -5.0;
        r["timeline"][1]["seconds"] = 1e300;
        const ResultRecord d = details({r}, "a");
        const std::string svg = SvgChart::timeline(d.runs[0]);
        EXPECT_NE(svg.find("</svg>"), std::string::npos) << level;
        // The size bound fails if an axis emitted ticks without limit.
        EXPECT_LT(svg.size(), 20000u) << level;
        // The second bar has no score at all, which the chart must skip or draw empty while still
        // closing its SVG.
        const std::string bars =
            SvgChart::scoreBars({{"a", "", "GPU", level, level / 2, level, true},
                                 {"b", "", "GPU", std::nullopt, {}, {}, true}});
        EXPECT_NE(bars.find("</svg>"), std::string::npos) << level;
    }
}

TEST(SvgChart, LongNamesAreCutAtACharacterBoundary) {
    // The limit is in bytes and is backed off to a character start. "ab" followed by a two-byte
    // character would be split at 3 bytes, so the cut falls after "ab". Text within the limit gets
    // no ellipsis.
    EXPECT_EQ(SvgChart::shortened("abc", 3), "abc");
    EXPECT_EQ(SvgChart::shortened("ab\xc3\xa9z", 3), "ab...");
    EXPECT_EQ(SvgChart::shortened("abcdef", 4), "abcd...");
}

TEST(ReportCsv, FormulasAreNeutralisedAndTextIsQuoted) {
    // Every cell is quoted and inner quotes are doubled. A cell starting with =, +, -, @ or a tab
    // gets an apostrophe first so spreadsheets read it as text. An empty string becomes an empty
    // quoted cell.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "\"plain\""},
        {"=1+1", "\"'=1+1\""},
        {"+1", "\"'+1\""},
        {"-1", "\"'-1\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tx", "\"'\tx\""},
        {"say \"hi\", twice", "\"say \"\"hi\"\", twice\""},
        {"", "\"\""},
    };
    for (const auto& [text, cell] : cases) {
        EXPECT_EQ(ReportCsv::cell(text), cell) << text;
    }
    const std::vector<ResultRecord> files{details({run("GPU A", 12.5)}, "a")};
    const std::string csv = ReportCsv::runs(files);
    // The driver version from run() must appear only in its neutralised form, with its inner
    // quotes doubled.
    EXPECT_EQ(csv.find("\"=HYPERLINK"), std::string::npos);
    EXPECT_NE(csv.find("\"'=HYPERLINK(\"\"http://x\"\")\""), std::string::npos);
    EXPECT_NE(csv.find(",12.5,"), std::string::npos);
    // The run's length, warm-up and caveats end each row.
    EXPECT_NE(csv.find(",source,length_seconds,warmup_seconds,caveats,"), std::string::npos);
    // A full bench run is 31.0 s long with 0.75 s of warm-up and no caveats.
    EXPECT_NE(csv.find(",\"bench\",31.0,0.75,\"\","), std::string::npos) << csv;
    const std::vector<ResultRecord> cut{details({shortRun("GPU A", 12.5, 3, true)}, "b")};
    // The caveat cell uses the same wording and order as the page and the Markdown.
    EXPECT_NE(
        ReportCsv::runs(cut).find(",3.0,0.75,\"interrupted after 3.0 s; too short; stability not "
                                  "assessed\","),
        std::string::npos);
    const std::string timeline = ReportCsv::timeline(files);
    // One header line plus one line for each of run()'s 32 timeline points, including the unscored
    // and stalled ones.
    EXPECT_EQ(std::count(timeline.begin(), timeline.end(), '\n'), 1 + 32);
}

} // namespace
} // namespace raymeter
