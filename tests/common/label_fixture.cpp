// A LADSPA library whose descriptors carry nothing but labels and names. One
// FIXTURE_* define picks the labels, or the one way in which the library
// misbehaves while it is loaded, so every fixture library comes from this
// file. A descriptor's Name is its label, unless the fixture gives Names.
#include <ladspa.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(FIXTURE_NO_ENTRY)

// Looks like a library of plug-ins but exports no ladspa_descriptor.
extern "C" __attribute__((visibility("default"))) int fixture_without_entry() { return 0; }

#else

#if defined(FIXTURE_CRASH) || defined(FIXTURE_EXIT) || defined(FIXTURE_PRINT)
// Runs as the loader maps the library, before any ladspa_descriptor call.
__attribute__((constructor)) static void misbehaveOnLoad() {
#if defined(FIXTURE_CRASH)
    raise(SIGSEGV);
#elif defined(FIXTURE_EXIT)
    std::exit(0);
#else
    std::printf("creating wrapper: filename '/fake.so' index 0 -> 'fake.so'\n");
    std::fflush(stdout);
#endif
}
#endif

namespace {

// Null entries stand for a descriptor whose Label pointer is null.
std::vector<const char*> fixtureLabels() {
#if defined(FIXTURE_NONE)
    return {};
#elif defined(FIXTURE_THREE)
    return {"alpha", "beta", "gamma"};
#elif defined(FIXTURE_DUPLICATE)
    return {"same", "same"};
#elif defined(FIXTURE_URI)
    return {"http://example.org/plugins/ladspa/delay_mono", "../escape"};
#elif defined(FIXTURE_EMPTY)
    return {"", "after"};
#elif defined(FIXTURE_FOREVER)
    return {};
#elif defined(FIXTURE_DOTS)
    // 251 bytes is the longest name whose ".cfg" still fits a file name.
    static const std::string tooLong(252, 'x');
    static const std::string longest(251, 'y');
    return {".", "..", nullptr, tooLong.c_str(), longest.c_str()};
#elif defined(FIXTURE_CRASH) || defined(FIXTURE_EXIT) || defined(FIXTURE_HANG)
    return {"never_seen"};
#elif defined(FIXTURE_PRINT)
    return {"printed"};
#elif defined(FIXTURE_CONTROL)
    return {"urn:ladspa:gain", "line\nfeed", "escape\x1b[31m"};
#elif defined(FIXTURE_NAMES_BEFORE)
    return {"long_one", "euro", "amp", "fits"};
#elif defined(FIXTURE_NAMES_AFTER)
    return {"long_two", "smile", "amp_too", "long_one_again"};
#elif defined(FIXTURE_GENERATED)
    static std::vector<std::string> names;
    for (int i = 0; i < FIXTURE_GENERATED; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "generated_%04d", i);
        names.emplace_back(name);
    }
    std::vector<const char*> labels;
    for (const std::string& name : names) labels.push_back(name.c_str());
    return labels;
#else
#error "pick the fixture's labels with a FIXTURE_* define"
#endif
}

// Names for the labels in order, or none. Those of the library installed
// after share their first 28 bytes with those before, or all but the
// character at byte 28, or all of a short one.
std::vector<const char*> fixtureNames() {
#if defined(FIXTURE_NAMES_BEFORE)
    return {"Long Name Plugin Number One Alpha", "xxxxxxxxxxxxxxxxxxxxxxxxxxx\xe2\x82\xac end", "Amp",
            "Exactly twenty-eight bytes!!"};
#elif defined(FIXTURE_NAMES_AFTER)
    return {"Long Name Plugin Number One Beta", "xxxxxxxxxxxxxxxxxxxxxxxxxxx\xf0\x9f\x98\x80 end", "Amp",
            "Long Name Plugin Number One Alpha"};
#else
    return {};
#endif
}

std::vector<LADSPA_Descriptor> makeDescriptors() {
    std::vector<LADSPA_Descriptor> descriptors;
    unsigned long id = 9000;
    const std::vector<const char*> names = fixtureNames();
    for (const char* label : fixtureLabels()) {
        LADSPA_Descriptor descriptor{};
        descriptor.UniqueID = id++;
        descriptor.Label = label;
        descriptor.Name = descriptors.size() < names.size() ? names[descriptors.size()]
                          : label != nullptr                ? label
                                                            : "wrapforge fixture";
        descriptors.push_back(descriptor);
    }
    return descriptors;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(unsigned long index) {
#if defined(FIXTURE_HANG)
    for (;;) pause();
#elif defined(FIXTURE_FOREVER)
    // A descriptor for every index, as a library with a broken end test.
    static LADSPA_Descriptor any = [] {
        LADSPA_Descriptor d{};
        d.UniqueID = 9999;
        d.Label = "forever";
        return d;
    }();
    (void)index;
    return &any;
#endif
    static const std::vector<LADSPA_Descriptor> descriptors = makeDescriptors();
    return index < descriptors.size() ? &descriptors[index] : nullptr;
}
#endif
