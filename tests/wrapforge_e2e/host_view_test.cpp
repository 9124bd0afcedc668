// What a host reads of a wrapper's parameters: the parameter-properties
// record (opcode 56) and the display texts, named values included, for a
// wrapper wrapforge made of the hints fixture with a small RDF file of its
// own (LADSPA_RDF_PATH); and the warnings for bad RDF input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "presented_view.h"
#include "program_run.h"
#include "test_files.h"
#include "vst_host.h"
#include "wrapper_fixture.h"

namespace {

namespace fs = std::filesystem;
using wrapforge_e2e::warningLines;

constexpr int32_t kGetParameterProperties = 56;
// The record's layout as a host reads it (VST 2.x, 152 bytes).
constexpr size_t kRecordBytes = 152;
// Bits of the flags word. The test compares the whole word with the row's expected value, so an
// extra bit fails as well as a missing one.
constexpr int32_t kSwitch = 1, kIntegerMinMax = 2, kFloatStep = 4;

// The decoded members are copies taken out of bytes. The raw record is kept beside them so that a
// test can also tell whether anything was written at all.
struct Properties {
    intptr_t answer = 0;
    float step = 0, smallStep = 0, largeStep = 0;
    std::string label, shortLabel;
    int32_t flags = 0;
    std::vector<unsigned char> bytes;
};

// Reads at most size bytes, so a text that fills its field without a terminating null comes back
// with size characters instead of running on into the next field. The caller keeps at + size
// within the buffer.
std::string field(const std::vector<unsigned char>& bytes, size_t at, size_t size) {
    const char* p = reinterpret_cast<const char*>(bytes.data() + at);
    return std::string(p, strnlen(p, size));
}

Properties propertiesOf(kvsthost::Effect& fx, int32_t index) {
    Properties p;
    // The fill is non-zero on purpose: a field that the effect leaves alone decodes to odd values
    // instead of a plausible zero or empty text, and an untouched record still equals the fill.
    p.bytes.assign(kRecordBytes, 0xA5);
    p.answer = fx.dispatch(kGetParameterProperties, index, 0, p.bytes.data());
    // The record is a plain byte buffer, so numbers are copied out with memcpy rather than read
    // through a cast pointer, which would break the aliasing rules.
    std::memcpy(&p.step, p.bytes.data() + 0, 4);
    std::memcpy(&p.smallStep, p.bytes.data() + 4, 4);
    std::memcpy(&p.largeStep, p.bytes.data() + 8, 4);
    p.label = field(p.bytes, 12, 64);
    std::memcpy(&p.flags, p.bytes.data() + 76, 4);
    p.shortLabel = field(p.bytes, 96, 8);
    return p;
}

// The count of values a host derives from the float step, as Ardour 7
// does: 1 + range / step, rounded up.
int32_t hostSteps(float step) { return static_cast<int32_t>(1.0 + std::ceil(1.0 / static_cast<double>(step))); }

// Leaves the parameter at the given value. A caller that needs another value afterwards has to set
// it again.
std::string displayAt(kvsthost::Effect& fx, int32_t index, float normalized) {
    fx.setParameter(index, normalized);
    return fx.getParameterDisplay(index).text;
}

// The hints fixture (descriptor 0, UniqueID 4906): parameter k is port k.
constexpr const char* kRdf = R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:ladspa="http://ladspa.org/ontology#">
  <ladspa:Plugin rdf:about="http://ladspa.org/ontology#4906">
    <ladspa:hasPort><ladspa:InputControlPort rdf:about="http://ladspa.org/ontology#4906.44"><ladspa:hasScale><ladspa:Scale>
      <ladspa:hasPoint><ladspa:Point rdf:value="0" ladspa:hasLabel="Bypassed"/></ladspa:hasPoint>
      <ladspa:hasPoint><ladspa:Point rdf:value="1" ladspa:hasLabel="Active"/></ladspa:hasPoint>
    </ladspa:Scale></ladspa:hasScale></ladspa:InputControlPort></ladspa:hasPort>
    <ladspa:hasPort><ladspa:InputControlPort rdf:about="http://ladspa.org/ontology#4906.52"><ladspa:hasScale><ladspa:Scale>
      <ladspa:hasPoint><ladspa:Point rdf:value="0" ladspa:hasLabel="Silence"/></ladspa:hasPoint>
      <ladspa:hasPoint><ladspa:Point rdf:value="5.0" ladspa:hasLabel="Half &quot;way&quot;"/></ladspa:hasPoint>
      <ladspa:hasPoint><ladspa:Point rdf:value="10" ladspa:hasLabel="A name of twenty-six bytes"/></ladspa:hasPoint>
      <ladspa:hasPoint><ladspa:Point rdf:value="seven" ladspa:hasLabel="Not a number"/></ladspa:hasPoint>
      <ladspa:hasPoint><ladspa:Point rdf:value="3" ladspa:hasLabel="A name far longer than any host would show of it, sixty-four bytes"/></ladspa:hasPoint>
    </ladspa:Scale></ladspa:hasScale></ladspa:InputControlPort></ladspa:hasPort>
    <ladspa:hasPort><ladspa:InputControlPort rdf:about="http://ladspa.org/ontology#4906.57"><ladspa:hasScale><ladspa:Scale>
      <ladspa:hasPoint><ladspa:Point rdf:value="0" ladspa:hasLabel="Centre"/></ladspa:hasPoint>
    </ladspa:Scale></ladspa:hasScale></ladspa:InputControlPort></ladspa:hasPort>
    <ladspa:hasPort><ladspa:InputControlPort rdf:about="http://ladspa.org/ontology#4906.99"><ladspa:hasScale><ladspa:Scale>
      <ladspa:hasPoint><ladspa:Point rdf:value="1" ladspa:hasLabel="Beyond"/></ladspa:hasPoint>
    </ladspa:Scale></ladspa:hasScale></ladspa:InputControlPort></ladspa:hasPort>
  </ladspa:Plugin>
</rdf:RDF>
)";

// Mentions a scale, so it is parsed, and does not parse.
constexpr const char* kBrokenRdf = "<?xml version=\"1.0\"?><rdf:RDF><ladspa:hasScale>";

// Members are initialised in the order of declaration, so root has to stay ahead of the three
// paths built from it.
struct Forged {
    kbridgetest::TempDir root;
    fs::path ladspa = root.path() / "ladspa";
    fs::path rdf = root.path() / "rdf";
    fs::path vst = root.path() / "vst";
    std::string library;
    ktest::ProgramRun run;
};

// The suite shares one run of wrapforge, made before its first test. The tests only read the
// result, so their order does not matter.
class HostView : public testing::Test {
protected:
    static void SetUpTestSuite() {
        forged_ = new Forged;
        Forged& f = *forged_;
        fs::create_directories(f.ladspa);
        fs::create_directories(f.rdf);
        fs::create_directories(f.vst);
        f.library = (f.ladspa / "fixture_hints.so").string();
        fs::copy_file(K_FIXTURE_HINTS, f.library);
        // Both files lie in the same directory, so the run also shows that a file which does not
        // parse does not cost the other one its names.
        kbridgetest::writeFile(f.rdf / "hints.rdf", kRdf);
        kbridgetest::writeFile(f.rdf / "broken.rdf", kBrokenRdf);
        // The first entry of the search path does not exist. The warning test expects exactly four
        // lines, so a missing directory has to pass without one. The last argument replaces a
        // value already present in the environment.
        setenv("LADSPA_RDF_PATH", ("/nonexistent:" + f.rdf.string()).c_str(), 1);
        f.run = ktest::runProgram({K_WRAPFORGE_PATH, f.ladspa.string(), f.vst.string(), K_BRIDGEPLUG_PATH},
                                  f.root.path(), "wrapforge");
        // Takes the variable out of this process again once the program has run, so that the
        // wrappers loaded by the tests do not find it.
        unsetenv("LADSPA_RDF_PATH");
    }
    static void TearDownTestSuite() {
        delete forged_;
        forged_ = nullptr;
    }
    static Forged* forged_;
};

Forged* HostView::forged_ = nullptr;

// One warning line for each bad input, and the wrapper written all the same.
TEST_F(HostView, BadRdfInputIsSkippedWithOneWarningEach) {
    const Forged& f = *forged_;
    // Bad RDF input must not fail the run. The other checks need its output and files, so the test
    // stops here if it did.
    ASSERT_EQ(f.run.status, 0) << f.run.out << f.run.err;
    const std::vector<std::string> warnings = warningLines(f.run.out);
    // These are parts of lines, in no required order. Three come from hints.rdf: a value that is
    // no number, a name over 63 bytes, and port 99 where the plug-in has 60.
    const std::vector<std::string> expected = {
        "RDF file '" + (f.rdf / "broken.rdf").string() + "' does not parse",
        "'Not a number' of port 52 of plug-in 4906: value 'seven' is no number",
        "of port 52 of plug-in 4906: the name is empty or longer than 63 bytes",
        "'Beyond' of port 99 of plug-in 4906: the plug-in has 60 ports",
    };
    for (const std::string& part : expected) {
        size_t found = 0;
        // Adds one for each line that holds the part, so both a missing and a repeated warning
        // fail the check below.
        for (const std::string& line : warnings) found += line.find(part) != std::string::npos;
        EXPECT_EQ(found, 1u) << part << "\n" << f.run.out;
    }
    // Catches a warning that none of the expected parts accounts for.
    EXPECT_EQ(warnings.size(), expected.size()) << f.run.out;
    // Two names for port 44, three for port 52 (0, 5.0 and 10) and one for port 57 make 6; the
    // three rejected points are not counted. The newline keeps a number such as 60 from matching.
    EXPECT_NE(f.run.out.find("named values: 6\n"), std::string::npos) << f.run.out;
    EXPECT_TRUE(fs::exists(f.vst / "hints.so"));
    EXPECT_TRUE(fs::exists(f.vst / "hints.cfg"));
}

struct Row {
    const char* what;
    int32_t index;
    int32_t flags;   // what the record gives besides never flag 2
    int32_t values;  // the step count a host derives; 0: no steps; -1: as the parameter steps
    std::vector<std::pair<float, std::string>> named;  // normalised value and the name shown
};

const std::vector<Row>& rows() {
    // Port 52 has 11 whole values, 0 to 10, so its RDF value 5.0 sits at 0.5 and 10 at 1.0. The
    // double quotes in that name, written as entities in the RDF, are expected as single quotes.
    // For port 57 the RDF value 0 lies at the middle of the range.
    static const std::vector<Row> table = {
        {"toggle with names", 44, kSwitch, 0, {{0.0f, "Bypassed"}, {1.0f, "Active"}}},
        {"toggle without names", 46, kSwitch, 0, {}},
        {"integer, whole bounds, names", 52, kFloatStep, 11,
         {{0.0f, "Silence"}, {0.5f, "Half 'way'"}, {1.0f, "A name of twenty-six bytes"}}},
        {"integer, fractional upper bound", 53, kFloatStep, -1, {}},
        {"continuous with a name", 57, 0, 0, {{0.5f, "Centre"}}},
        {"continuous, no bounds", 0, 0, 0, {}},
        {"continuous, logarithmic", 50, 0, 0, {}},
    };
    return table;
}

// The same descriptor through a .cfg with no named values: what every other
// value must show.
kbridgetest::Wrapper plainWrapper(kbridgetest::WrapperDir& dir, kvsthost::Host& host, const std::string& library) {
    return kbridgetest::loadWrapper(dir.install("plain_hints", kbridgetest::wrapperConfig(library, 0)), host);
}

// Runs two wrappers of one plug-in side by side: fx with the named values, and plain without them,
// whose texts serve as the reference.
TEST_F(HostView, RecordAndDisplayTextsAsAHostReadsThem) {
    const Forged& f = *forged_;
    // Declared before both wrappers, so it is destroyed after them.
    kvsthost::Host host;
    kbridgetest::Wrapper fx = kbridgetest::loadWrapper((f.vst / "hints.so").string(), host);
    ASSERT_TRUE(fx) << fx.error;
    kbridgetest::WrapperDir dir;
    kbridgetest::Wrapper plain = plainWrapper(dir, host, f.library);
    ASSERT_TRUE(plain) << plain.error;
    // Both get the same calls and the same sample rate, so that their texts can be compared one
    // for one.
    for (kvsthost::Effect* e : {fx.effect.get(), plain.effect.get()}) {
        e->open();
        e->setSampleRate(48000);
        e->mainsOn();
    }

    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        const Properties p = propertiesOf(*fx, row.index);
        ASSERT_EQ(p.answer, 1);
        EXPECT_EQ(p.flags & kIntegerMinMax, 0);
        EXPECT_EQ(p.flags, row.flags);
        const std::string name = fx->getParameterName(row.index).text;
        EXPECT_EQ(p.label, name);
        EXPECT_FALSE(p.shortLabel.empty());
        // The short label has to be a beginning of the name, not merely some text of its own.
        EXPECT_EQ(name.compare(0, p.shortLabel.size(), p.shortLabel), 0) << p.shortLabel;

        if (row.values == 0) {
            EXPECT_EQ(p.step, 0.0f);
        } else {
            // Each step one value: the host's count, and k steps show the
            // k-th value of the parameter's own.
            const int32_t n = hostSteps(p.step);
            // A row with -1 fixes no count. The checks below still hold it to n distinct texts
            // that end at the top value.
            if (row.values > 0) {
                EXPECT_EQ(n, row.values);
            }
            EXPECT_EQ(p.smallStep, p.step);
            EXPECT_GE(p.largeStep, p.step);
            EXPECT_LE(p.largeStep, 1.0f);
            std::set<std::string> seen;
            // Collects the plain texts at 0, step, 2 * step and so on. If two steps landed on the
            // same value, the set would end up smaller than n.
            for (int32_t k = 0; k < n; ++k) seen.insert(displayAt(*plain, row.index, static_cast<float>(k) * p.step));
            EXPECT_EQ(seen.size(), static_cast<size_t>(n));
            // The last step has to reach the maximum. Texts are compared because the float product
            // need not be exactly 1.
            EXPECT_EQ(displayAt(*plain, row.index, static_cast<float>(n - 1) * p.step),
                      displayAt(*plain, row.index, 1.0f));
        }

        // Named values show their names, wherever the parameter holds them;
        // every other value as without them.
        std::map<std::string, std::string> nameOf;  // the text without names, the name
        // The plain text serves as the key because a toggle or integer shows one value over a
        // whole stretch of positions. At 0.3 a toggle must therefore show the name that belongs to
        // whatever plain shows there.
        for (const auto& [x, text] : row.named) {
            EXPECT_EQ(displayAt(*fx, row.index, x), text) << x;
            nameOf[displayAt(*plain, row.index, x)] = text;
        }
        for (const float x : {0.0f, 0.3f, 0.5f, 0.75f, 1.0f}) {
            const std::string without = displayAt(*plain, row.index, x);
            const auto named = nameOf.find(without);
            EXPECT_EQ(displayAt(*fx, row.index, x), named != nameOf.end() ? named->second : without) << x;
        }
    }

    // Every parameter answers, none uses flag 2; past the ends nothing is
    // answered or written.
    for (int32_t k = 0; k < fx->numParams(); ++k) {
        const Properties p = propertiesOf(*fx, k);
        EXPECT_EQ(p.answer, 1) << k;
        EXPECT_EQ(p.flags & kIntegerMinMax, 0) << k;
    }
    for (const int32_t k : {-1, fx->numParams()}) {
        const Properties p = propertiesOf(*fx, k);
        EXPECT_EQ(p.answer, 0) << k;
        // Compares the raw record with its fill, so a single changed byte fails even when the
        // answer is 0.
        EXPECT_EQ(p.bytes, std::vector<unsigned char>(kRecordBytes, 0xA5)) << k;
    }
    // A state saved with named values restores what the host saw.
    std::vector<std::string> shown;
    // The texts are taken before the state is saved, in the order of rows(), and matched by
    // position after it is restored.
    for (const Row& row : rows()) {
        fx->setParameter(row.index, 0.75f);
        shown.push_back(fx->getParameterDisplay(row.index).text);
    }
    void* data = nullptr;
    const intptr_t size = fx->dispatch(23, 0, 0, &data);
    ASSERT_GT(size, 0);
    // Copies the state into a buffer of the test's own, so that the calls made on the effect
    // before the restore cannot alter it.
    std::vector<unsigned char> state(static_cast<unsigned char*>(data),
                                     static_cast<unsigned char*>(data) + size);
    // Moves the parameters away from 0.75 first; otherwise the texts would match even if the
    // restore did nothing.
    for (const Row& row : rows()) fx->setParameter(row.index, 0.0f);
    EXPECT_EQ(fx->dispatch(24, 0, size, state.data()), 1);
    for (size_t r = 0; r < rows().size(); ++r)
        EXPECT_EQ(fx->getParameterDisplay(rows()[r].index).text, shown[r]) << rows()[r].what;
    for (kvsthost::Effect* e : {fx.effect.get(), plain.effect.get()}) {
        e->mainsOff();
        e->close();
    }
}

// The whole port name up to 63 bytes, where the name opcode cuts at 31.
TEST(HostViewLabel, TheRecordHoldsTheLongNameThatTheNameOpcodeCuts) {
    kbridgetest::WrapperDir dir;
    kvsthost::Host host;
    kbridgetest::Wrapper fx =
        kbridgetest::loadWrapper(dir.install("careless", kbridgetest::wrapperConfig(K_FIXTURE_CARELESS, 0)), host);
    ASSERT_TRUE(fx) << fx.error;
    fx->open();
    ASSERT_GT(fx->numParams(), 0);
    const Properties p = propertiesOf(*fx, 0);
    // 63 is the 64-byte label field less its terminating null. An unterminated label would come
    // back as 64 or more precisely fill the field, and fail.
    EXPECT_EQ(p.label.size(), 63u);
    // The first 31 bytes of the label must equal the entire text from the name opcode, so that
    // text has to be exactly 31 bytes long.
    EXPECT_EQ(p.label.compare(0, 31, fx->getParameterName(0).text), 0);
    // The field has 8 bytes; a length of 8 would mean that the terminating null is missing.
    EXPECT_LE(p.shortLabel.size(), 7u);
    fx->close();
}

}  // namespace
