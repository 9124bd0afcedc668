/*
 * Copies an instance's programs into a single block and publishes it through an atomic pointer.
 * The lookups bracket their use of the list with enter() and leave(), whose count tells the writer
 * when replaced lists may be freed. Lists that cannot be freed yet wait in a chain for a later
 * read() that changes the list, or for the destructor.
 */
#include "dssi_programs.h"

#include <cstdlib>
#include <cstring>

#include "char_text.h"

namespace {

bool SameList(const KDssiProgramList* a, const KDssiProgramList* b) {
    // No list and a list of zero programs count as the same.
    const uint32_t n = a != nullptr ? a->count : 0;
    if (n != (b != nullptr ? b->count : 0))
        return false;
    return n == 0 || std::memcmp(a->records(), b->records(), n * sizeof(KDssiProgram)) == 0;
}

}  // namespace

KDssiPrograms::~KDssiPrograms() {
    // Nobody may be reading by now, so the count of readers is not consulted.
    std::free(current.load(std::memory_order_relaxed));
    freeRetired();
}

void KDssiPrograms::freeRetired() {
    while (retired != nullptr) {
        KDssiProgramList* next = retired->retiredNext;
        std::free(retired);
        retired = next;
    }
}

bool KDssiPrograms::read(const DSSI_Descriptor& descriptor, LADSPA_Handle instance) {
    if (descriptor.get_program == nullptr || instance == nullptr)
        return false;
    uint32_t listed = 0;
    // The first null ends the list, so its index is the number of programs.
    while (listed < kMaxDssiPrograms && descriptor.get_program(instance, listed) != nullptr)
        ++listed;
    KDssiProgramList* fresh = nullptr;
    if (listed > 0) {
        // calloc: the names' unused bytes are zeros, so that lists compare whole.
        fresh = static_cast<KDssiProgramList*>(
            std::calloc(1, sizeof(KDssiProgramList) + size_t{listed} * sizeof(KDssiProgram)));
        if (fresh == nullptr)
            return false;
        KDssiProgram* records = fresh->records();
        for (uint32_t i = 0; i < listed; ++i) {
            const DSSI_Program_Descriptor* p = descriptor.get_program(instance, i);
            // A list that shrank while read ends where it did.
            if (p == nullptr)
                break;
            records[i].bank = p->Bank;
            records[i].program = p->Program;
            KCopyText(records[i].name, sizeof records[i].name, p->Name);
            // Raised after the record is filled, so the count covers just the filled records when
            // the loop breaks early.
            fresh->count = i + 1;
        }
    }
    // Relaxed is enough, as the writer reads back its own pointer.
    KDssiProgramList* held = current.load(std::memory_order_relaxed);
    if (SameList(held, fresh)) {
        std::free(fresh);
        return false;
    }
    // Readers raise the count before they load the pointer, and the writer swaps the pointer
    // before it looks at the count. In the single order of these operations, either the writer
    // sees the reader or the reader gets the new list.
    KDssiProgramList* old = current.exchange(fresh, std::memory_order_seq_cst);
    if (old != nullptr) {
        old->retiredNext = retired;
        retired = old;
    }
    // A reader that comes in after this sees the new list; one inside may
    // still hold any of the replaced ones.
    if (readers.load(std::memory_order_seq_cst) == 0)
        freeRetired();
    return true;
}

uint32_t KDssiPrograms::count() const {
    const KDssiProgramList* list = enter();
    const uint32_t n = list != nullptr ? list->count : 0;
    leave();
    return n;
}

int32_t KDssiPrograms::find(unsigned long bank, unsigned long program) const {
    const KDssiProgramList* list = enter();
    int32_t found = -1;
    const uint32_t n = list != nullptr ? list->count : 0;
    // If a bank and program pair is listed twice, the lower index is returned.
    for (uint32_t i = 0; i < n; ++i) {
        const KDssiProgram& p = list->records()[i];
        if (p.bank == bank && p.program == program) {
            found = static_cast<int32_t>(i);
            break;
        }
    }
    leave();
    return found;
}

bool KDssiPrograms::at(uint32_t index, unsigned long& bank, unsigned long& program) const {
    const KDssiProgramList* list = enter();
    const bool there = list != nullptr && index < list->count;
    // Both results stay untouched when the index is past the list.
    if (there) {
        bank = list->records()[index].bank;
        program = list->records()[index].program;
    }
    leave();
    return there;
}

bool KDssiPrograms::nameAt(uint32_t index, char* text, size_t size) const {
    const KDssiProgramList* list = enter();
    const bool there = list != nullptr && index < list->count && size > 0;
    if (there)
        KCopyText(text, size, list->records()[index].name);
    // After the name is copied, because the list may be freed once the count drops.
    leave();
    return there;
}
