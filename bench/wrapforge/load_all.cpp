// The floor under wrapforge's scan: one process that loads every library of
// a directory and asks it for every descriptor, with no isolation and no
// files written.
#include <dirent.h>
#include <dlfcn.h>
#include <ladspa.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: load_all ladspa_directory/\n", stderr);
        return 1;
    }
    const std::string directory = argv[1];
    DIR* entries = opendir(directory.c_str());
    if (entries == nullptr) return 255;
    long descriptors = 0;
    while (const dirent* entry = readdir(entries)) {
        if (entry->d_name[0] == '.') continue;
        void* handle = dlopen((directory + entry->d_name).c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr) continue;
        const auto at = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(handle, "ladspa_descriptor"));
        for (unsigned long i = 0; at != nullptr && at(i) != nullptr; ++i) ++descriptors;
    }
    closedir(entries);
    std::printf("%ld\n", descriptors);
    return 0;
}
