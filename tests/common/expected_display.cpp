#include "expected_display.h"

#include <cmath>

namespace kbridgecheck {

namespace {

constexpr int kWidth = 5;

// Toward zero, saturating at the 32-bit ends, NaN to 0.
int32_t wholeNumber(float x) {
    if (!(x == x)) return 0;
    if (x >= 2147483648.0f) return INT32_MAX;
    if (x < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Ten characters at most, the sign counted: only INT32_MIN overflows them.
std::string integerText(int32_t whole) {
    const std::string digits = std::to_string(whole);
    return digits.size() <= 10 ? digits : "-" + std::string(9, '9');
}

std::string textOfPlain(const ExpectedParameter& p, float plain) {
    switch (p.kind) {
        case ParamKind::Toggle:
            return plain >= 1.0f ? "On" : "Off";
        case ParamKind::Integer:
            return integerText(wholeNumber(std::floor(plain)));
        case ParamKind::Float:
            break;
    }
    return fiveCharacterText(plain);
}

}  // namespace

std::string fiveCharacterText(double value) {
    std::string text = value < 0.0 ? "-" : "";
    double m = value < 0.0 ? -value : value;
    const int room = kWidth - static_cast<int>(text.size());

    // Decimal exponent of the leading digit. The way down is by the
    // single-precision tenth, a little more than a tenth, so values come out
    // slightly lifted (0.99999999 shows as "1.000").
    int exponent = 0;
    if (m != 0.0) {
        const double tenth = static_cast<double>(0.1f);
        for (; m < 1.0; --exponent) m *= 10.0;
        for (; exponent < 0 || (exponent < kWidth && m >= 10.0); ++exponent) m *= tenth;
    }
    if (exponent + 1 > room) return text + std::string(static_cast<size_t>(room), '9');

    // Digits by truncation; a NaN yields zeros.
    const auto digit = [&m]() {
        const int d = m == m ? static_cast<int>(m) : 0;
        m = (m - d) * 10.0;
        return static_cast<char>('0' + d);
    };
    for (int i = 0; i <= exponent; ++i) text += digit();
    const int fraction = room - exponent - 2;
    if (fraction > 0) {
        text += '.';
        for (int i = 0; i < fraction; ++i) text += digit();
    }
    return text;
}

std::string expectedDisplay(const ExpectedParameter& p, float x, uint32_t rate) {
    return textOfPlain(p, p.delivered(x, rate));
}

std::string expectedDefaultDisplay(const ExpectedParameter& p, uint32_t rate) {
    return textOfPlain(p, p.untouchedPlain(rate));
}

}  // namespace kbridgecheck
