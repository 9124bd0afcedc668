/*
 * Lays out a plug-in's saved state as bytes, and checks and reads such a block. To write, allocate
 * KStateBytes, call KWriteStateHeader with the same count and view, then hand the pointer it
 * returns to KWriteStateValue for each input. To read, call KCheckState first: KReadStateValue
 * does no checks and relies on an accepted view. That view points into the block, which must
 * therefore outlive it.
 */
#include "plugin_state.h"

#include <cmath>
#include <cstring>

#include "dssi_configure_store.h"
#include "le_words.h"

namespace {

constexpr unsigned char kMagic[4] = {'K', 'L', 'S', '1'};
constexpr size_t kHeaderBytes = 16;
constexpr size_t kSectionsAt = 20;
constexpr size_t kValueBytes = 5;
constexpr unsigned char kSetFlag = 1;
constexpr size_t kSectionHead = 8;
constexpr size_t kProgramBytes = 16;
// The first letter is the low byte, so the tag reads "PROG" in the little-endian block.
constexpr uint32_t kProgramTag = 'P' | 'R' << 8 | 'O' << 16 | uint32_t{'G'} << 24;
constexpr uint32_t kConfigureTag = 'C' | 'O' << 8 | 'N' << 16 | uint32_t{'F'} << 24;

void put64(unsigned char* at, uint64_t v) {
    KPutLe32(at, static_cast<uint32_t>(v));
    KPutLe32(at + 4, static_cast<uint32_t>(v >> 32));
}
// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t get64(const unsigned char* at) { return KGetLe32(at) | uint64_t{KGetLe32(at + 4)} << 32; }
float floatAt(const unsigned char* at) {
    const uint32_t bits = KGetLe32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
bool hasPairs(const KStateView& view) { return view.pairs != nullptr && view.pairs->count() > 0; }
// Both the block's size and its stored section length come from here, so the tests must match
// those in KWriteStateHeader. A program takes 8 + 16 = 24 bytes.
size_t sectionBytes(const KStateView& view) {
    return (view.hasProgram ? kSectionHead + kProgramBytes : 0) +
           (hasPairs(view) ? kSectionHead + view.pairs->sectionBytes() : 0);
}

// The sections of a version 2 block, `bytes` of them from `at`, into `view`.
bool readSections(const unsigned char* at, size_t bytes, KStateView& view) {
    while (bytes > 0) {
        if (bytes < kSectionHead) return false;
        const uint32_t tag = KGetLe32(at), length = KGetLe32(at + 4);
        // `bytes` is at least 8 here, so the subtraction cannot wrap; adding 8 to `length` could
        // where size_t has 32 bits.
        if (length > bytes - kSectionHead) return false;
        const unsigned char* body = at + kSectionHead;
        // The pairs come before the program, as they are given to the plug-in.
        if (tag == kConfigureTag && view.configure == nullptr && !view.hasProgram) {
            // The pairs must end exactly where their section does.
            if (KConfigureStore::CheckSection(body, body + length) != body + length) return false;
            view.configure = body;
        } else if (tag == kProgramTag && length == kProgramBytes && !view.hasProgram) {
            // Once this is set neither branch can be taken again, which refuses a second program
            // and pairs that come after it.
            view.hasProgram = true;
            view.bank = get64(body);
            view.program = get64(body + 8);
        } else {
            return false;
        }
        at += kSectionHead + length;
        bytes -= kSectionHead + length;
    }
    return true;
}

}  // namespace

// Three inputs take 16 + 15 = 31 bytes without `program`; with a bank and program but no pairs, 20
// + 24 + 15 = 59.
size_t KStateBytes(uint32_t count, const KStateView* program) {
    const size_t values = size_t{count} * kValueBytes;
    return program == nullptr ? kHeaderBytes + values : kSectionsAt + sectionBytes(*program) + values;
}

unsigned char* KWriteStateHeader(unsigned char* block, uint32_t uniqueId, uint32_t count,
                                 const KStateView* program) {
    std::memcpy(block, kMagic, sizeof kMagic);
    // A non-null `program` selects version 2 even if it holds nothing; the section length is then
    // 0.
    KPutLe32(block + 4, program == nullptr ? kStateVersion : kStateVersionSections);
    KPutLe32(block + 8, uniqueId);
    KPutLe32(block + 12, count);
    if (program == nullptr) return block + kHeaderBytes;
    const size_t sections = sectionBytes(*program);
    KPutLe32(block + 16, static_cast<uint32_t>(sections));
    unsigned char* at = block + kSectionsAt;
    if (hasPairs(*program)) {
        const size_t bytes = program->pairs->sectionBytes();
        KPutLe32(at, kConfigureTag);
        KPutLe32(at + 4, static_cast<uint32_t>(bytes));
        at = program->pairs->writeSection(at + kSectionHead);
    }
    if (program->hasProgram) {
        KPutLe32(at, kProgramTag);
        KPutLe32(at + 4, kProgramBytes);
        put64(at + kSectionHead, program->bank);
        put64(at + kSectionHead + 8, program->program);
        at += kSectionHead + kProgramBytes;
    }
    return at;
}

void KWriteStateValue(unsigned char* values, uint32_t k, float plain, bool set) {
    // Entry k starts at 5 * k, so its float is often unaligned and must not be reached through a
    // float pointer.
    unsigned char* at = values + size_t{k} * kValueBytes;
    uint32_t bits;
    std::memcpy(&bits, &plain, sizeof bits);
    KPutLe32(at, bits);
    at[4] = set ? kSetFlag : 0;
}

bool KCheckState(const unsigned char* block, size_t size, uint32_t uniqueId, uint32_t count,
                 KStateView& view) {
    view = KStateView{};
    if (block == nullptr || size < kHeaderBytes) return false;
    // Byte by byte rather than one more imported function.
    for (size_t i = 0; i < sizeof kMagic; ++i)
        if (block[i] != kMagic[i]) return false;
    const uint32_t version = KGetLe32(block + 4);
    if (KGetLe32(block + 8) != uniqueId || KGetLe32(block + 12) != count) return false;
    const size_t values = size_t{count} * kValueBytes;
    if (version == kStateVersion) {
        if (size != kHeaderBytes + values) return false;
        view.values = block + kHeaderBytes;
    } else if (version == kStateVersionSections) {
        if (size < kSectionsAt) return false;
        const size_t sections = KGetLe32(block + 16);
        // The order matters: `size` is at least 20, so the first subtraction cannot wrap, and the
        // second is reached only when the sections fit in what remains.
        if (size - kSectionsAt < sections || size - kSectionsAt - sections != values ||
            !readSections(block + kSectionsAt, sections, view))
            return false;
        view.values = block + kSectionsAt + sections;
    } else {
        return false;
    }
    // The block's size was matched to `count` above, so this loop stays inside it.
    for (uint32_t k = 0; k < count; ++k) {
        const unsigned char* at = view.values + size_t{k} * kValueBytes;
        if (!std::isfinite(floatAt(at)) || (at[4] & ~kSetFlag) != 0) {
            view = KStateView{};
            return false;
        }
    }
    return true;
}

void KReadStateValue(const KStateView& view, uint32_t k, float& plain, bool& set) {
    const unsigned char* at = view.values + size_t{k} * kValueBytes;
    plain = floatAt(at);
    set = (at[4] & kSetFlag) != 0;
}
