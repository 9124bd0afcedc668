#include "named_values.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "char_text.h"
#include "wrapper_config.h"

namespace {

// A port index: digits only, and no number a port could not have (rather
// than one taken modulo 2^32).
bool PortIndexOf(const char* text, uint32_t& port) {
    if (*text == '\0')
        return false;
    uint64_t v = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        v = v * 10u + static_cast<uint64_t>(*text - '0');
        if (v > UINT32_MAX)
            return false;
    }
    port = static_cast<uint32_t>(v);
    return true;
}

// A decimal number as wrapforge writes it (the fewest digits that give the
// float back), read to the nearest float: digits into an integer, then one
// multiplication or division by an exact power of ten in double precision.
// False for anything else, and for a number no float holds (1e39 is no
// infinity here).
bool ValueOf(const char* text, float& value) {
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    uint64_t digits = 0;
    int32_t scale = 0;  // the value is digits * 10^scale
    bool any = false;
    const auto take = [&](char c, bool fraction) {
        any = true;
        // Beyond 19 digits only the scale changes: they are far below a
        // float's precision.
        if (digits < 1000000000000000000u) {
            digits = digits * 10u + static_cast<uint64_t>(c - '0');
            scale -= fraction ? 1 : 0;
        } else if (!fraction) {
            ++scale;
        }
    };
    for (; *p >= '0' && *p <= '9'; ++p)
        take(*p, false);
    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p)
            take(*p, true);
    if (!any)
        return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        const bool down = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        if (*p < '0' || *p > '9')
            return false;
        int32_t exponent = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            if (exponent < 1000)
                exponent = exponent * 10 + (*p - '0');
        scale += down ? -exponent : exponent;
    }
    if (*p != '\0')
        return false;
    if (digits == 0) {
        value = negative ? -0.0f : 0.0f;
        return true;
    }
    double v = static_cast<double>(digits);
    // Powers of ten up to 1e22 are exact doubles; past them the result is
    // far outside a float's range, or rounds to zero, either way.
    double power = 1.0;
    for (int32_t i = 0; i < (scale < 0 ? -scale : scale) && i < 400; ++i)
        power *= 10.0;
    v = scale < 0 ? v / power : v * power;
    // Beyond the largest float by less than half its step rounds down to it.
    constexpr double kLargest = 3.4028234663852886e38;
    if (!(v < 3.4028235677973366e38))
        return false;
    value = static_cast<float>(negative ? -(v < kLargest ? v : kLargest) : (v < kLargest ? v : kLargest));
    return true;
}

// The float's place in the order of all floats, -0 and +0 at one place.
int64_t OrderOf(float f) {
    uint32_t bits;
    __builtin_memcpy(&bits, &f, sizeof bits);
    const auto magnitude = static_cast<int64_t>(bits & 0x7FFFFFFFu);
    return (bits >> 31) != 0 ? -magnitude : magnitude;
}

}  // namespace

KNamedParameter::KNamedParameter(KParameter* parameter, KValueName* table, uint32_t count,
                                 bool whole)
    : inner(parameter), names(table), nameCount(count), wholeValues(whole) {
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
    if (plain - plain != 0.0f)
        return nullptr;
    for (uint32_t i = 0; i < nameCount; ++i) {
        const float named = names[i].value;
        // A whole number is itself; a fraction read from its shortest
        // digits may land one float beside the plug-in's.
        const int64_t apart = OrderOf(named) - OrderOf(plain);
        if (named == plain || (!wholeValues && apart >= -1 && apart <= 1))
            return names[i].name;
    }
    return nullptr;
}

// Request thread; writes only the caller's buffer.
const char* KNamedParameter::displayText(float normalized, char* buffer, uint32_t bytes) {
    const char* name = nameOf(inner->from01(normalized));
    if (name == nullptr)
        return inner->displayText(normalized, buffer, bytes);
    KCopyText(buffer, bytes, name);
    return buffer;
}

KParameter* KWithNamedValues(KParameter* parameter, const KWrapperConfig& config, uint32_t port,
                             bool whole) {
    if (parameter == nullptr)
        return nullptr;
    const char* const* fields = reinterpret_cast<const char* const*>(config.pointTokens.items);
    const uint32_t points = config.pointTokens.count / 3;
    uint32_t count = 0;
    size_t textBytes = 0;
    // The configuration holds what wrapforge wrote, but a hand-edited file
    // must not name a wrong port or every value.
    auto ofPort = [&](uint32_t i, float& value) {
        const char* const* f = fields + size_t{i} * 3;
        uint32_t index;
        return PortIndexOf(f[0], index) && index == port && ValueOf(f[1], value) && f[2][0] != '\0';
    };
    float value;
    for (uint32_t i = 0; i < points; ++i) {
        if (!ofPort(i, value))
            continue;
        ++count;
        textBytes += std::strlen(fields[size_t{i} * 3 + 2]) + 1;
    }
    if (count == 0)
        return parameter;
    void* block = std::malloc(size_t{count} * sizeof(KValueName) + textBytes);
    auto* wrapped = block != nullptr ? new (std::nothrow) KNamedParameter(
                                           parameter, static_cast<KValueName*>(block), count, whole)
                                     : nullptr;
    if (wrapped == nullptr) {
        std::free(block);
        delete parameter;
        return nullptr;
    }
    auto* table = static_cast<KValueName*>(block);
    char* text = reinterpret_cast<char*>(table + count);
    uint32_t n = 0;
    for (uint32_t i = 0; i < points; ++i) {
        if (!ofPort(i, value))
            continue;
        const char* name = fields[size_t{i} * 3 + 2];
        const size_t length = std::strlen(name);
        std::memcpy(text, name, length + 1);
        table[n++] = KValueName{value, text};
        text += length + 1;
    }
    return wrapped;
}
