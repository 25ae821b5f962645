// The --html page in a real browser (and the --svg charts through a renderer):
// headless Chromium opens the page of each example file with a small script added that points at a known point, drags a
// zoom, toggles dB and a line, and writes what the page then shows into the
// DOM; the test reads the dumped DOM and compares the readout with --csv.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame/testing/files.h"
#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"
#include "nqx/codes.h"
#include "nqx/fixture/nqx_image_builder.h"

using namespace frame;
using namespace nqx;

namespace {

const std::string kDump = DUMP_PROGRAM;
const std::string kChromium = "/usr/bin/chromium";

// For each chart: the point in the middle of its data is hovered; a drag over
// the middle third zooms, a box drag zooms in y too, reset undoes both; dB is
// switched on; the first line is switched off.
const char* const kProbe = R"JS(
<script>
(function () {
  const out = [];
  window.nqxCharts.forEach((chart, n) => {
    const svg = chart.svg, box = svg.getBoundingClientRect();
    const at = (px, type) => svg.dispatchEvent(new MouseEvent(type, {
      clientX: box.left + px, clientY: box.top + chart.box.top + 20, bubbles: true}));
    const drawn = () => svg.querySelectorAll("path.line").length + svg.querySelectorAll("rect.bar").length;
    const [a, b] = chart.shownRange;
    const [bottom, top] = [chart.y.lo, chart.y.hi];
    const i = Math.floor((a + b) / 2);
    out.push("chart " + n + " drawn " + drawn() + " lines " + svg.getAttribute("data-drawn-lines"));
    at(chart.xPixel(chart.at(i)), "mousemove");
    out.push("hover " + n + " point " + chart.readout.getAttribute("data-point") + " text " +
             chart.readout.textContent.replace(/\n/g, " | "));
    const left = chart.box.left + chart.box.width / 3, right = chart.box.left + 2 * chart.box.width / 3;
    at(left, "mousedown"); at(right, "mousemove"); at(right, "mouseup");
    const [za, zb] = chart.shownRange;
    out.push("zoom " + n + " from " + a + " " + b + " to " + za + " " + zb);
    const [low, high] = [chart.y.lo, chart.y.hi];
    const boxAt = (px, py, type) => svg.dispatchEvent(new MouseEvent(type, {
      clientX: box.left + px, clientY: box.top + py, bubbles: true}));
    const middle = chart.box.top + chart.box.height / 2;
    boxAt(left, middle - 40, "mousedown"); boxAt(right, middle + 40, "mousemove"); boxAt(right, middle + 40, "mouseup");
    out.push("box " + n + " " + (chart.y.lo > low && chart.y.hi < high));
    svg.parentNode.querySelector("button.reset").click();
    out.push("reset " + n + " " + chart.shownRange.join(" ") + " " + (chart.y.lo === bottom && chart.y.hi === top));
    const db = svg.parentNode.querySelector("input.db");
    db.click();
    out.push("db " + n + " " + Array.from(svg.querySelectorAll("text")).some(t => t.textContent.includes("dB re ")));
    const toggle = svg.parentNode.querySelector("input.line-toggle");
    if (toggle) { toggle.click(); out.push("toggle " + n + " lines " + svg.getAttribute("data-drawn-lines")); }
  });
  window.probeOut = out;
})();
</script>
)JS";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  return cells;
}

std::vector<std::string> browser_flags(const std::string& profile) {
  std::vector<std::string> flags = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                    "--disable-background-networking", "--disable-component-update",
                                    "--disable-sync", "--user-data-dir=" + profile};
  if (geteuid() == 0) flags.push_back("--no-sandbox");  // the sandbox refuses to run as root
  return flags;
}

// What a probe script found (window.probeOut) into the DOM, as <pre id="probe">.
const char* const kProbeEnd = R"JS(
<script>
const pre = document.createElement("pre");
pre.id = "probe";
pre.textContent = (window.probeOut || []).join("\n");
document.body.appendChild(pre);
</script>
)JS";

// The probe's lines from the DOM that Chromium dumps after running the page
// with `script` added.
std::vector<std::string> probe(const TempDir& dir, const std::string& page, const char* script = kProbe) {
  const std::string probed = dir.file("probed.html");
  std::ofstream(probed) << read_file(page) << script << kProbeEnd;
  std::vector<std::string> args = browser_flags(dir.file("profile"));
  args.push_back("--virtual-time-budget=10000");
  args.push_back("--dump-dom");
  args.push_back("--enable-logging=stderr");  // the page's console: errors of its script
  args.push_back("--v=0");
  args.push_back("file://" + probed);
  const ProcessResult r = run_process(kChromium, args);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  for (const std::string& line : lines_of(r.err)) {
    EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;  // the page's script logs nothing
  }
  const size_t start = r.out.find("<pre id=\"probe\">");
  if (start == std::string::npos) {
    ADD_FAILURE() << "the probe did not run:\n"
                  << r.out.substr(0, 2000);
    return {};
  }
  const size_t end = r.out.find("</pre>", start);
  return lines_of(r.out.substr(start + 16, end - start - 16));
}

// The words after `key` in a line, up to the next " | " or the end.
std::string after(const std::string& line, const std::string& key) {
  const size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return line.substr(from, line.find(" | ", from) - from);
}

class Page : public testing::Test {
 protected:
  static bool has_browser() { return access(kChromium.c_str(), X_OK) == 0; }

  // The file's SVG charts hold a drawn line or bar per chart and render to PNG
  // (where rsvg-convert is installed).
  void expect_chart_renders(const std::string& file) {
    const std::string svg = dir_.file("chart.svg"), png = dir_.file("chart.png");
    ASSERT_EQ(run_process(kDump, {"--force", "--svg", svg, file}).exit_status, 0);
    const std::string chart = read_file(svg);
    size_t charts = 0, drawn = 0;
    for (size_t at = chart.find("class=\"chart\""); at != std::string::npos; at = chart.find("class=\"chart\"", at + 1)) ++charts;
    for (const char* kind : {"class=\"line\"", "class=\"bar\"", "class=\"colour-map\""}) {
      for (size_t at = chart.find(kind); at != std::string::npos; at = chart.find(kind, at + 1)) ++drawn;
    }
    EXPECT_GE(charts, 1u);
    EXPECT_GE(drawn, charts);
    EXPECT_NE(chart.find("class=\"x-label\""), std::string::npos);
    EXPECT_NE(chart.find("class=\"y-label\""), std::string::npos);
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) return;
    EXPECT_EQ(std::system(("rsvg-convert -o '" + png + "' '" + svg + "'").c_str()), 0);
    EXPECT_GT(read_file(png).size(), 5000u);
  }

  // Writes the page of `file` and checks it in the browser against --csv.
  void expect_explorable(const std::string& file) {
    SCOPED_TRACE(file);
    const std::string page = dir_.file("page.html");
    ProcessResult r = run_process(kDump, {"--force", "--html", page, file});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string html = read_file(page);
    EXPECT_EQ(html.find("http://"), html.find("http://www.w3.org/2000/svg"));  // nothing fetched
    EXPECT_EQ(html.find("https://"), std::string::npos);
    const std::vector<std::string> csv = lines_of(run_process(kDump, {"--csv", "--plain", "--all-points", file}).out);
    ASSERT_GE(csv.size(), 3u);
    const std::vector<std::string> names = cells_of(csv[0]);

    expect_chart_renders(file);
    if (!has_browser()) GTEST_SKIP() << kChromium << " is not installed";

    const std::vector<std::string> lines = probe(dir_, page);
    ASSERT_FALSE(lines.empty());
    std::map<std::string, std::string> seen;
    for (const std::string& line : lines) {
      const size_t space = line.find(' ', line.find(' ') + 1);
      seen[line.substr(0, space)] = line.substr(space + 1);
    }
    ASSERT_TRUE(seen.count("chart 0")) << lines.front();
    // Every chart is drawn, one line or set of bars per vector and scan.
    EXPECT_NE(seen["chart 0"].rfind("drawn 0 ", 0), 0u) << seen["chart 0"];
    // The readout holds the hovered point's exact x and first value.
    const std::string hover = seen["hover 0"];
    const int point = std::atoi(after(hover, "point ").c_str());
    ASSERT_LT(static_cast<size_t>(point + 2), csv.size()) << hover;
    const std::vector<std::string> row = cells_of(csv[point + 2]);
    const std::string x_text = hover.find("(centre ") != std::string::npos ? after(hover, "(centre ") : after(hover, "): ");
    EXPECT_EQ(std::strtod(x_text.c_str(), nullptr), std::strtod(row[0].c_str(), nullptr)) << hover;
    const bool complex = names.size() > 1 && names[1].ends_with(".re");
    const std::string first_line = hover.substr(hover.find(" | ") + 3);
    const std::string y_text = complex ? after(first_line, "re ") : after(first_line, ": ");
    EXPECT_EQ(std::strtof(y_text.c_str(), nullptr), std::strtof(row[1].c_str(), nullptr)) << hover;
    if (complex) {
      EXPECT_EQ(std::strtof(after(first_line, "im ").c_str(), nullptr), std::strtof(row[2].c_str(), nullptr)) << hover;
    }
    // A drag zooms into fewer points; reset shows them all again.
    std::istringstream zoom(seen["zoom 0"]);
    std::string word;
    int a = 0, b = 0, za = 0, zb = 0;
    zoom >> word >> a >> b >> word >> za >> zb;
    EXPECT_LT(zb - za, b - a) << seen["zoom 0"];
    EXPECT_EQ(seen["box 0"], "true");  // a box zooms into y as well
    EXPECT_EQ(seen["reset 0"], std::to_string(a) + " " + std::to_string(b) + " true");
    EXPECT_EQ(seen["db 0"], "true");
    if (seen.count("toggle 0")) {
      const int before = std::atoi(after(seen["chart 0"], "lines ").c_str());
      EXPECT_EQ(std::atoi(after(seen["toggle 0"], "lines ").c_str()), before - 1);
    }
  }

  TempDir dir_;
};

TEST_F(Page, EveryShippedExampleIsDrawnAndReadOutInTheBrowser) {
  for (const char* name : {"octave.nqx", "run_up.nqx", "spectrum.nqx", "waterfall.nqx"}) {
    expect_explorable(std::string(SOURCE_DIR) + "/examples/nqx/" + name);
  }
}

#if defined(TRACE_PROGRAM) && defined(REGISTER_PROGRAM)
TEST_F(Page, EveryConvertedExampleIsDrawnAndReadOutInTheBrowser) {
  const std::string examples = std::string(SOURCE_DIR) + "/examples/";
  const TempDir out;
  for (const std::string& name : directory_names(examples + "trace")) {
    const ProcessResult r = run_process(TRACE_PROGRAM, {"--", examples + "trace/" + name, out.file(name + ".nqx")});
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }
  ProcessOptions in_out;
  in_out.working_directory = out.path();  // the register converter writes into the current directory
  for (const std::string& name : directory_names(examples + "register")) {
    const ProcessResult r = run_process(REGISTER_PROGRAM, {"--", examples + "register/" + name}, in_out);
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }
  ASSERT_GE(out.names().size(), 8u);
  for (const std::string& name : out.names()) expect_explorable(out.file(name));
}
#endif

TEST_F(Page, TheLargestFilesStayExplorable) {
  // 99 scans of 8192 points: drawing decimates, the readout stays exact.
  const std::string file = dir_.file("large.nqx");
  const std::vector<unsigned char> bytes = register_like_builder(99, 8192, false).build();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  expect_explorable(file);
}

TEST_F(Page, VectorsWithTheirOwnStoredXAreDrawnOverTheirOwnX) {
  NqxImageBuilder b = trace_like_builder(1, 4, false);
  b.data[0].row_count = 2;
  b.data[0].x_spacing = 4;
  b.data[0].x_per_point = 1;
  b.data[0].x_data_format = NQX_FORMAT_FLOAT32;
  b.vectors.push_back(b.vectors[0]);
  b.has_x_data = true;
  b.x_values = {10, 20, 30, 40, 15, 25, 35, 45};
  b.y_values = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::string file = dir_.file("stored.nqx");
  const std::vector<unsigned char> bytes = b.build();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_EQ(run_process(kDump, {"--check", file}).exit_status, 0);
  expect_explorable(file);
}

TEST_F(Page, DecibelsAskedForAreWhereThePageStarts) {
  const std::string page = dir_.file("page.html"), file = std::string(SOURCE_DIR) + "/examples/nqx/spectrum.nqx";
  ASSERT_EQ(run_process(kDump, {"--db", "--html", page, file}).exit_status, 0);
  EXPECT_NE(read_file(page).find("\"decibels\":true"), std::string::npos);
  ASSERT_EQ(run_process(kDump, {"--force", "--html", page, file}).exit_status, 0);
  EXPECT_NE(read_file(page).find("\"decibels\":false"), std::string::npos);
}

TEST_F(Page, AScreenshotShowsTheChart) {
  if (!has_browser()) GTEST_SKIP() << kChromium << " is not installed";
  const std::string page = dir_.file("page.html"), png = dir_.file("page.png");
  ASSERT_EQ(run_process(kDump, {"--html", page, std::string(SOURCE_DIR) + "/examples/nqx/waterfall.nqx"}).exit_status, 0);
  std::vector<std::string> args = browser_flags(dir_.file("profile"));
  args.insert(args.end(), {"--screenshot=" + png, "--window-size=1100,900", "file://" + page});
  const ProcessResult r = run_process(kChromium, args);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_GT(read_file(png).size(), 20000u);  // a drawn page, not a blank one
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A power spectrum waterfall of 12 scans whose peak moves up from scan to scan.
std::vector<unsigned char> moving_peak(int16_t scans) {
  NqxImageBuilder b = register_like_builder(scans, 64, false);
  b.data[0].y_is_power = 1;
  for (int s = 0; s < scans; ++s) {
    for (int i = 0; i < 64; ++i) b.y_values[static_cast<size_t>(s * 64 + i)] = i == 10 + 3 * s ? 1.0f : 1e-4f * (1 + i % 3);
  }
  return b.build();
}

// The probe of a colour map: the map is an image, a hover on a scan's row
// shows that scan beneath, a click keeps it, the lines view shows them all.
const char* const kMapProbe = R"JS(
<script>
(function () {
  const out = [], map = window.nqxMaps[0], chart = map.chart;
  const r = map.svg.getBoundingClientRect(), n = map.scanValues.length;
  const rowY = s => r.top + map.box.top + map.box.height * (1 - (s + 0.5) / n);
  const at = (s, type) => map.svg.dispatchEvent(new MouseEvent(type, {clientX: r.left + map.box.left + 40, clientY: rowY(s), bubbles: true}));
  out.push("maps " + window.nqxMaps.length + " image " + map.svg.querySelector("image.colour-map").getAttribute("href").slice(0, 22));
  out.push("scale " + chart.scale + " colour-bar " + (map.svg.querySelector("rect.colour-bar") !== null));
  at(5, "mousemove");
  out.push("hover scan " + map.readout.getAttribute("data-scan") + " beneath " + chart.svg.getAttribute("data-drawn-lines") +
           " " + chart.lines.filter(l => l.shown).map(l => l.name).join(","));
  at(5, "mousedown"); at(5, "mouseup"); at(8, "mousemove");
  out.push("kept " + map.pinned + " " + chart.lines.filter(l => l.shown).map(l => l.name).join(","));
  map.svg.parentNode.parentNode.querySelector("input.view-lines").click();
  out.push("lines " + chart.svg.getAttribute("data-drawn-lines") + " map hidden " + (map.holder.style.display === "none"));
  window.probeOut = out;
})();
</script>
)JS";

TEST_F(Page, AWaterfallOfManyScansIsAColourMapWithTheScanUnderThePointerBeneath) {
  const std::string file = dir_.file("waterfall.nqx"), page = dir_.file("page.html");
  write_bytes(file, moving_peak(12));
  expect_chart_renders(file);
  const std::string svg = read_file(dir_.file("chart.svg"));
  EXPECT_NE(svg.find("class=\"colour-map\""), std::string::npos);
  EXPECT_NE(svg.find("Power (dB re 1 V\u00b2)</text>"), std::string::npos);  // the colour bar's label
  ASSERT_EQ(run_process(kDump, {"--html", page, file}).exit_status, 0);
  if (!has_browser()) GTEST_SKIP() << kChromium << " is not installed";
  const std::vector<std::string> lines = probe(dir_, page, kMapProbe);
  EXPECT_EQ(lines, (std::vector<std::string>{"maps 1 image data:image/png;base64,",
                                             "scale db colour-bar true",
                                             "hover scan 5 beneath 1 scan 6",
                                             "kept true scan 6",
                                             "lines 12 map hidden true"}));
  // --lines: the page starts with the lines, the map a click away.
  ASSERT_EQ(run_process(kDump, {"--force", "--lines", "--html", page, file}).exit_status, 0);
  EXPECT_NE(read_file(page).find("\"map_first\":false"), std::string::npos);
  expect_explorable(file);
}

// The probe of a page's values: each chart's lines, and of each the x and
// the value of every point it draws.
const char* const kValuesProbe = R"JS(
<script>
(function () {
  const out = [];
  window.nqxCharts.forEach((chart, n) => {
    const [a, b] = chart.shownRange;
    for (const line of chart.lines) {
      let text = "chart " + n + " " + line.name + ":";
      for (let i = a; i <= b; i++) text += " " + chart.at(i, line) + "=" + chart.raw(line, i);
      out.push(text);
    }
  });
  window.probeOut = out;
})();
</script>
)JS";

// --scans, --points and --x-range give a page of exactly that part: its
// charts draw the lines of those scans over those points, with the values
// of the whole page's.
TEST_F(Page, ASlicedPageShowsExactlyThatPart) {
  const std::string file = dir_.file("waterfall.nqx"), whole = dir_.file("whole.html");
  write_bytes(file, moving_peak(12));
  ASSERT_EQ(run_process(kDump, {"--html", whole, file}).exit_status, 0);
  const struct Part {
    std::vector<std::string> options;
  } parts[] = {
      {{"--scans", "3:5", "--points", "10:20"}},
      {{"--scans", "3:5", "--x-range", "250:500"}},  // points 10 to 20 lie from 250 to 500 Hz
  };
  for (const Part& part : parts) {
    const std::string page = dir_.file("part.html");
    std::vector<std::string> arguments = {"--force", "--html", page};
    arguments.insert(arguments.end(), part.options.begin(), part.options.end());
    arguments.push_back(file);
    ASSERT_EQ(run_process(kDump, arguments).exit_status, 0);
    EXPECT_NE(read_file(page).find("\"first\":10,\"last\":20,"), std::string::npos);
    if (!has_browser()) GTEST_SKIP() << kChromium << " is not installed";
    std::vector<std::string> expected;
    for (const std::string& line : probe(dir_, whole, kValuesProbe)) {
      for (const char* scan : {"scan 4:", "scan 5:", "scan 6:"}) {
        if (line.find(std::string(" ") + scan) == std::string::npos) continue;
        // The points from 10 to 20 of the whole line.
        std::istringstream points(line.substr(line.find(':') + 1));
        std::string kept = line.substr(0, line.find(':') + 1), point;
        for (int i = 0; points >> point; ++i) {
          if (i >= 10 && i <= 20) kept += " " + point;
        }
        expected.push_back(kept);
      }
    }
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(probe(dir_, page, kValuesProbe), expected);
  }
}

// A file whose values are more than a page holds: the page is reduced to
// what it can show and says so; it stays explorable (the map, the scan rows
// beneath it, zoom, the readout); a page of a small part holds every value.
TEST_F(Page, ABigFilesPageIsReducedToWhatItCanShow) {
  NqxImageBuilder b = register_like_builder(320, 16384, false);
  b.data[0].x_domain = NQX_DOMAIN_TIME;
  b.data[0].x_increment = 1.0 / 4096;
  for (int i = 100; i <= 320; ++i) b.scan_values.push_back(static_cast<float>(i));
  for (size_t i = 0; i < b.y_values.size(); ++i) {
    b.y_values[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i % 16384) * (1 + static_cast<double>(i / 16384) / 64)));
  }
  const std::string file = dir_.file("big.nqx"), page = dir_.file("page.html");
  write_bytes(file, b.build());
  ASSERT_EQ(run_process(kDump, {"--html", page, file}).exit_status, 0);
  const std::string html = read_file(page);
  EXPECT_LT(html.size(), 8u << 20) << "a page of " << html.size() << " bytes for a file of 21 MB";
  EXPECT_NE(html.find("<p class=\"note\">Reduced to what the page can show: in \u201cTrace fixture: Linear Spectral\u201d "
                      "each column of a line stands for up to 4 points of up to 2 scans (a row of the colour map) and "
                      "keeps the 2 values with the lowest and the highest value, exact,"),
            std::string::npos);
  EXPECT_NE(html.find("\"reduced\":{\"points\":16384,\"first_point\":0,\"points_per_column\":4,\"scans_per_row\":2,"),
            std::string::npos);
  // A small part: every value, and no note; of few points of every scan
  // too (the page holds each vector up to the last point it shows).
  const std::string part = dir_.file("part.html");
  for (const std::vector<std::string>& slice :
       std::vector<std::vector<std::string>>{{"--scans", "10:11", "--points", "100:200"}, {"--points", "100:200"}}) {
    std::vector<std::string> arguments = {"--force", "--html", part};
    arguments.insert(arguments.end(), slice.begin(), slice.end());
    arguments.push_back(file);
    ASSERT_EQ(run_process(kDump, arguments).exit_status, 0);
    EXPECT_EQ(read_file(part).find("class=\"note\""), std::string::npos);
    EXPECT_NE(read_file(part).find("\"first\":100,\"last\":200,"), std::string::npos);
  }
  if (!has_browser()) GTEST_SKIP() << kChromium << " is not installed";
  const std::vector<std::string> map = probe(dir_, page, kMapProbe);
  ASSERT_EQ(map.size(), 5u);
  EXPECT_EQ(map[0], "maps 1 image data:image/png;base64,");
  EXPECT_EQ(map[2], "hover scan 5 beneath 1 scans 11\u201312");  // the map's sixth row: two scans
  EXPECT_EQ(map[4], "lines 160 map hidden true");
  const std::vector<std::string> lines = probe(dir_, page);
  std::map<std::string, std::string> seen;
  for (const std::string& line : lines) {
    const size_t space = line.find(' ', line.find(' ') + 1);
    seen[line.substr(0, space)] = line.substr(space + 1);
  }
  EXPECT_NE(seen["chart 0"].rfind("drawn 0 ", 0), 0u) << seen["chart 0"];
  EXPECT_NE(seen["hover 0"].find(" | scans 1\u20132: "), std::string::npos) << seen["hover 0"];
  std::istringstream zoom(seen["zoom 0"]);
  std::string word;
  int a = 0, z = 0, za = 0, zb = 0;
  zoom >> word >> a >> z >> word >> za >> zb;
  EXPECT_EQ(a, 0);
  EXPECT_EQ(z, 8191);  // 4,096 columns of 2 kept values
  EXPECT_LT(zb - za, z - a) << seen["zoom 0"];
  EXPECT_EQ(seen["reset 0"], "0 8191 true");
}

// The probe of the scale switch: the y axis as each choice draws it.
const char* const kScaleProbe = R"JS(
<script>
(function () {
  const out = [];
  window.nqxCharts.forEach((chart, n) => {
    const ticks = () => Array.from(chart.svg.querySelectorAll("text.y-tick")).map(t => t.textContent);
    const state = () => chart.scale + " log " + chart.y.log + " finite " + (isFinite(chart.y.lo) && isFinite(chart.y.hi)) +
                        " ticks " + ticks().slice(0, 3).join(",") + " note " + chart.note.textContent;
    out.push("start " + n + " " + state());
    for (const scale of ["log", "linear", "db"]) {
      chart.section.querySelector("input." + scale).click();
      out.push(scale + " " + n + " " + state());
    }
  });
  window.probeOut = out;
})();
</script>
)JS";

TEST_F(Page, TheScaleSwitchGoesBetweenLinearLogAndDecibels) {
  // A power spectrum with a bin of 0, which no log or dB axis holds.
  NqxImageBuilder b = trace_like_builder(1, 8, false);
  b.data[0].y_is_power = 1;
  b.y_values = {1, 0.1f, 0.01f, 0.001f, 0, 0.1f, 1, 0.5f};
  const std::string file = dir_.file("power.nqx"), page = dir_.file("page.html");
  write_bytes(file, b.build());
  ASSERT_EQ(run_process(kDump, {"--html", page, file}).exit_status, 0);
  if (!has_browser()) GTEST_SKIP() << kChromium << " is not installed";
  const std::string below = "note \u25be 1 point below the axis, drawn on its bottom";
  EXPECT_EQ(probe(dir_, page, kScaleProbe),
            (std::vector<std::string>{"start 0 db log false finite true ticks -30,-20,-10 " + below,
                                      "log 0 log log true finite true ticks 0.001,0.01,0.1 " + below,
                                      "linear 0 linear log false finite true ticks 0,0.2,0.4 note ",
                                      "db 0 db log false finite true ticks -30,-20,-10 " + below}));
  // A linear spectrum starts linear, and --log-y starts on a log axis.
  ASSERT_EQ(run_process(kDump, {"--force", "--log-y", "--html", page, std::string(SOURCE_DIR) + "/examples/nqx/spectrum.nqx"}).exit_status, 0);
  const std::vector<std::string> lines = probe(dir_, page, kScaleProbe);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "start 0 log log true finite true ticks 0.0001,0.001,0.01 note ");
}

TEST_F(Page, ValuesThatAreInfiniteOrBeyondTheFloatRangeAreGapsWithANote) {
  NqxImageBuilder b = trace_like_builder(1, 64, true);
  for (size_t i = 0; i < b.y_values.size(); ++i) b.y_values[i] = 0.01f * static_cast<float>(1 + i % 7);
  b.y_values[10] = INFINITY;
  b.y_values[21] = -INFINITY;
  b.y_values[40] = b.y_values[41] = 3.4e38f;  // finite parts of a magnitude beyond the float range
  const std::string file = dir_.file("inf.nqx"), page = dir_.file("page.html");
  write_bytes(file, b.build());
  expect_chart_renders(file);
  EXPECT_NE(read_file(dir_.file("chart.svg")).find(">3 values infinite or beyond the float range, drawn as gaps</text>"),
            std::string::npos);
  ASSERT_EQ(run_process(kDump, {"--html", page, file}).exit_status, 0);
  if (!has_browser()) GTEST_SKIP() << kChromium << " is not installed";
  const std::vector<std::string> lines = probe(dir_, page, kScaleProbe);
  ASSERT_EQ(lines.size(), 4u);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find(" finite true "), std::string::npos) << line;
    EXPECT_NE(line.find("note 3 values infinite or beyond the float range, drawn as gaps"), std::string::npos) << line;
  }
  EXPECT_NE(lines[0].find(" ticks 0,0.02,0.04 "), std::string::npos) << lines[0];  // the finite values set the axis
  expect_explorable(file);
}

}  // namespace
