// What the built plug-in files export, read from their ELF dynamic symbol
// tables: VSTPluginMain alone, no trace of exception support, and no need
// of the C++ runtime library.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each list is filled from the bytes of one plug-in file by walking its section headers: the
// dynamic section yields the needed libraries, and the dynamic symbol table is split by whether a
// symbol has a defining section. The lists keep file order and stay empty when the file cannot be
// read as 64-bit ELF.
struct DynamicSymbols {
    std::vector<std::pair<std::string, unsigned char>> defined;  // name, type
    std::vector<std::string> undefined;
    std::vector<std::string> needed;  // DT_NEEDED libraries
};

// ADD_FAILURE records a failure but does not end the test, so both early exits return empty lists
// and the caller's assertion on one defined symbol stops it there.
DynamicSymbols readDynamicSymbols(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    DynamicSymbols out;
    if (image.size() < sizeof(Elf64_Ehdr)) {
        ADD_FAILURE() << "cannot read " << path;
        return out;
    }
    Elf64_Ehdr header;
    // Copied rather than cast, because an offset into a byte buffer carries no alignment guarantee
    // for the ELF structs; the copies below have the same reason.
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << " is not a 64-bit ELF file";
        return out;
    }
    auto section = [&](size_t i) {
        Elf64_Shdr s;
        std::memcpy(&s, image.data() + header.e_shoff + i * header.e_shentsize, sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        // For a dynamic section, sh_link is the index of the string table its entries use, and a
        // DT_NEEDED value is a byte offset into that table.
        const Elf64_Shdr names = section(dynamic.sh_link);
        for (size_t k = 0; k < dynamic.sh_size / sizeof(Elf64_Dyn); ++k) {
            Elf64_Dyn entry;
            std::memcpy(&entry, image.data() + dynamic.sh_offset + k * sizeof entry, sizeof entry);
            if (entry.d_tag == DT_NEEDED)
                out.needed.emplace_back(image.data() + names.sh_offset + entry.d_un.d_val);
        }
    }
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr names = section(symbols.sh_link);
        // Entry 0 is the reserved null symbol. Its section index is SHN_UNDEF, so starting at 0
        // would add an empty name to the undefined list.
        for (size_t k = 1; k < symbols.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + symbols.sh_offset + k * sizeof sym, sizeof sym);
            std::string name(image.data() + names.sh_offset + sym.st_name);
            if (sym.st_shndx == SHN_UNDEF) {
                out.undefined.push_back(name);
            } else {
                // The type is the low four bits of st_info, with the binding above it: 0x12, a
                // global function, gives 2, which is STT_FUNC.
                out.defined.emplace_back(name, ELF64_ST_TYPE(sym.st_info));
            }
        }
    }
    return out;
}

TEST(Exports, OnlyTheEntryPoint) {
    for (const char* path : {K_BRIDGEPLUG_PATH, KSHELL_PROBE_PLUGIN}) {
        SCOPED_TRACE(path);
        const DynamicSymbols symbols = readDynamicSymbols(path);
        // This must be an ASSERT, since the next two lines index the first element.
        ASSERT_EQ(1u, symbols.defined.size());
        EXPECT_EQ("VSTPluginMain", symbols.defined[0].first);
        EXPECT_EQ(STT_FUNC, symbols.defined[0].second);
        // Code built with exceptions would need the unwinder and personality.
        for (const std::string& name : symbols.undefined) {
            EXPECT_NE("__gxx_personality_v0", name);
            EXPECT_NE("__cxa_throw", name);
            EXPECT_NE("__cxa_begin_catch", name);
            EXPECT_NE("_Unwind_Resume", name);
        }
        // Nothing of the C++ runtime: loading a plug-in loads no libstdc++,
        // and the loader binds no operator new from it.
        for (const std::string& name : symbols.needed) {
            EXPECT_EQ(std::string::npos, name.find("libstdc++")) << name;
            EXPECT_EQ(std::string::npos, name.find("libgcc_s")) << name;
        }
        // Mangled C++ names begin with _Z, so only a match at position 0 counts: "_Znwm" gives 0
        // and fails, "malloc" gives npos and passes.
        for (const std::string& name : symbols.undefined) EXPECT_NE(0u, name.find("_Z")) << name;
    }
}

}  // namespace
