// The probe plug-in: a myPlugin that reports every hook call, with its
// arguments and the object's members, to the test program that loaded it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "parameter.h"
#include "shell_probe.h"
#include "vst_plugin.h"

namespace {

const probe::Config kDefaultConfig{};

// RTLD_DEFAULT searches the global symbol scope, so the test program has to export the variable
// for it to be found. Both sides must be built with the same Config layout, as the cast cannot
// check it.
const probe::Config* findConfig() {
    void* symbol = dlsym(RTLD_DEFAULT, "kshell_probe");
    return symbol != nullptr ? static_cast<const probe::Config*>(symbol) : &kDefaultConfig;
}

// Never null, and it points at the test program's own object, not a copy: changes made there after
// creation are seen by later hook calls. It is shared by all instances created from this plug-in
// file.
const probe::Config* gConfig = &kDefaultConfig;
int32_t gArrayAllocations = 0;

void report(const probe::Call& call) {
    if (gConfig->onCall != nullptr) gConfig->onCall(gConfig->context, call);
}

// Reports its own deletion, to show the shell deletes each parameter once.
template <class Base>
class Reporting : public Base {
public:
    template <class... Args>
    explicit Reporting(int32_t position, Args... args) : Base(args...), position_(position) {}
    // Runs before the Base destructor. There is no plug-in object at hand here, so the state in
    // this call stays zeroed and only the hook and position carry information.
    ~Reporting() override {
        probe::Call call{};
        call.hook = probe::kParameterDeleted;
        call.index = position_;
        report(call);
    }

private:
    int32_t position_;
};

struct ProgramRecord {
    void* reserved;
    const char* name;  // the shell reads the second pointer-sized member
};

}  // namespace

// The shell's value arrays and queue come from array new; counting them here
// lets a test make the n-th one fail. Local to this plug-in file.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    // Counting starts at 1 because the increment comes first. A setting of 2 lets the first
    // allocation through and fails the second, and the default 0 matches none.
    if (++gArrayAllocations == gConfig->failArrayAllocation) return nullptr;
    // malloc(0) may return null, which the caller would take for a failed allocation, so at least
    // one byte is requested.
    return std::malloc(size != 0 ? size : 1);
}
// Both delete forms must use free, since the array new above takes its memory from malloc.
void operator delete[](void* pointer) noexcept { std::free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { std::free(pointer); }

class myPlugin : public KVstPlugin {
public:
    ~myPlugin() override {
        // Reported first, while the members that the call copies into its state are still
        // untouched by the clean-up.
        call(probe::kDestructor);
        for (ProgramRecord* program : programRecords_) delete program;
        std::free(names_);
    }

    bool isConstructed() const override {
        return !gConfig->failConstruction && KVstPlugin::isConstructed();
    }

    void on_plugin_create() override {
        const probe::Config& c = *gConfig;
        if (c.setIdentity) {
            if (c.effectName != nullptr) effectName = c.effectName;
            if (c.vendorString != nullptr) vendorString = c.vendorString;
            if (c.productString != nullptr) productString = c.productString;
            vendorVersion = c.vendorVersion;
            uniqueId = c.uniqueId;
            initialDelay = c.initialDelay;
            tailSize = c.tailSize;
        }
        numInputs = c.numInputs;
        numOutputs = c.numOutputs;
        addParameters(c);
        for (int32_t i = 0; i < c.programCount && i < 4; ++i) {
            programRecords_[i] = new (std::nothrow) ProgramRecord{nullptr, c.programName};
            programs.append(programRecords_[i]);
        }
        if (c.instrument) {
            isSynth = receivesMidi = fixedPrograms = true;
        }
        hasEditor = c.editor;
        call(probe::kCreate);
    }
    void on_plugin_destroy() override { call(probe::kDestroy); }
    void on_plugin_stateChange(unsigned int code) override {
        call(probe::kStateChange, static_cast<int32_t>(code));
    }
    void on_plugin_parameterChange(int index, float value) override {
        call(probe::kParameterChange, index, 0, value);
    }
    void on_plugin_programChange(int program) override {
        call(probe::kProgramChange, program);
        if (gConfig->instrument) reportDisplayChange();
    }
    void on_plugin_processBlock(float** inputs, float** outputs, unsigned int frames) override {
        call(probe::kProcessBlock, 0, frames, 0.0f, inputs, outputs);
    }
    int on_plugin_getEditorSize(unsigned int* width, unsigned int* height) override {
        *width = gConfig->editorWidth;
        *height = gConfig->editorHeight;
        return *width != 0 || *height != 0 ? 1 : 0;
    }
    int on_plugin_openEditor(void* parent) override {
        call(probe::kEditorOpen, 0, 0, static_cast<float>(reinterpret_cast<uintptr_t>(parent)));
        return 1;
    }
    void on_plugin_closeEditor(void*) override { call(probe::kEditorClose); }
    void on_plugin_idleEditor(void*) override { call(probe::kEditorIdle); }
    const char* on_plugin_getIOLabel(unsigned int index, unsigned int isOutput) override {
        call(probe::kGetIOLabel, static_cast<int32_t>(index), isOutput);
        return gConfig->ioLabel;
    }

private:
    void addParameters(const probe::Config& c) {
        const int32_t count = c.parameterCount;
        // One block holds a 16-byte slot per name, enough for "p" and any int. It comes from
        // malloc, not array new, so it does not shift the count that failArrayAllocation refers
        // to.
        names_ = static_cast<char*>(std::malloc(size_t(count > 0 ? count : 1) * kNameSize));
        if (names_ == nullptr) return;
        for (int32_t i = 0; i < count; ++i) {
            char* name = names_ + size_t(i) * kNameSize;
            std::snprintf(name, kNameSize, "p%d", static_cast<int>(i));
            // The long name would be cut to 15 characters in its slot, so the pointer is aimed at
            // the constant instead. The destructor frees only the block, never this text.
            if (i == probe::kLongNameParameter) name = const_cast<char*>(probe::kLongName);
            KParameter* parameter = nullptr;
            if (i == c.nullParameterAt) {
                parameter = nullptr;
            } else if (c.unitRange) {
                parameter = new (std::nothrow) Reporting<KParamFloat>(i, name, 0.0f, 1.0f, 0.0f);
            } else if (i % 3 == 0) {
                parameter = new (std::nothrow) Reporting<KParamFloat>(i, name, 0.0f, 10.0f, 2.5f);
            } else if (i % 3 == 1) {
                parameter = new (std::nothrow) Reporting<KParamInt>(i, name, 0.0f, 4.0f, 1.0f);
            } else {
                parameter = new (std::nothrow)
                    Reporting<KParamText>(i, name, probe::kTexts, 3u, 1u);
            }
            // Null here means either the entry the configuration asked for or a failed allocation.
            // It is still appended below, so later parameters keep their indices.
            if (parameter != nullptr) {
                if (i == 0) parameter->label(probe::kShortLabel);
                if (i == probe::kLongLabelParameter) parameter->label(probe::kLongLabel);
                // The two flag values differ in bit 0 alone.
                if (i == probe::kAutomatableParameter) parameter->paramFlags = 0xFF;
                if (i == probe::kFixedParameter) parameter->paramFlags = 0xFE;
            }
            parameters.append(parameter);
        }
    }

    void call(int32_t hook, int32_t index = 0, uint32_t extra = 0, float value = 0.0f,
              float** inputs = nullptr, float** outputs = nullptr) {
        probe::Call c{};
        c.hook = hook;
        c.index = index;
        c.extra = extra;
        c.value = value;
        c.inputs = inputs;
        c.outputs = outputs;
        probe::State& s = c.state;
        s.isOpen = isOpen;
        s.isSuspended = isSuspended;
        s.isProcessing = isProcessing;
        s.resumedOnce = resumedOnce;
        s.audioMasterSet = audioMaster != nullptr;
        s.sampleRate = sampleRate;
        s.blockSize = blockSize;
        s.hostCanDo = hostCanDo;
        s.hostId = hostId;
        s.hostVendorVersion = hostVendorVersion;
        s.hostVstVersion = hostVstVersion;
        s.currentProgram = currentProgram;
        std::memcpy(s.programName, programName, sizeof s.programName);
        if (hook == probe::kProcessBlock && midiQueue != nullptr) {
            KEventQueue& q = *midiQueue;
            c.events = q.count;
            c.dropped = q.dropped.load(std::memory_order_relaxed);
            for (uint32_t i = 0; i < q.count && i < probe::kRecordedEvents; ++i) {
                c.eventFrames[i] = q.events[i].frame;
                std::memcpy(c.eventBytes[i], q.events[i].bytes, 3);
            }
            q.count = 0;
        }
        report(c);
    }

    static constexpr size_t kNameSize = 16;
    char* names_ = nullptr;
    ProgramRecord* programRecords_[4] = {};
};

// The configuration has to be found before anything else, as the checks below and the object's
// hooks read it. Restarting the count makes failArrayAllocation refer to allocations since this
// creation, not since the file was loaded.
KVstPlugin* KCreatePlugin() {
    gConfig = findConfig();
    gArrayAllocations = 0;
    if (gConfig->failFactory) return nullptr;
    return new (std::nothrow) myPlugin;
}
