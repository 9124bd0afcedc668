// Parameters of LADSPA ports hinted LADSPA_HINT_SAMPLE_RATE, whose bounds are
// multiples of the sample rate. The range stays as declared; every plain
// value is multiplied by the instance's rate, so the display (which converts
// through from01) and the value delivered to the port agree.
#pragma once

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "parameter.h"

// Written on the request thread when the instance is created; read by from01
// on the audio thread and by displayText on any request thread. 1 until then,
// so that the display shows the declared multiples.
using KRateScale = std::atomic<float>;

// Until the instance exists the rate is unknown; a fixed default is placed on
// the range as if it were this rate, and moved to the real one at every
// creation of the instance.
constexpr float kProvisionalRate = 48000.0f;

// Where a fixed default (440 Hz on a range of multiples of the rate) sits on
// the normalised range: its place at the instance's rate, and the value the
// host held before the last move, since a host may write back a value it
// read then.
// Both normalised values gives the default exactly. One word, so that a
// request thread showing the value while the instance is re-created sees
// either pair whole.
class KRatePlaces {
public:
    explicit KRatePlaces(float place) { store(place, __builtin_nanf("")); }
    void load(float& now, float& before) const {
        const uint64_t word = bits.load(std::memory_order_acquire);
        const uint32_t low = static_cast<uint32_t>(word), high = static_cast<uint32_t>(word >> 32);
        std::memcpy(&now, &low, sizeof now);
        std::memcpy(&before, &high, sizeof before);
    }
    bool holds(float normalized) const {
        float now, before;
        load(now, before);
        return normalized == now || normalized == before;
    }
    void store(float now, float before) {
        uint32_t low, high;
        std::memcpy(&low, &now, sizeof low);
        std::memcpy(&high, &before, sizeof high);
        bits.store(uint64_t{low} | (uint64_t{high} << 32), std::memory_order_release);
    }

private:
    std::atomic<uint64_t> bits{0};
};

// The rate-bound side of such a parameter, whatever its range class.
class KRateBound {
public:
    virtual ~KRateBound() {}
    // Request thread, audio stopped: the rate scale holds the new rate.
    // Places a fixed default where it lies at that rate; a host value that
    // stood on the default (as the host read it) is moved along with it, so
    // that it stays untouched. Nothing for a default in multiples of the
    // rate, which keeps its place.
    virtual void placeDefault(std::atomic<float>& hostValue) = 0;
    // What the port gets at `rate` for the host's value `normalized`.
    virtual float plainAt(float normalized, float rate) = 0;
    // `plain` held inside the range at `rate`.
    virtual float heldAt(float plain, float rate) const = 0;
    // The normalised value whose plain value at `rate` is `plain` (held
    // inside the range), or the nearest guess.
    virtual float placeAt(float plain, float rate) = 0;
};

template <class Range>
class KSampleRateParam : public Range, public KRateBound {
public:
    // `defaultPlain` in multiples of the rate, or in the port's own units
    // when `fixed` (one of LADSPA's fixed numbers).
    KSampleRateParam(const KRateScale* scale, const char* name, float minimum, float maximum,
                     float defaultPlain, bool fixed)
        : Range(name, minimum, maximum, fixed ? defaultPlain / kProvisionalRate : defaultPlain),
          rateScale(scale),
          fixedDefault(fixed),
          portDefault(defaultPlain),
          places(this->defaultNormalized) {}
    ~KSampleRateParam() override {}

    float from01(float normalized) override {
        return plainAt(normalized, rateScale->load(std::memory_order_relaxed));
    }
    float plainAt(float normalized, float rate) override {
        // Until a rate is known values show in multiples of it, a fixed
        // default at its provisional place too.
        if (isDefault(normalized) && !(fixedDefault && rate == 1.0f))
            return defaultAt(rate);
        return limited(Range::formula(normalized) * rate);
    }
    bool isDefault(float normalized) override {
        return fixedDefault ? places.holds(normalized) : normalized == this->defaultNormalized;
    }
    float heldAt(float plain, float rate) const override {
        const float a = limited(this->minValue * rate), b = limited(this->maxValue * rate);
        const float low = a < b ? a : b, high = a < b ? b : a;
        return plain < low ? low : plain > high ? high : plain;
    }
    float placeAt(float plain, float rate) override {
        return Range::exactNormalized(heldAt(plain, rate), rate);
    }

    float to01(float plain) override {
        const float scale = rateScale->load(std::memory_order_relaxed);
        return Range::to01(scale != 0.0f ? plain / scale : plain);
    }
    float defaultValue() override {
        float now, before;
        places.load(now, before);
        return fixedDefault ? now : this->defaultNormalized;
    }
    KParamLinearMap linearMap() override {
        // A placed default is from01's alone to give.
        if (fixedDefault)
            return KParamLinearMap{};
        KParamLinearMap map = Range::linearMap();
        map.rate = rateScale->load(std::memory_order_relaxed);
        return map;
    }

    void placeDefault(std::atomic<float>& hostValue) override {
        if (!fixedDefault)
            return;
        const float rate = rateScale->load(std::memory_order_relaxed);
        float now, before;
        places.load(now, before);
        const float next = Range::exactNormalized(defaultAt(rate), rate);
        float current = hostValue.load(std::memory_order_acquire);
        // Values and places are never NaN, so equality tells untouched. The
        // place kept besides the new one is what the host held, and may
        // have read.
        const bool untouched = current == now || current == before;
        places.store(next, untouched ? current : now);
        if (untouched)
            hostValue.compare_exchange_strong(current, next, std::memory_order_seq_cst);
    }

    const KRateScale* rateScale;
    const bool fixedDefault;
    const float portDefault;
    KRatePlaces places;

private:
    // A bound near the float limit, times the rate, would overflow.
    static float limited(float plain) {
        if (plain > FLT_MAX)
            return FLT_MAX;
        return plain < -FLT_MAX ? -FLT_MAX : plain;
    }
    // What a LADSPA host gives the port: a fixed default as it stands, held
    // inside the bounds at this rate; else the default times the rate.
    float defaultAt(float rate) const {
        return fixedDefault ? heldAt(portDefault, rate) : limited(portDefault * rate);
    }
};
