/*
 * Answers a host's request about one parameter: clears the record, copies the name in long and
 * short form, then describes a switch, a stepped range or, with no flag set, the name alone.
 */
#include "parameter_properties.h"

#include <cstring>

#include "numeric.h"
#include "text_copy.h"
#include "vst_plugin.h"

namespace {

// About a tenth of the range, in whole steps.
constexpr int32_t kLargeStepShare = 10;

// A cut never ends inside a UTF-8 sequence, nor with a space.
void ShortForm(char* dest, size_t size, const char* name) {
    size_t n = KCopyText(dest, size, name);
    // Text left at n means the name was cut; on a continuation byte, n backs up to the lead byte,
    // which the terminator then replaces.
    if (name[n] != '\0')
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            --n;
    while (n > 0 && name[n - 1] == ' ')
        --n;
    dest[n] = '\0';
}

}  // namespace

float KStepOfValues(int32_t values) {
    const auto gaps = static_cast<float>(values - 1);
    // Division may round down, which would leave the last step just short of 1.
    float step = 1.0f / gaps;
    // The product is exact in double for any count a float steps through.
    while (static_cast<double>(step) * static_cast<double>(gaps) < 1.0)
        step = KNextAfter(step, 1.0f);
    return step;
}

KVstIntPtr KVstParameterPropertiesOf(KVstPlugin& plugin, int32_t index,
                                     KVstParameterProperties& properties) {
    KParameter* parameter = plugin.parameterAt(index);
    if (parameter == nullptr)
        return 0;
    std::memset(&properties, 0, sizeof properties);
    const char* name = parameter->name();
    if (name == nullptr)
        name = "";
    KCopyText(properties.label, sizeof properties.label, name);
    ShortForm(properties.shortLabel, sizeof properties.shortLabel, name);
    if ((parameter->flags() & kParamSwitch) != 0) {
        properties.flags = kParameterIsSwitch;
        return 1;
    }
    const int32_t values = parameter->stepValues();
    // With fewer than 2 values there is no gap to divide by.
    if (values >= 2) {
        const float step = KStepOfValues(values);
        // Rounds up, so it is never 0: 25 values have 24 gaps, and (24 + 9) / 10 gives 3.
        const int32_t large = (values - 1 + kLargeStepShare - 1) / kLargeStepShare;
        properties.flags = kParameterUsesFloatStep;
        properties.stepFloat = step;
        properties.smallStepFloat = step;
        properties.largeStepFloat = KMin(1.0f, step * static_cast<float>(large));
    }
    return 1;
}
