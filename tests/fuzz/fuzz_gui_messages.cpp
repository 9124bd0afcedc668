// Arbitrary bytes as what reaches a DSSI wrapper from outside: a datagram on
// its GUI socket (KOscRead) and a configure section of a saved state
// (KConfigureStore). What is accepted must lie inside the bytes, and must
// come out the same when written again and read back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "dssi_configure_store.h"
#include "fuzz_check.h"
#include "osc_message.h"

namespace {

bool inside(const void* p, const uint8_t* data, size_t size) {
    const auto* at = static_cast<const uint8_t*>(p);
    return at >= data && at < data + size;
}

void checkOsc(const uint8_t* data, size_t size) {
    KOscMessage m;
    if (!KOscRead(data, size, m))
        return;
    K_FUZZ_CHECK(inside(m.address, data, size), "address outside");
    K_FUZZ_CHECK(inside(m.types, data, size), "types outside");
    K_FUZZ_CHECK(std::strlen(m.types) == m.count, "%u arguments for %s", m.count, m.types);
    std::vector<unsigned char> again(size + 8);
    KOscWriter writer(again.data(), again.size());
    writer.begin(m.address, m.types);
    for (unsigned i = 0; i < m.count; ++i) {
        if (m.types[i] == 'i')
            writer.addInt(m.arguments[i].i);
        else if (m.types[i] == 'f')
            writer.addFloat(m.arguments[i].f);
        else {
            K_FUZZ_CHECK(inside(m.arguments[i].s, data, size), "string %u outside", i);
            writer.addString(m.arguments[i].s);
        }
    }
    // Padding may hold anything on the way in; the written message is the
    // same size and reads back the same.
    const size_t n = writer.finish();
    K_FUZZ_CHECK(n == size, "written %zu of %zu", n, size);
    KOscMessage back;
    K_FUZZ_CHECK(KOscRead(again.data(), n, back), "written message refused");
    K_FUZZ_CHECK(std::strcmp(back.address, m.address) == 0 && std::strcmp(back.types, m.types) == 0,
                 "address or types changed");
    for (unsigned i = 0; i < m.count; ++i) {
        if (m.types[i] == 's')
            K_FUZZ_CHECK(std::strcmp(back.arguments[i].s, m.arguments[i].s) == 0, "string %u", i);
        else
            K_FUZZ_CHECK(back.arguments[i].i == m.arguments[i].i, "argument %u", i);
    }
}

void checkSection(const uint8_t* data, size_t size) {
    const unsigned char* end = KConfigureStore::CheckSection(data, data + size);
    if (end == nullptr)
        return;
    K_FUZZ_CHECK(end > data && end <= data + size, "end outside");
    KConfigureStore store;
    KConfigureLock held(store);
    if (!store.readSection(data))
        return;  // a key twice takes its last value; a section that big may not fit
    std::vector<unsigned char> again(store.sectionBytes());
    K_FUZZ_CHECK(store.writeSection(again.data()) == again.data() + again.size(), "size");
    K_FUZZ_CHECK(KConfigureStore::CheckSection(again.data(), again.data() + again.size()) ==
                     again.data() + again.size(),
                 "written section refused");
    // Without a key twice, the section is written back byte for byte.
    KConfigureStore copy;
    KConfigureLock heldCopy(copy);
    K_FUZZ_CHECK(copy.readSection(again.data()), "written section unread");
    K_FUZZ_CHECK(copy.count() == store.count(), "pairs %u, %u", copy.count(), store.count());
    for (uint32_t i = 0; i < copy.count(); ++i)
        K_FUZZ_CHECK(std::strcmp(copy.key(i), store.key(i)) == 0 &&
                         std::strcmp(copy.value(i), store.value(i)) == 0,
                     "pair %u", i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkOsc(data, size);
    checkSection(data, size);
    return 0;
}
