// By hand, not in CI: a wrapped DSSI plug-in driven by its GUI, then heard.
//   drive_real_plugin <wrapper .so> <GUI log> <state file> [note]
// With K_GUI_SCRIPT set, the editor is opened, the GUI runs its script for
// three seconds of blocks, and the state is saved to <state file>; without
// it, the state in <state file> (if any) is restored with no GUI, and as
// many blocks of silence run. Then one
// note (default 60) is played for a second and released for half a second,
// and printed: the host's programs (their number, the first names), its
// program and parameters, what the plug-in told the
// host, and the render's RMS and a checksum of its bits (the samples
// themselves go to the file K_RENDER_DUMP names, when set).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host_midi.h"
#include "vst_host.h"
#include "wrapper_fixture.h"

namespace {

namespace eff = kvsthost::eff;
constexpr int32_t kBlock = 256;
constexpr float kRate = 44100.0f;

// One MIDI message at the start of the next block.
void sendMidi(kvsthost::Effect& effect, unsigned char status, unsigned char a, unsigned char b) {
    kbridgetest::HostMidi midi;
    midi.add(0, status, a, b);
    effect.dispatch(kbridgetest::kProcessEvents, 0, 0, midi.list());
}

void blocks(kvsthost::Effect& effect, int count, std::vector<float>* into, bool idle) {
    const int outputs = effect.numOutputs();
    std::vector<std::vector<float>> buffers(static_cast<size_t>(outputs), std::vector<float>(kBlock));
    std::vector<float*> pointers;
    for (auto& b : buffers) pointers.push_back(b.data());
    for (int i = 0; i < count; ++i) {
        effect.process(nullptr, pointers.data(), kBlock);
        if (into != nullptr)
            for (auto& b : buffers) into->insert(into->end(), b.begin(), b.end());
        if (idle) {
            effect.dispatch(eff::kEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <wrapper .so> <GUI log> <state file> [note]\n", argv[0]);
        return 1;
    }
    const std::string statePath = argv[3];
    const unsigned char note = static_cast<unsigned char>(argc > 4 ? std::atoi(argv[4]) : 60);
    const bool withGui = std::getenv("K_GUI_SCRIPT") != nullptr;
    setenv("K_GUI_LOG", argv[2], 1);
    kvsthost::Host host;
    std::string error;
    auto library = kvsthost::Library::load(argv[1], error);
    if (!library) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    auto effect = kvsthost::Effect::create(library, host);
    if (!effect)
        return 3;
    effect->open();
    effect->setSampleRate(kRate);
    effect->setBlockSize(kBlock);
    std::printf("editor flag %d\n", effect->flags() & kvsthost::kFlagHasEditor);
    const bool restoreAfter = std::getenv("K_RESTORE_AFTER_MAINS_ON") != nullptr;
    if (restoreAfter)
        effect->mainsOn();
    if (!withGui || std::getenv("K_RESTORE_TOO") != nullptr) {
        std::ifstream in(statePath, std::ios::binary);
        std::vector<unsigned char> state((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        if (!state.empty())
            std::printf("state restored: %ld\n",
                        static_cast<long>(kbridgetest::loadState(*effect, state)));
    }
    if (!restoreAfter)
        effect->mainsOn();
    // Three seconds before the note either way, so that the renders compare.
    if (!withGui)
        blocks(*effect, static_cast<int>(3 * kRate / kBlock), nullptr, false);
    if (withGui) {
        std::printf("effEditOpen -> %ld\n", static_cast<long>(effect->dispatch(eff::kEditOpen)));
        blocks(*effect, static_cast<int>(3 * kRate / kBlock), nullptr, true);
        effect->dispatch(eff::kEditClose);
        const std::vector<unsigned char> state = kbridgetest::saveState(*effect);
        std::ofstream(statePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(state.data()),
                   static_cast<std::streamsize>(state.size()));
        std::printf("state saved: %zu bytes\n", state.size());
    }
    std::vector<float> render;
    sendMidi(*effect, 0x90, note, 100);
    blocks(*effect, static_cast<int>(kRate / kBlock), &render, false);
    sendMidi(*effect, 0x80, note, 0);
    blocks(*effect, static_cast<int>(kRate / 2 / kBlock), &render, false);

    std::printf("programs: %d", effect->numPrograms());
    for (int32_t i = 0; i < effect->numPrograms() && i < 3; ++i)
        std::printf("%s \"%s\"", i == 0 ? ":" : ",",
                    effect->text(eff::kGetProgramNameIndexed, i, 24).text.c_str());
    std::printf("\n");
    std::printf("program %ld: %s\n", static_cast<long>(effect->dispatch(eff::kGetProgram)),
                effect->getProgramName().text.c_str());
    for (int32_t k = 0; k < effect->numParams(); ++k)
        std::printf("param %d %s = %s (%g)\n", k, effect->getParameterName(k).text.c_str(),
                    effect->getParameterDisplay(k).text.c_str(), effect->getParameter(k));
    for (const kvsthost::HostCall& call : host.calls(kvsthost::master::kAutomate))
        std::printf("host told: automate %d -> %g\n", call.index, call.option);
    std::printf("host told: update display x%zu\n",
                host.calls(kvsthost::master::kUpdateDisplay).size());
    double sum = 0.0;
    uint64_t hash = 1469598103934665603ull;
    for (float v : render) {
        sum += double{v} * v;
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    std::printf("render: %zu samples, rms %.6f, bits %016llx\n", render.size(),
                std::sqrt(sum / static_cast<double>(render.size())),
                static_cast<unsigned long long>(hash));
    if (const char* dump = std::getenv("K_RENDER_DUMP"))
        std::ofstream(dump, std::ios::binary)
            .write(reinterpret_cast<const char*>(render.data()),
                   static_cast<std::streamsize>(render.size() * sizeof(float)));
    effect->close();
    return 0;
}
