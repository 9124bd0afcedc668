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

// A range in multiples of the rate: whole steps for an integer port, else
// continuous. One class for both, so that a wrapper carries its code once.
class KSampleRateParam : public KParamInt {
public:
    // `defaultPlain` in multiples of the rate, unrounded, or in the port's
    // own units when `fixed` (one of LADSPA's fixed numbers).
    KSampleRateParam(const KRateScale* scale, const char* name, float minimum, float maximum,
                     double defaultPlain, bool fixed, bool integer);
    ~KSampleRateParam() override {}

    float from01(float normalized) override {
        return plainAt(normalized, rateScale->load(std::memory_order_relaxed));
    }
    float to01(float plain) override;
    float defaultValue() override;
    bool isDefault(float normalized) override {
        return fixedDefault ? places.holds(normalized) : normalized == defaultNormalized;
    }
    KParamLinearMap linearMap() override;
    const char* displayText(float normalized, char* buffer, uint32_t bytes) override;

    // Request thread, audio stopped: the rate scale holds the new rate.
    // Places a fixed default where it lies at that rate; a host value that
    // stood on the default (as the host read it) is moved along with it, so
    // that it stays untouched. Nothing for a default in multiples of the
    // rate, which keeps its place.
    void placeDefault(std::atomic<float>& hostValue);
    // What the port gets at `rate` for the host's value `normalized`.
    float plainAt(float normalized, float rate);
    // The normalised value whose plain value at `rate` is `plain` (held
    // inside the range), or the nearest guess.
    float placeAt(float plain, float rate) const { return exactNormalized(heldAt(plain, rate), rate); }

    const KRateScale* rateScale;
    const bool fixedDefault;
    // Times the rate in double and then rounded, once, as a LADSPA host
    // computes a default from the bounds at that rate.
    const double portDefault;
    KRatePlaces places;

private:
    // What a LADSPA host gives the port: a fixed default as it stands, held
    // inside the bounds at this rate; else the default times the rate.
    float defaultAt(float rate) const;
};
