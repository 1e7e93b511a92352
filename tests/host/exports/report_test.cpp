// What reports make of result files: the details they read, the ranking of many machines, the
// HTML page and the CSV table, with strings from someone else's file kept inert.
#include "host/exports/report_csv.hpp"
#include "host/exports/report_page.hpp"
#include "host/exports/svg_chart.hpp"
#include "host/render/thumbnail.hpp"
#include "host/results/fleet_ranking.hpp"
#include "host/results/result_file.hpp"
#include "host/stats/run_comparison.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace raymeter {
namespace {

using Json = nlohmann::ordered_json;

const std::string kHostile =
    "<script>alert(1)</script></svg><a href=\"javascript:alert(2)\">x</a>' onload='alert(3)";

Json run(const std::string& name, double level, bool valid = true) {
    Json timeline = Json::array();
    timeline.push_back(
        {{"seconds", 0.5}, {"mrays_per_second", level / 2}, {"scored", false}, {"stalled", false}});
    for (int i = 0; i < 30; ++i) {
        timeline.push_back({{"seconds", 1.0 + i},
                            {"mrays_per_second", level * (1.0 + 0.01 * ((i * 7) % 5 - 2))},
                            {"scored", true},
                            {"stalled", false}});
    }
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
                {"warmup", {{"seconds", 0.75}}},
                {"score_mrays_per_second", level},
                {"score_valid", valid},
                {"validation", {{"verdict", valid ? "pass" : "fail"}}},
                {"stability", {{"percent", 98.5}, {"verdict", "stable"}}},
                {"timeline", timeline}};
}

std::string document(const std::vector<Json>& runs) {
    return Json{{"schema_version", ResultFile::kSchemaVersion},
                {"raymeter_version", "0.1.0"},
                {"kernel_sha256", "abc"},
                {"timestamp", "2026-12-17T10:00:00Z"},
                {"system",
                 {{"operating_system", "Debian GNU/Linux 12"},
                  {"kernel", "6.1"},
                  {"machine", "x86_64"},
                  {"processor", "@SUM(A1:A9)"}}},
                {"settings", {{"kernel_build_options", "-D PACKET_WIDTH=8"}}},
                {"interrupted", false},
                {"runs", runs}}
        .dump();
}

ResultRecord details(const std::vector<Json>& runs, const std::string& label) {
    ResultRecord record = ResultFile::parse(document(runs), label + ".json");
    record.label = label;
    return record;
}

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
    EXPECT_TRUE(r.thumbnailBase64.empty());
    EXPECT_EQ(d.path, "a.json");

    // Fields beyond what compare needs are optional: a minimal file still reads.
    const ResultRecord bare = ResultFile::parse(
        R"({"schema_version":1,"raymeter_version":"x","kernel_sha256":"y","runs":[{"device":
           {"id":"i","name":"n","driver_version":"d"},"interrupted":true,"timeline":[]}]})",
        "bare.json");
    EXPECT_FALSE(bare.runs.at(0).score);
    EXPECT_FALSE(bare.runs.at(0).intervalLow);
    EXPECT_FALSE(RunComparison::medianInterval({1.0}));
}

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
    const std::string good = pngBase64(Thumbnail::kWidth, Thumbnail::kHeight);
    // A header declaring 5400 x 5400 in front of the good image's data: refused unread.
    QByteArray huge = QByteArray::fromBase64(QByteArray::fromStdString(good));
    const char side[] = {0, 0, 0x15, 0x18}; // 5400
    huge.replace(16, 4, side, 4).replace(20, 4, side, 4);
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

TEST(ReportPage, TextFromAFileStaysTextAndThePageLoadsNothing) {
    std::vector<ResultRecord> files;
    files.push_back(details({run(kHostile, 50.0)}, kHostile));
    files.push_back(details({run("GPU B", 60.0), run(kHostile, 55.0)}, "b"));
    const std::string html =
        ReportPage::html({files, "device: " + kHostile + "\n", FleetRanking::rank(files)});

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
    EXPECT_EQ(count("<svg"), 4u); // three timelines and the scores
    // Nothing is fetched: the only URL is the SVG namespace, and the policy forbids the rest.
    EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none'"),
              std::string::npos);
    const std::regex url("(src|href)\\s*=\\s*\"(?!data:)");
    EXPECT_FALSE(std::regex_search(html, url));
    EXPECT_NE(html.find(ReportPage::thumbnailNote()), std::string::npos);
}

// Many runs of one device make one picture: the page embeds a device's thumbnail once, and the
// reading keeps no other, so a report's page and memory grow with its devices, not its runs.
TEST(ReportPage, ADevicesThumbnailIsEmbeddedOnce) {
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
        files.push_back(details({r}, std::string("r").append(std::to_string(files.size()))));
        ReportPage::keepOneThumbnailPerDevice(files.back(), devicesWithOne);
    }
    const std::vector<bool> kept{true, false, false, true, false};
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(!files[i].runs[0].thumbnailBase64.empty(), kept[i]) << i;
    }
    const std::string html = ReportPage::html({files, "", FleetRanking::rank(files)});
    std::size_t images = 0;
    for (auto at = html.find("data:image/png"); at != std::string::npos;
         at = html.find("data:image/png", at + 1)) {
        ++images;
    }
    EXPECT_EQ(images, 2u);
    EXPECT_NE(html.find("thumbnail shown with this device's first run"), std::string::npos);
    EXPECT_NE(html.find("no thumbnail in this result file"), std::string::npos);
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
        EXPECT_LT(svg.size(), 20000u) << level;
        const std::string bars = SvgChart::scoreBars({{"a", "GPU", level, level / 2, level, true},
                                                      {"b", "GPU", std::nullopt, {}, {}, true}});
        EXPECT_NE(bars.find("</svg>"), std::string::npos) << level;
    }
}

TEST(SvgChart, LongNamesAreCutAtACharacterBoundary) {
    EXPECT_EQ(SvgChart::shortened("abc", 3), "abc");
    EXPECT_EQ(SvgChart::shortened("ab\xc3\xa9z", 3), "ab...");
    EXPECT_EQ(SvgChart::shortened("abcdef", 4), "abcd...");
}

TEST(ReportCsv, FormulasAreNeutralisedAndTextIsQuoted) {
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
    EXPECT_EQ(csv.find("\"=HYPERLINK"), std::string::npos);
    EXPECT_NE(csv.find("\"'=HYPERLINK(\"\"http://x\"\")\""), std::string::npos);
    EXPECT_NE(csv.find(",12.5,"), std::string::npos);
    const std::string timeline = ReportCsv::timeline(files);
    EXPECT_EQ(std::count(timeline.begin(), timeline.end(), '\n'), 1 + 32);
}

} // namespace
} // namespace raymeter
