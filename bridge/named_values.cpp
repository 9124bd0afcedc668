/*
 * Turns the configuration's point tokens, read in threes as port, value and name, into a table
 * that one parameter owns. KWithNamedValues picks the points of its port and hands table and
 * parameter to a KNamedParameter. To show a value, the wrapped parameter first converts it to
 * plain units and the table is searched; without a match the wrapped parameter's own text is
 * shown.
 */
#include "named_values.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "number_text.h"
#include "wrapper_config.h"

namespace {

// The configuration holds what wrapforge wrote, but a hand-edited file must
// not make a name of a word.
bool IsWhole(const char* text) {
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// Checks the characters, not their order: "-0.5" and "1e3" pass, while "-" fails for want of a
// digit and "nan" fails on its first letter.
bool IsNumber(const char* text) {
    bool digit = false;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E')
            return false;
    }
    return digit;
}

// Each value is written in the fewest digits that give its float back, and
// read here in single-precision arithmetic, which may miss by a unit in the
// last place.
bool SameValue(float a, float b) {
    // The tolerance is relative to the sum of the magnitudes: near 440 it is about 0.00088. Two
    // zeros match because 0 <= 0 holds; a NaN matches nothing.
    const float d = a > b ? a - b : b - a;
    const float m = (a > 0.0f ? a : -a) + (b > 0.0f ? b : -b);
    return d <= m * 1e-6f;
}

}  // namespace

KNamedParameter::KNamedParameter(KParameter* parameter, KValueName* table, uint32_t count)
    : inner(parameter), names(table), nameCount(count) {
    paramName = parameter->paramName;
    paramLabel = parameter->paramLabel;
    paramType = parameter->paramType;
    defaultNormalized = parameter->defaultNormalized;
    paramFlags = parameter->paramFlags;
    paramIndex = parameter->paramIndex;
}

KNamedParameter::~KNamedParameter() {
    delete inner;
    std::free(names);
}

const char* KNamedParameter::nameOf(float plain) const {
    // With two matching entries, the earlier in configuration order wins.
    for (uint32_t i = 0; i < nameCount; ++i)
        if (SameValue(names[i].value, plain))
            return names[i].name;
    return nullptr;
}

// Request thread; writes only the caller's buffer.
const char* KNamedParameter::displayText(float normalized, char* buffer, uint32_t bytes) {
    const char* name = nameOf(inner->from01(normalized));
    if (name == nullptr)
        return inner->displayText(normalized, buffer, bytes);
    KCopyName(buffer, bytes, name);
    return buffer;
}

void KCopyName(char* dest, size_t size, const char* name) {
    size_t n = 0;
    for (; n + 1 < size && name[n] != '\0'; ++n)
        dest[n] = name[n];
    dest[n] = '\0';
}

KParameter* KWithNamedValues(KParameter* parameter, const KWrapperConfig& config, uint32_t port) {
    if (parameter == nullptr)
        return nullptr;
    const char* const* fields = reinterpret_cast<const char* const*>(config.pointTokens.items);
    const uint32_t points = config.pointTokens.count / 3;
    uint32_t count = 0;
    size_t textBytes = 0;
    auto ofPort = [&](uint32_t i) {
        const char* const* f = fields + size_t{i} * 3;
        return IsWhole(f[0]) && static_cast<uint32_t>(KStringToInt(f[0])) == port && IsNumber(f[1]);
    };
    // Measures first, so that one allocation holds everything: for port 2 with points "2 0 Off"
    // and "2 1 On", count is 2 and textBytes is 4 + 3 = 7. The copying pass must apply the same
    // test, or it could overrun the block.
    for (uint32_t i = 0; i < points; ++i) {
        if (!ofPort(i))
            continue;
        ++count;
        textBytes += std::strlen(fields[size_t{i} * 3 + 2]) + 1;
    }
    if (count == 0)
        return parameter;
    void* block = std::malloc(size_t{count} * sizeof(KValueName) + textBytes);
    auto* wrapped = block != nullptr ? new (std::nothrow) KNamedParameter(
                                           parameter, static_cast<KValueName*>(block), count)
                                     : nullptr;
    // Either allocation may have failed; freeing a null block is harmless. No wrapper owns the
    // parameter yet, so it is deleted here.
    if (wrapped == nullptr) {
        std::free(block);
        delete parameter;
        return nullptr;
    }
    auto* table = static_cast<KValueName*>(block);
    char* text = reinterpret_cast<char*>(table + count);
    uint32_t n = 0;
    for (uint32_t i = 0; i < points; ++i) {
        if (!ofPort(i))
            continue;
        const char* const* f = fields + size_t{i} * 3;
        const size_t length = std::strlen(f[2]);
        std::memcpy(text, f[2], length + 1);
        table[n++] = KValueName{KStringToFloat(f[1]), text};
        text += length + 1;
    }
    return wrapped;
}
