// LADSPA libraries that see what a scan worker leaves them, each labelled so
// that the test can tell. One define picks which:
//   FIXTURE_JEALOUS      cannot share a process with another copy of itself,
//                        as libraries that clash over process-wide state
//                        cannot: the second copy to load crashes. Alone, each
//                        copy lists one descriptor labelled with its file name.
//   FIXTURE_LIMITING     lets its process open no more files, so that no
//                        library after it can load there; one descriptor,
//                        "limiting".
//   FIXTURE_DESCRIPTORS  one descriptor labelled with the file descriptors
//                        open while it loads, "descriptors_0_1_2_3" for the
//                        standard ones and its worker's channel.
#include <dirent.h>
#include <dlfcn.h>
#include <ladspa.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

char g_label[256] = "unset";
LADSPA_Descriptor g_descriptor{};

#if defined(FIXTURE_JEALOUS)
void makeLabel() {
    if (std::getenv("WRAPFORGE_JEALOUS_LOADED") != nullptr) raise(SIGSEGV);
    setenv("WRAPFORGE_JEALOUS_LOADED", "1", 1);
    Dl_info self{};
    if (dladdr(&g_descriptor, &self) == 0 || self.dli_fname == nullptr) return;
    std::string name = self.dli_fname;
    name = name.substr(name.rfind('/') + 1);
    name = name.substr(0, name.rfind(".so"));
    std::strncpy(g_label, name.c_str(), sizeof g_label - 1);
}
#elif defined(FIXTURE_LIMITING)
void makeLabel() {
    rlimit none{};
    getrlimit(RLIMIT_NOFILE, &none);
    none.rlim_cur = 4;
    setrlimit(RLIMIT_NOFILE, &none);
    std::strncpy(g_label, "limiting", sizeof g_label - 1);
}
#elif defined(FIXTURE_DESCRIPTORS)
void makeLabel() {
    DIR* open = opendir("/proc/self/fd");
    if (open == nullptr) return;
    // Ascending: the directory lists them in no promised order.
    std::string seen(1024, '\0');
    while (const dirent* entry = readdir(open)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != dirfd(open) && fd < 1024)
            seen[static_cast<std::size_t>(fd)] = 1;
    }
    closedir(open);
    std::string label = "descriptors";
    for (std::size_t fd = 0; fd < seen.size(); ++fd) {
        if (seen[fd] != 0) label += "_" + std::to_string(fd);
    }
    std::strncpy(g_label, label.c_str(), sizeof g_label - 1);
}
#else
#error "pick the fixture with a FIXTURE_* define"
#endif

// Runs as the loader maps the library, as the trouble it stands for would.
__attribute__((constructor)) void onLoad() {
    makeLabel();
    g_descriptor.UniqueID = 9100;
    g_descriptor.Label = g_label;
    g_descriptor.Name = "wrapforge worker fixture";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(
    unsigned long index) {
    return index == 0 ? &g_descriptor : nullptr;
}
