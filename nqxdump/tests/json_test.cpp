// The JSON writer's escaping and numbers, and --json as a script reads it: a
// JSON parser loads the document, and its records and values are compared with
// the fields the file was built from and with --csv. Also -o DIR.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "frame/testing/files.h"
#include "frame/testing/process.h"
#include "frame/testing/temp_dir.h"
#include "nqx/fixture/nqx_image_builder.h"
#include "nqx/fields.h"
#include "nqx/units.h"
#include "nqxdump/json_writer.h"
#include "nqxdump/number_text.h"
#include "nqxdump/tests/json_schema_check.h"

using namespace frame;
using namespace nqx;
using namespace nqxdump;

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kDump = DUMP_PROGRAM;
const std::string kPython = "/usr/bin/python3";

// Gives the text a JsonWriter prints when `write` drives it, caught in a memory stream. `write` is
// a plain function pointer, so the lambdas passed in must capture nothing. With indent 0 the
// document is one line without a final newline; with indent 2 it is broken into lines and ends
// with one.
std::string written(void (*write)(JsonWriter&), int indent) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  JsonWriter json(out, indent);
  write(json);
  // open_memstream brings text and size up to date on a flush or close, so the copy below must
  // come after this. The buffer is then the caller's to free.
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

TEST(JsonWriter, StringsAreEscapedAndNumbersShortest) {
  const struct {
    const char* text;
    const char* json;
  } strings[] = {
      {"plain", "\"plain\""},
      {"a \"quoted\" \\ path", "\"a \\\"quoted\\\" \\\\ path\""},
      {"line\nend\ttab\x01", "\"line\\nend\\ttab\\u0001\""},
      {"</script><b>&", "\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\""},
      {"g\u00b2", "\"g\u00b2\""},
      // Bytes that are not UTF-8 (Latin-1, a sequence cut short, a surrogate,
      // an overlong slash) are shown as the text \xNN.
      {"caf\xe9.nqx", "\"caf\\\\xe9.nqx\""},
      {"\xe2\x82", "\"\\\\xe2\\\\x82\""},
      {"\xed\xa0\x80", "\"\\\\xed\\\\xa0\\\\x80\""},
      {"\xc0\xaf", "\"\\\\xc0\\\\xaf\""},
      {"\xf0\x9f\x93\x88", "\"\xf0\x9f\x93\x88\""},
  };
  for (const auto& c : strings) EXPECT_EQ(json_string(c.text), c.json) << c.text;

  const std::string numbers = written(
      [](JsonWriter& json) {
        json.begin_inline_array();
        // The second argument marks a value of float precision, for which 0.1 is enough to read
        // the same float back. Treated as a double, 0.1f would need 0.10000000149011612.
        json.number(0.1f, true);
        json.number(0.1);
        json.number(1000);
        json.number(3e-7f, true);
        json.number(1e20, true);
        // JSON has no spelling for NaN or the infinities, so both come out as null.
        json.number(NAN);
        json.number(-INFINITY, true);
        // Negative zero keeps its sign and a fraction. Python would read a bare -0 as the integer
        // 0 and lose the sign.
        json.number(-0.0f, true);
        json.integer(-99);
        json.boolean(true);
        json.null();
        json.end_array();
      },
      0);
  EXPECT_EQ(numbers, "[0.1,0.1,1000,3e-07,1e+20,null,null,-0.0,-99,true,null]");
}

TEST(JsonWriter, NestingIsIndentedAndInlineArraysStayOnOneLine) {
  const std::string text = written(
      [](JsonWriter& json) {
        json.begin_object();
        json.key("a");
        json.integer(1);
        json.key("empty");
        // An object closed without a member prints as {} with no line break inside.
        json.begin_object();
        json.end_object();
        json.key("list");
        // With an indent set, the items of an inline array are parted by a comma and a blank; at
        // indent 0, as in the test above, by the comma alone.
        json.begin_inline_array();
        json.integer(1);
        json.integer(2);
        json.end_array();
        json.key("objects");
        json.begin_array();
        json.begin_object();
        json.key("b");
        json.string("c");
        json.end_object();
        json.end_array();
        json.end_object();
      },
      2);
  EXPECT_EQ(text,
            "{\n  \"a\": 1,\n  \"empty\": {},\n  \"list\": [1, 2],\n  \"objects\": [\n    {\n"
            "      \"b\": \"c\"\n    }\n  ]\n}\n");
}

// What a script sees: loads the document with Python's json module and prints
// one line per fact, numbers as Python reads them.
const char* const kReader = R"PY(
import json, sys
doc = json.load(sys.stdin)
for f in doc["files"]:
    print("file", f["name"].rsplit("/", 1)[-1], f["size"], f["directory"]["y_data"]["offset"], f["check"]["sound"])
    for r in f["records"]:
        print("record", r["kind"], r["offset"], r["size"], r.get("in_directory", True))
        if "timestamp" in r:
            print(" timestamp", r["timestamp"])
        for k in ("data_label", "x_domain", "point_count", "x_increment", "x_start_f", "meas_title", "scan_count"):
            if k in r["fields"]:
                print(" field", k, repr(r["fields"][k]), r["code_names"].get(k, "-"))
        if "x_unit" in r["fields"]:
            u = r["fields"]["x_unit"]
            print(" unit", u["label"], repr(u["factor"]), u["exponents"])
    for d in f.get("data", []):
        print("data", d["data_header"], d["x_unit"], d["y_unit"], d["complex"], d["valid"]["first"], d["valid"]["count"])
        for v in d["vectors"]:
            cols = [v["x"]] + ([v["re"], v["im"]] if d["complex"] else [v["y"]])
            print("vector", v["scan"], " ".join(",".join(repr(c[i]) for c in cols) for i in range(len(v["x"]))))
)PY";

// Runs a reader script over a document, which must be one the schema
// describes; what it prints.
std::string read_by_script(const TempDir& dir, const std::string& document, const char* reader = kReader) {
  // The schema check comes first because Python's json.load also accepts NaN and Infinity, which
  // strict JSON forbids; the reader alone would let them pass.
  nqxdump_testing::expect_valid_document(document);
  // Both files are rewritten by a later call with the same directory, so a test can read several
  // documents in turn. The unnamed streams close at the end of their statements, before the
  // process starts.
  std::ofstream(dir.file("reader.py")) << reader;
  std::ofstream(dir.file("doc.json")) << document;
  // The shell is here for the redirection to standard input. Its single quotes cope with blanks in
  // the directory's path, but not with a single quote in it.
  const ProcessResult r = run_process("/bin/sh", {"-c", kPython + " '" + dir.file("reader.py") + "' < '" + dir.file("doc.json") + "'"});
  // Not fatal: the facts printed before a script error are still returned, and the caller's own
  // checks then show how far the reader got.
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out;
}

// The final newline makes no extra empty line, and empty text gives an empty list, so callers
// check the count before they index.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// strtod rounds correctly, so two spellings of one double compare equal here. A cell that is not a
// number becomes 0 without an error, which is why the callers also check how many cells came back.
std::vector<double> numbers_of(const std::string& text, char separator) {
  std::vector<double> numbers;
  std::string cell;
  std::istringstream in(text);
  while (std::getline(in, cell, separator)) numbers.push_back(std::strtod(cell.c_str(), nullptr));
  return numbers;
}

// The whole line must match, including the blank that kReader puts before the facts belonging to a
// record.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// For the tests that need Python. Without the interpreter or its json module they are skipped
// before their body runs, while the JsonWriter tests above still run. A missing jsonschema module
// is not looked for here and makes the tests fail instead.
class Json : public testing::Test {
 protected:
  void SetUp() override {
    if (std::system((kPython + " -c 'import json' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << kPython << " is missing";
  }
  TempDir dir_;
};

TEST_F(Json, RecordsAndValuesReadBackAsTheFileHoldsThem) {
  NqxImageBuilder b = register_like_builder(2, 3, true);
  b.data[0].x_domain = 6;
  b.data[0].x_spacing = 1;
  b.data[0].x_start = std::pow(10.0, 0.7);
  b.data[0].x_increment = std::pow(10.0, 0.3);
  b.data[0].x_start_f = 0.1f;
  set_unit(&b.channels[0].eu_unit, UNIT_G);
  b.file.year = 1991;
  b.file.month_day = 1224;
  b.file.hour_minute = 905;
  const std::string path = dir_.file("w.nqx");
  write_file(path, b.build());

  const ProcessResult json = run_process(kDump, {"--json", "--values", path});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  const std::vector<std::string> facts = lines_of(read_by_script(dir_, json.out));
  ASSERT_FALSE(facts.empty());
  EXPECT_EQ(facts[0], "file w.nqx " + std::to_string(read_file(path).size()) + " 1190 True");
  for (const char* line : {
           "record file header 2 64 True",
           " timestamp 1991-12-24T09:05",
           "record data header 206 134 True",
           " field data_label 'Linear Spectral' -",
           " field x_domain 6 octave bands",
           " field point_count 3 -",
           " field x_start_f 0.1 -",
           " unit Hz 6.28319 [0, 0, -2, 0, 0, 0, 0, 2]",
           "record scan header 758 432 True",
           " field scan_count 2 -",
           "record extra record 742 16 True",
           "data 0 Hz g True 0 3",
       }) {
    EXPECT_TRUE(has_line(facts, line)) << line << "\n"
                                       << read_by_script(dir_, json.out);
  }

  // The values as the script reads them are the CSV's, number for number.
  const ProcessResult csv = run_process(kDump, {"--csv", "--plain", path});
  ASSERT_EQ(csv.exit_status, 0) << csv.err;
  const std::vector<std::string> rows = lines_of(csv.out);
  ASSERT_EQ(rows.size(), 5u);  // ids, units, three points
  std::vector<std::string> vectors;
  for (const std::string& fact : facts) {
    if (fact.rfind("vector ", 0) == 0) vectors.push_back(fact.substr(fact.find(' ', 7) + 1));
  }
  ASSERT_EQ(vectors.size(), 2u);  // two scans
  for (size_t point = 0; point < 3; ++point) {
    const std::vector<double> row = numbers_of(rows[point + 2], ',');
    ASSERT_EQ(row.size(), 5u);
    for (size_t scan = 0; scan < 2; ++scan) {
      std::istringstream points(vectors[scan]);
      std::string cells;
      for (size_t i = 0; i <= point; ++i) points >> cells;
      const std::vector<double> values = numbers_of(cells, ',');
      ASSERT_EQ(values.size(), 3u);
      EXPECT_EQ(values[0], row[0]) << "x of point " << point;
      EXPECT_EQ(values[1], row[1 + 2 * scan]) << "re of point " << point << " scan " << scan;
      EXPECT_EQ(values[2], row[2 + 2 * scan]) << "im of point " << point << " scan " << scan;
    }
  }
  EXPECT_EQ(numbers_of(rows[3], ',')[0], 10.0);  // the second band centre, without noise
}

TEST_F(Json, SeveralFilesInOneDocumentAndADamagedOneAsFarAsItReads) {
  const std::string sound = dir_.file("a.nqx");
  write_file(sound, trace_like_builder(1, 4, false).build());
  Bytes damaged = trace_like_builder(1, 4, false).build();
  damaged.resize(damaged.size() - 4);  // the y data runs past the end
  const std::string cut = dir_.file("cut.nqx");
  write_file(cut, damaged);
  const ProcessResult r = run_process(kDump, {"--json", sound, cut});
  // One damaged input makes the whole run fail, yet the document still holds both files and must
  // satisfy the schema.
  EXPECT_EQ(r.exit_status, 1);
  // rfind with position 0 tests for a prefix, so the first message must be about the cut file and
  // not about the sound one.
  EXPECT_EQ(r.err.rfind("nqxdump: " + cut + ": ", 0), 0u) << r.err;
  const std::vector<std::string> facts = lines_of(read_by_script(dir_, r.out));
  EXPECT_TRUE(has_line(facts, "file a.nqx " + std::to_string(read_file(sound).size()) + " 550 True"));
  EXPECT_TRUE(has_line(facts, "file cut.nqx " + std::to_string(damaged.size()) + " 550 False"));
}

TEST_F(Json, RecordsOfTheWrongKindOrSizeAreDescribedOnlyWithinTheFile) {
  Bytes bytes = trace_like_builder(1, 4, false).build();
  // The data header, last of its list before the vectors, claims to be a
  // channel header (192 bytes) of an impossible size; the file ends 134 bytes on.
  struct Damage {
    // The three cases are a type no record has together with a negative size, a channel header
    // whose plausible 192 bytes would end at 206 + 192 = 398 in a file of 340 bytes, and the right
    // type with size -1.
    int16_t type;
    int32_t size;
  } const cases[] = {{9999, INT32_MIN}, {14, 192}, {12, -1}};
  for (const Damage& c : cases) {
    // Keeps everything up to the end of the data header. The lists that the file header announces
    // behind it now lie outside the file.
    Bytes damaged(bytes.begin(), bytes.begin() + 206 + 134);
    // A record begins with a 2-byte type, and its 4-byte size follows directly, so the size is not
    // aligned to 4.
    put_be16(damaged, 206, c.type);
    put_be32(damaged, 206 + 2, c.size);
    const std::string path = dir_.file("damaged.nqx");
    write_file(path, damaged);
    const ProcessResult r = run_process(kDump, {"--json", path});
    EXPECT_EQ(r.exit_status, 1) << c.type;
    // The call also runs the schema check, so the description of a record that cannot be read has
    // to keep to the schema as well.
    EXPECT_FALSE(read_by_script(dir_, r.out).empty()) << c.type;  // a document that parses
  }
}

TEST_F(Json, OutputDirectoryHoldsOneFilePerInputAndNeverReplacesWithoutForce) {
  const std::string a = dir_.file("a.nqx"), b = dir_.file("b.nqx");
  write_file(a, trace_like_builder(1, 4, false).build());
  write_file(b, register_like_builder(2, 3, false).build());
  TempDir out;
  // Two formats and two inputs give four files. The format's suffix is added to the full input
  // name, so a.nqx becomes a.nqx.csv and nothing goes to standard output.
  ProcessResult r = run_process(kDump, {"--json", "--csv", "-o", out.path(), a, b});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(out.names(), (std::vector<std::string>{"a.nqx.csv", "a.nqx.json", "b.nqx.csv", "b.nqx.json"}));
  // An output file holds byte for byte what the same option prints to standard output.
  EXPECT_EQ(read_file(out.file("b.nqx.csv")), run_process(kDump, {"--csv", b}).out);
  EXPECT_TRUE(has_line(lines_of(read_by_script(dir_, read_file(out.file("a.nqx.json")))),
                       "file a.nqx " + std::to_string(read_file(a).size()) + " 550 True"));

  // Every output is checked before the first is written.
  std::ofstream(out.file("b.nqx.csv")) << "mine";
  // The a.nqx.csv of the first run is still there and is the one reported. The text "mine" shows
  // whether the later output was touched.
  r = run_process(kDump, {"--csv", "-o", out.path(), a, b});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "nqxdump: File '" + out.file("a.nqx.csv") + "' exists\n");
  EXPECT_EQ(read_file(out.file("b.nqx.csv")), "mine");
  r = run_process(kDump, {"--csv", "--force", "-o", out.path(), a, b});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(read_file(out.file("b.nqx.csv")), run_process(kDump, {"--csv", b}).out);
}

// Every file under `dir`, as paths relative to it, sorted.
std::vector<std::string> tree_of(const std::string& dir) {
  std::vector<std::string> files;
  // The order of directory iteration is unspecified, hence the sort below. Folders are not listed
  // themselves; they show in the paths of their files.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), dir).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(Json, OutputDirectoryKeepsTheFoldersOfInputsOfOneName) {
  // 10TONQX names its files 1.DAT, 2.DAT ... in every folder.
  std::filesystem::create_directories(dir_.file("run/a"));
  std::filesystem::create_directories(dir_.file("run/b/late"));
  write_file(dir_.file("run/a/1.DAT"), trace_like_builder(1, 4, false).build());
  write_file(dir_.file("run/b/1.DAT"), register_like_builder(12, 5, false).build());
  Bytes damaged = trace_like_builder(1, 4, false).build();
  // Losing the last 4 bytes leaves the y data record longer than the file, so this input can be
  // described but not exported.
  damaged.resize(damaged.size() - 4);
  write_file(dir_.file("run/b/late/2.DAT"), damaged);
  const TempDir out;
  ProcessOptions in_run;
  in_run.working_directory = dir_.file("run/b");  // inputs named from elsewhere, "../" and all
  // Taken from run/b these are run/a/1.DAT, run/b/1.DAT and run/b/late/2.DAT. Their common folder
  // is run, so the outputs are placed by what follows it: a/, b/ and b/late/.
  const std::vector<std::string> inputs = {"../a/1.DAT", "1.DAT", "./late/../late/2.DAT"};
  std::vector<std::string> args = {"--csv", "--json", "--svg", "--html", "-o", out.path()};
  args.insert(args.end(), inputs.begin(), inputs.end());
  ProcessResult r = run_process(kDump, args, in_run);
  EXPECT_EQ(r.exit_status, 1);  // the damaged file is described in JSON and not exported
  // The message names the input as it was given on the command line, while the output path below
  // has its dots resolved.
  EXPECT_EQ(r.err.rfind("nqxdump: ./late/../late/2.DAT: ", 0), 0u) << r.err;
  // Four formats for each of the two sound files and one JSON document for the damaged one: nine
  // files, the number checked again after the forced run.
  EXPECT_EQ(tree_of(out.path()), (std::vector<std::string>{
                                     "a/1.DAT.csv", "a/1.DAT.html", "a/1.DAT.json", "a/1.DAT.svg",
                                     "b/1.DAT.csv", "b/1.DAT.html", "b/1.DAT.json", "b/1.DAT.svg",
                                     "b/late/2.DAT.json"}));
  nqxdump_testing::expect_valid_files({out.file("a/1.DAT.json"), out.file("b/1.DAT.json"), out.file("b/late/2.DAT.json")});
  EXPECT_EQ(read_file(out.file("b/1.DAT.csv")), run_process(kDump, {"--csv", dir_.file("run/b/1.DAT")}).out);
  const TempDir single;
  // An SVG written for one file alone must equal the one from the run over several, so nothing may
  // carry over from one input to the next.
  ASSERT_EQ(run_process(kDump, {"--svg", single.file("1.svg"), dir_.file("run/b/1.DAT")}).exit_status, 0);
  EXPECT_EQ(read_file(out.file("b/1.DAT.svg")), read_file(single.file("1.svg")));

  // Nothing is written when one output exists, unless --force.
  r = run_process(kDump, args, in_run);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "nqxdump: File '" + out.path() + "/a/1.DAT.svg' exists\n");
  // With one output gone, the forced run has to create this file as well as replace the others;
  // the count of nine shows that it came back. The exit status stays 1 because of the damaged
  // input.
  std::filesystem::remove(out.file("a/1.DAT.svg"));
  args.insert(args.begin(), "--force");
  EXPECT_EQ(run_process(kDump, args, in_run).exit_status, 1);
  EXPECT_EQ(tree_of(out.path()).size(), 9u);

  // Standard input is named "stdin".
  const TempDir piped;
  r = run_process("/bin/sh", {"-c", "'" + kDump + "' --csv -o '" + piped.path() + "' - < 1.DAT"}, in_run);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(piped.names(), std::vector<std::string>{"stdin.csv"});

  // One input named twice would give two outputs of one name.
  r = run_process(kDump, {"--svg", "-o", out.path(), "--force", "1.DAT", ".//1.DAT"}, in_run);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "nqxdump: two outputs of this run are both named '" + out.path() + "/1.DAT.svg'\n");
}

// The facts of a --check --json document, one line per file and finding.
const char* const kCheckReader = R"PY(
import json, sys
doc = json.load(sys.stdin)
print("version", doc["schema_version"])
for f in doc["files"]:
    name = f["name"].rsplit("/", 1)[-1]
    if "error" in f:
        print("file", name, "error", f["error"].split(": ")[-1], f.get("name_hex", "-")[-12:])
        continue
    print("file", name, f["size"], f["check"]["sound"])
    for g in f["check"]["findings"]:
        print(" ", g["severity"], g["record"], g.get("index", "-"), g["offset"], g["text"])
)PY";

// Covers the kinds of entry a check document can hold here: a sound file, one with two problems,
// one with a remark, one that is no NQX file and one that cannot be opened.
TEST_F(Json, CheckAsJsonGivesEachFindingWithItsPlace) {
  const std::string sound = dir_.file("sound.nqx");
  write_file(sound, trace_like_builder(1, 4, false).build());
  Bytes damaged = register_like_builder(3, 5, false).build();
  // The data header starts at 206. The file is then also cut, so one file has two independent
  // problems and both must be reported.
  put_be16(damaged, 206 + offsetof(NqxDataHeader, point_count), -3);
  damaged.resize(damaged.size() - 4);
  const std::string cut = dir_.file("cut.nqx");
  write_file(cut, damaged);
  const std::string latin1 = dir_.file("caf\xe9.nqx");  // a name that is not UTF-8
  write_file(latin1, trace_like_builder(1, 0, false).build());
  const std::string text = dir_.file("notes.txt");
  write_file(text, std::string("hello"));

  // A remark, here the file without points, leaves the exit status at 0.
  ProcessResult r = run_process(kDump, {"--check", "--json", sound, latin1});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  r = run_process(kDump, {"--check", "--json", sound, cut, latin1, text, dir_.file("missing.nqx")});
  EXPECT_EQ(r.exit_status, 1);  // as --check
  // Standard error names just the file that could not be opened. The findings about the others are
  // in the document.
  EXPECT_EQ(r.err, "nqxdump: File open of '" + dir_.file("missing.nqx") + "' failed: No such file or directory\n");
  const std::string facts = read_by_script(dir_, r.out, kCheckReader);
  // The y data record takes 6 + 3 * 5 * 4 = 66 bytes from 1190, so the sound file has 1256 bytes
  // and the cut one 1252. A finding without an index prints as "-", and one about the file as a
  // whole has neither record nor offset, which Python shows as None.
  EXPECT_EQ(facts,
            "version 1\n"
            "file sound.nqx " + std::to_string(read_file(sound).size()) + " True\n"
            "file cut.nqx " + std::to_string(damaged.size()) + " False\n"
            "  problem y data - 1190 y data at 1190: " + std::to_string(damaged.size() - 1190 + 4) +
            " bytes run past the end of the file (" + std::to_string(damaged.size()) + " bytes)\n"
            "  problem data header 0 206 data header 0: point count -3 is negative\n"
            "file caf\\xe9.nqx " + std::to_string(read_file(latin1).size()) + " True\n"
            "  remark data header 0 206 data header 0: no points (point count 0)\n"
            "file notes.txt 5 False\n"
            "  problem None - None not an NQX file: the format tag 42 00 is missing\n"
            "file missing.nqx error No such file or directory -\n")
      ;
  // The exact bytes of a name that is not UTF-8.
  EXPECT_NE(r.out.find("\"name_hex\": \""), std::string::npos);
  // The file's own name in hex, with e9 as the single byte between "caf" and ".nqx". The temporary
  // directory comes before it and varies, so the end is matched, fixed by the closing quote.
  EXPECT_NE(r.out.find("636166e92e6e7178\""), std::string::npos) << r.out;
}

TEST_F(Json, ValuesThatAreNotFiniteAreNullWithTheirStoredBits) {
  NqxImageBuilder b = register_like_builder(2, 4, false);
  // The values lie scan after scan with four points each: indexes 1 and 2 belong to scan 0, and
  // index 6 = 1 * 4 + 2 is point 2 of scan 1. The document numbers them within their scan, so that
  // one is y[2].
  b.y_values[1] = INFINITY;
  b.y_values[2] = -INFINITY;
  b.y_values[6] = std::numeric_limits<float>::quiet_NaN();
  b.data[0].x_increment_f = std::numeric_limits<float>::quiet_NaN();
  b.data[0].x_start = -INFINITY;
  b.channels[1].eu_unit.factor = INFINITY;
  b.scan_values[1] = std::numeric_limits<float>::quiet_NaN();
  const std::string path = dir_.file("inf.nqx");
  write_file(path, b.build());
  const ProcessResult r = run_process(kDump, {"--json", "--values", path});
  // Values that are not finite are no damage: the run succeeds.
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.find("NaN"), std::string::npos);
  EXPECT_EQ(r.out.find("Infinity"), std::string::npos);
  const char* const reader = R"PY(
import json, sys
doc = json.load(sys.stdin)
f = doc["files"][0]
for r in f["records"]:
    if "raw_bits" in r:
        print(r["kind"], r.get("index", "-"), sorted(r["raw_bits"].items()))
for v in f["data"][0]["vectors"]:
    print("scan", v["scan"], v["y"][:3], sorted(v.get("raw_bits", {}).items()))
)PY";
  const std::string facts = read_by_script(dir_, r.out, reader);
  // The bits have the width of the stored field: 8 hex digits for a float such as x_increment_f,
  // 16 for the double x_start. They tell apart what null cannot: 7F800000 is plus infinity,
  // FF800000 minus infinity and 7FC00000 a quiet NaN.
  EXPECT_EQ(facts,
            "data header 0 [('x_increment_f', '7FC00000'), ('x_start', 'FFF0000000000000')]\n"
            "channel header 1 [('eu_unit.factor', '7F800000')]\n"
            "scan header - [('scan_values[1]', '7FC00000')]\n"
            "scan 0 [" + shortest_text(sample_value(0), true) + ", None, None] [('y[1]', '7F800000'), ('y[2]', 'FF800000')]\n"
            "scan 1 [" + shortest_text(sample_value(4), true) + ", " + shortest_text(sample_value(5), true) +
            ", None] [('y[2]', '7FC00000')]\n")
      ;
}

TEST_F(Json, ShowPicksTheRecordsAndFieldsOfTheDocument) {
  NqxImageBuilder b = register_like_builder(2, 3, false);
  b.channels[1].eu_unit.factor = -INFINITY;
  const std::string path = dir_.file("w.nqx");
  write_file(path, b.build());
  // The three selectors differ in reach: one field of the second channel header, one field of the
  // scan header, and the data header with all its fields.
  const ProcessResult r = run_process(kDump, {"--json", "--show", "channel.1.eu_unit,scan.scan_count,data", path});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const char* const reader = R"PY(
import json, sys
for f in json.load(sys.stdin)["files"]:
    print(sorted(f))
    for r in f["records"]:
        print(r["kind"], r.get("index", "-"), len(r["fields"]), list(r["fields"])[:2], r.get("raw_bits", {}), "scan_values" in r)
)PY";
  const std::string facts = read_by_script(dir_, r.out, reader);
  // Records come in file order, not in the order of the selectors, and a file entry has no check
  // or directory part. The channel's infinite factor keeps its raw bits because its field was
  // picked; the scan values were not picked and are absent.
  EXPECT_EQ(facts,
            "['name', 'records', 'size']\n"
            "data header 0 " + std::to_string(record_fields(NQX_DATA_HEADER)->fields.size()) +
            " ['record_type', 'record_size'] {} False\n"
            "channel header 1 1 ['eu_unit'] {'eu_unit.factor': 'FF800000'} False\n"
            "scan header - 1 ['scan_count'] {} False\n")
      ;
}

}  // namespace

namespace {

const char* const kSummaryReader = R"PY(
import json, sys
doc = json.load(sys.stdin)
for f in doc["files"]:
    if "summary" not in f:
        print("unreadable", f["name"], f["error"])
        continue
    print("file", f["name"], f["timestamp"], f.get("error", "sound"))
    for s in f["summary"]:
        print(" ", s["data_header"], s["label"], s["kind"], s["complex"], s["points"], s["scans"], s["x_first"], s["x_last"], s["x_unit"], s["y_unit"])
)PY";

}  // namespace

// --summary --json: one object per file, as the schema describes it; the
// values of --json --values with a slice are that part of the whole ones,
// each vector saying its first point.
TEST_F(Json, SummaryAndSlicedValuesAsTheSchemaDescribesThem) {
  NqxImageBuilder b = register_like_builder(5, 6, true);
  b.data[0].x_increment = 10;
  write_file(dir_.file("w.nqx"), b.build());
  write_file(dir_.file("t.nqx"), trace_like_builder(1, 4, false).build());
  const ProcessResult summary = run_process(kDump, {"--summary", "--json", dir_.file("w.nqx"), dir_.file("t.nqx")});
  EXPECT_EQ(summary.exit_status, 0) << summary.err;
  EXPECT_EQ(read_by_script(dir_, summary.out, kSummaryReader),
            "file " + dir_.file("w.nqx") + " None sound\n  0 Linear Spectral linear spectrum True 6 5 0 50 Hz V\n"
            "file " + dir_.file("t.nqx") + " None sound\n  0 Linear Spectral linear spectrum False 4 1 0 75 Hz V\n");
  // A damaged file is summed up as far as its records go, with its error;
  // one that cannot be read has its error alone.
  Bytes cut = trace_like_builder(1, 4, false).build();
  cut.resize(cut.size() - 4);
  write_file(dir_.file("cut.nqx"), cut);
  const ProcessResult damaged =
      run_process(kDump, {"--summary", "--json", dir_.file("cut.nqx"), dir_.file("gone.nqx"), dir_.file("t.nqx")});
  EXPECT_EQ(damaged.exit_status, 1);
  const std::string error_line = damaged.err.substr(0, damaged.err.find('\n'));
  EXPECT_EQ(read_by_script(dir_, damaged.out, kSummaryReader),
            "file " + dir_.file("cut.nqx") + " None " + error_line.substr(std::string("nqxdump: ").size()) +
            "\n  0 Linear Spectral linear spectrum False 4 1 0 75 Hz V\n"
            "unreadable " + dir_.file("gone.nqx") + " File open of '" + dir_.file("gone.nqx") +
            "' failed: No such file or directory\n"
            "file " + dir_.file("t.nqx") + " None sound\n  0 Linear Spectral linear spectrum False 4 1 0 75 Hz V\n");

  const ProcessResult whole = run_process(kDump, {"--json", "--values", dir_.file("w.nqx")});
  const ProcessResult sliced =
      run_process(kDump, {"--json", "--values", "--scans", "1:2", "--points", "2:4", dir_.file("w.nqx")});
  ASSERT_EQ(sliced.exit_status, 0) << sliced.err;
  std::vector<std::string> expected;
  for (const std::string& line : lines_of(read_by_script(dir_, whole.out))) {
    if (line.rfind("vector 1 ", 0) != 0 && line.rfind("vector 2 ", 0) != 0) {
      if (line.rfind("vector", 0) != 0) expected.push_back(line);
      continue;
    }
    std::istringstream points(line.substr(9));
    std::string kept = line.substr(0, 8);
    std::string point;
    for (int i = 0; points >> point; ++i) {
      if (i >= 2 && i <= 4) kept += " " + point;
    }
    expected.push_back(kept);
  }
  EXPECT_EQ(lines_of(read_by_script(dir_, sliced.out)), expected);
  EXPECT_NE(sliced.out.find("\"first_point\": 2"), std::string::npos);
}
