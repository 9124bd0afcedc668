/*
 * Maps a controller value to a port value in double precision: toggles return early, other ports
 * interpolate between the scaled bounds.
 */
#include "controller_scale.h"

#include <cmath>

#include "numeric.h"

float KControllerValue(const KLadspaPort& port, unsigned int value, float rate) {
    if ((port.flags & kPortToggled) != 0)
        return value >= 64 ? 1.0f : 0.0f;
    const double scale = (port.flags & kPortSampleRate) != 0 ? rate : 1.0;
    const double lo = port.lower * scale, hi = port.upper * scale;
    const unsigned int v = value > 127 ? 127 : value;
    double x;
    // Both ends skip the formula, since exp(log(x)) can miss a bound by a rounding error.
    if (v == 0) {
        x = lo;
    } else if (v == 127) {
        x = hi;
    } else {
        const double share = v / 127.0;
        if ((port.flags & kPortLogarithmic) != 0 && lo > 0.0 && hi > 0.0)
            x = std::exp(std::log(lo) + share * (std::log(hi) - std::log(lo)));
        else
            x = lo + share * (hi - lo);
    }
    // Rounding comes last: between 0 and 10, value 64 gives 5.04, then 5.
    if ((port.flags & kPortInteger) != 0)
        x = KFloor(x + 0.5);
    return static_cast<float>(x);
}
