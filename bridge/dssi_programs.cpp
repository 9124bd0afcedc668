#include "dssi_programs.h"

#include <cstdlib>

#include "named_values.h"

KDssiPrograms::~KDssiPrograms() { std::free(records); }

bool KDssiPrograms::read(const DSSI_Descriptor& descriptor, LADSPA_Handle instance,
                         KArray& list) {
    list.clear();
    std::free(records);
    records = nullptr;
    count = 0;
    if (descriptor.get_program == nullptr || instance == nullptr)
        return true;
    uint32_t listed = 0;
    while (listed < kMaxDssiPrograms && descriptor.get_program(instance, listed) != nullptr)
        ++listed;
    if (listed == 0)
        return true;
    const size_t recordBytes = size_t{listed} * sizeof(KDssiProgram);
    void* block = std::malloc(recordBytes + size_t{listed} * kDssiProgramNameBytes);
    if (block == nullptr || !list.reserve(listed)) {
        std::free(block);
        return false;
    }
    records = static_cast<KDssiProgram*>(block);
    char* names = static_cast<char*>(block) + recordBytes;
    for (uint32_t i = 0; i < listed; ++i) {
        const DSSI_Program_Descriptor* p = descriptor.get_program(instance, i);
        char* name = names + size_t{i} * kDssiProgramNameBytes;
        // A list that shrank while read ends where it did.
        if (p == nullptr)
            break;
        KCopyName(name, kDssiProgramNameBytes, p->Name != nullptr ? p->Name : "");
        records[i] = KDssiProgram{p->Bank, name, p->Program};
        list.append(&records[i]);
        count = i + 1;
    }
    return true;
}

int32_t KDssiPrograms::find(unsigned long bank, unsigned long program) const {
    for (uint32_t i = 0; i < count; ++i)
        if (records[i].bank == bank && records[i].program == program)
            return static_cast<int32_t>(i);
    return -1;
}
