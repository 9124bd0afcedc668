#include "presented_view.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace wrapforge_e2e {

namespace {

// Every key of the report is padded to this column.
constexpr size_t kValueColumn = 13;
// A pin without properties, in both views.
constexpr int32_t kNoProperties = -1;

// On a result of 0 the label and flags are not looked at, and the pin gets the same value that the
// reader gives to "(no properties)".
PresentedPin pinOf(const kvsthost::PinResult& pin) {
    if (pin.result == 0) return {"", kNoProperties};
    return {pin.label, pin.flags};
}

// Accepts a text only if the number reaches its end, so "12x" fails. Empty text is refused first,
// because strtoll would take it for 0. errno is cleared because strtoll sets it on overflow but
// does not reset it. Leading blanks are accepted, which the right-aligned index column relies on.
bool readLong(const std::string& text, int base, long long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text.c_str(), &end, base);
    return errno == 0 && *end == '\0';
}

std::string trimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// next_ is the index of the first line not yet consumed. Methods move it on only past a line they
// accept, because fail() takes the line number and the quoted text from it.
class ReportReader {
public:
    explicit ReportReader(const std::string& report) {
        std::istringstream in(report);
        for (std::string line; std::getline(in, line);) lines_.push_back(line);
    }

    bool read(PresentedView& view) {
        std::string id, count;
        // The "plug-in:" value goes into id only to be overwritten by the unique id line.
        if (!keyed("plug-in:", id) || !keyed("effect:", view.effect) ||
            !keyed("vendor:", view.vendor) || !keyed("product:", view.product) ||
            !keyed("unique id:", id) || !uniqueId(id, view.uniqueId))
            return false;
        std::string ignored;
        // These lines must be present and in this order, but their values are not kept.
        for (const char* key : {"version:", "flags:", "programs:", "latency:", "host:"}) {
            if (!keyed(key, ignored)) return false;
        }
        if (!pins("inputs:", view.inputs) || !pins("outputs:", view.outputs)) return false;
        if (!parameters(view.parameters)) return false;
        // Even an empty line after the last row is an error. The newline that ends the last row is
        // not, since getline yields no further line for it.
        if (next_ != lines_.size()) return fail("text after the parameter table");
        return true;
    }

    const std::string& error() const { return error_; }

private:
    // Returns false so that a caller can report and give up in one statement. Past the last line
    // there is nothing to quote, so only the number is given.
    bool fail(const std::string& why) {
        std::ostringstream s;
        s << "line " << next_ + 1 << ": " << why;
        if (next_ < lines_.size()) s << " in \"" << lines_[next_] << "\"";
        error_ = s.str();
        return false;
    }

    // "<key>" padded with blanks to the value column, then the value.
    bool keyed(const std::string& key, std::string& value) {
        if (next_ >= lines_.size()) return fail("report ends before \"" + key + "\"");
        const std::string& line = lines_[next_];
        // For "effect:", 7 characters long, columns 7 to 12 must be blank and the value starts at
        // 13. A line with nothing but blanks after the key passes with an empty or blank value, as
        // the search then returns npos, which is larger than any column.
        if (line.size() < kValueColumn || line.compare(0, key.size(), key) != 0 ||
            line.find_first_not_of(' ', key.size()) < kValueColumn)
            return fail("expected \"" + key + "\"");
        value = line.substr(kValueColumn);
        ++next_;
        return true;
    }

    bool count(const std::string& key, size_t& n) {
        std::string text;
        long long value = 0;
        if (!keyed(key, text)) return false;
        if (!readLong(text, 10, value) || value < 0) {
            // keyed() has already moved past the line; stepping back makes the message quote the
            // right one.
            --next_;
            return fail("no count after \"" + key + "\"");
        }
        n = static_cast<size_t>(value);
        return true;
    }

    // 0xHHHHHHHH (decimal), maybe followed by a four-character code.
    bool uniqueId(const std::string& text, int32_t& id) {
        // Steps back onto the line that keyed() consumed, so that the failures below name it. The
        // step is undone on success.
        --next_;
        // In "0x0000132A (4906)" the blank before the bracket is at 10, after "0x" and eight
        // digits, and the closing bracket at 16, which leaves the four characters "4906" from
        // position 12.
        const size_t open = text.find(" (");
        const size_t close = text.find(')', open);
        long long hex = 0, decimal = 0;
        if (text.compare(0, 2, "0x") != 0 || open != 10 || close == std::string::npos ||
            !readLong(text.substr(2, 8), 16, hex) ||
            !readLong(text.substr(open + 2, close - open - 2), 10, decimal))
            return fail("unreadable unique id");
        // The hexadecimal form is the unsigned 32-bit pattern and the decimal one is signed, so
        // 0xFFFFFFFF has to go with -1.
        if (static_cast<int32_t>(static_cast<uint32_t>(hex)) != decimal)
            return fail("hexadecimal and decimal id differ");
        id = static_cast<int32_t>(decimal);
        ++next_;
        return true;
    }

    // `  <i>  "<label>"  flags <n> ...` or `  <i>  (no properties)`.
    bool pins(const std::string& key, std::vector<PresentedPin>& pins) {
        size_t n = 0;
        if (!count(key, n)) return false;
        for (size_t i = 0; i < n; ++i, ++next_) {
            if (next_ >= lines_.size()) return fail("fewer pins than counted");
            const std::string& line = lines_[next_];
            const std::string lead = "  " + std::to_string(i) + "  ";
            if (line.compare(0, lead.size(), lead) != 0)
                return fail("pin " + std::to_string(i) + " expected");
            const std::string rest = line.substr(lead.size());
            if (rest == "(no properties)") {
                pins.push_back({"", kNoProperties});
                continue;
            }
            // Searches from the right, so a label that itself contains a quote or the same words
            // stays whole. A match at 0 would mean that one quote serves as both the opening and
            // the closing one.
            const size_t end = rest.rfind("\"  flags ");
            long long flags = 0;
            if (rest.empty() || rest[0] != '"' || end == std::string::npos || end == 0)
                return fail("no quoted label");
            // 9 is the length of the searched text, from the closing quote to the blank after
            // "flags".
            const std::string tail = rest.substr(end + 9);
            if (!readLong(tail.substr(0, tail.find(' ')), 10, flags)) return fail("no pin flags");
            pins.push_back({rest.substr(1, end - 1), static_cast<int32_t>(flags)});
        }
        return true;
    }

    // A header row whose words mark where each column starts, then one row
    // per parameter, the index right-aligned, two blanks between columns.
    bool parameters(std::vector<PresentedParameter>& parameters) {
        size_t n = 0;
        if (!count("parameters:", n)) return false;
        if (n == 0) return true;
        if (next_ >= lines_.size()) return fail("no parameter table");
        const std::string& header = lines_[next_];
        // The blanks belong to the searched text, so each match starts two characters before its
        // word; the columns below add them back.
        const size_t nameAt = header.find("  name  ");
        const size_t valueAt = header.find("  normalised  ");
        const size_t displayAt = header.find("  display");
        if (header.compare(0, 7, "  index") != 0 || nameAt == std::string::npos ||
            valueAt == std::string::npos || displayAt == std::string::npos)
            return fail("no table header");
        const size_t nameColumn = nameAt + 2, valueColumn = valueAt + 2,
                     displayColumn = displayAt + 2;
        ++next_;
        for (size_t i = 0; i < n; ++i, ++next_) {
            if (next_ >= lines_.size()) return fail("fewer parameter rows than counted");
            const std::string& row = lines_[next_];
            long long index = -1;
            double value = 0.0;
            char* end = nullptr;
            // With the name column at 9, the cell "      7  " is trimmed at the right, loses its
            // two leading blanks and reads as 7. Indices must count up from 0 without gaps.
            if (row.size() < displayColumn ||
                !readLong(trimRight(row.substr(0, nameColumn)).substr(2), 10, index) ||
                static_cast<size_t>(index) != i)
                return fail("row " + std::to_string(i) + " expected");
            const std::string valueText =
                trimRight(row.substr(valueColumn, displayColumn - valueColumn));
            value = std::strtod(valueText.c_str(), &end);
            if (valueText.empty() || *end != '\0') return fail("unreadable normalised value");
            PresentedParameter p;
            p.name = trimRight(row.substr(nameColumn, valueColumn - nameColumn));
            p.normalized = value;
            // The rest of the row, label included; p.label therefore stays empty in a view read
            // from a report.
            p.display = row.substr(displayColumn);
            parameters.push_back(p);
        }
        return true;
    }

    std::vector<std::string> lines_;
    size_t next_ = 0;
    std::string error_;
};

}  // namespace

PresentedView presentedByHost(kvsthost::Effect& effect) {
    PresentedView view;
    view.effect = effect.getEffectName().text;
    view.vendor = effect.getVendorString().text;
    view.product = effect.getProductString().text;
    view.uniqueId = effect.uniqueId();
    for (int32_t i = 0; i < effect.numInputs(); ++i)
        view.inputs.push_back(pinOf(effect.inputProperties(i)));
    for (int32_t i = 0; i < effect.numOutputs(); ++i)
        view.outputs.push_back(pinOf(effect.outputProperties(i)));
    for (int32_t i = 0; i < effect.numParams(); ++i) {
        PresentedParameter p;
        p.name = effect.getParameterName(i).text;
        p.label = effect.getParameterLabel(i).text;
        p.display = effect.getParameterDisplay(i).text;
        p.normalized = effect.getParameter(i);
        view.parameters.push_back(p);
    }
    return view;
}

// With display "440" and label "Hz" this gives "440 Hz"; without a label no blank is added.
std::string probeDisplay(const PresentedParameter& p) {
    return p.label.empty() ? p.display : p.display + " " + p.label;
}

bool readProbeReport(const std::string& report, PresentedView& view, std::string& error) {
    ReportReader reader(report);
    // Clears what the caller's view held, since the reader appends pins and parameters. After a
    // failure the view keeps whatever was read up to that point; error is written on failure only.
    view = PresentedView();
    if (reader.read(view)) return true;
    error = reader.error();
    return false;
}

std::vector<std::string> warningLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("warning: ", 0) == 0) lines.push_back(line);
    return lines;
}

}  // namespace wrapforge_e2e
