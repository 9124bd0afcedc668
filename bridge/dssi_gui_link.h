// The host side of a DSSI GUI: the GUI process, the UDP socket it and the
// host talk OSC over, and the link's own thread, which does everything of
// the GUI off the host's threads and never on the audio thread.
//
// Protocol, as DSSI hosts speak it. The GUI is started with the host's URL
// (osc.udp://127.0.0.1:<port>/dssi/<label>), the library's file name, the
// label and a friendly name; it sends <path>/update with its own URL, and the
// link answers at that URL: sample-rate, every configure pair, the program,
// one control per control input, then show (the first time only, and only
// while the editor is open). control, program and configure from the GUI
// are applied and not sent back; from any other sender they are applied and
// passed on to the GUI. exiting says the GUI went. The host's own changes
// reach the GUI as control and program.
//
// Threads: open, close, hide and the destructor on a request thread; every
// call of the peer on the link's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <netinet/in.h>

#include "dssi_gui_process.h"
#include "k_thread.h"
#include "osc_message.h"

// Where the peer writes what the GUI is to hear; the link's thread only.
class KDssiGuiSink {
public:
    virtual void configure(const char* key, const char* value) = 0;
    virtual void program(uint32_t bank, uint32_t program) = 0;
    virtual void control(uint32_t port, float value) = 0;

protected:
    ~KDssiGuiSink() = default;
};

// What the link asks of the plug-in; all on the link's thread.
class KDssiGuiPeer {
public:
    virtual int32_t guiSampleRate() = 0;
    // Every configure pair, then the program (when the plug-in has
    // programs), then every control input with its LADSPA port number.
    virtual void describeState(KDssiGuiSink& sink) = 0;
    // What the host changed since the last call (or since describeState),
    // not counting what came through the three calls below.
    virtual void describeChanges(KDssiGuiSink& sink) = 0;
    virtual void guiControl(uint32_t port, float value) = 0;
    virtual void guiProgram(uint32_t bank, uint32_t program) = 0;
    virtual void guiConfigure(const char* key, const char* value) = 0;

protected:
    ~KDssiGuiPeer() = default;
};

class KDssiGuiLink : private KThread, private KDssiGuiSink {
public:
    explicit KDssiGuiLink(KDssiGuiPeer& linkPeer) : peer(linkPeer) {}
    // Tells the GUI to quit and waits a bounded time for it to end; nothing
    // of it is left.
    ~KDssiGuiLink() override;
    KDssiGuiLink(const KDssiGuiLink&) = delete;
    KDssiGuiLink& operator=(const KDssiGuiLink&) = delete;

    // Request thread, once: the GUI program and what it is told; the texts
    // are copied. False when the socket or the thread could not be made.
    bool begin(const char* guiPath, const char* libraryFile, const char* label,
               const char* friendlyName);
    // Request thread; neither waits for the GUI. Open starts it when it does
    // not run (again, when it died: it then gets the current state) or shows
    // the one that runs; hide hides it.
    void open();
    void hide();

    // For tests: the host's URL the GUI was given.
    const char* hostUrl() const { return url; }

private:
    void on_threadFunc(void* arg) override;
    void startGui();
    void receive();
    void handle(const struct KOscMessage& message, const sockaddr_in& sender);
    void sendState(bool show);
    // Begins a message to the GUI's `method`; send() sends it.
    KOscWriter& message(const char* method, const char* types);
    void send();
    bool setTarget(const char* guiUrl);
    void configure(const char* key, const char* value) override;
    void program(uint32_t bank, uint32_t program) override;
    void control(uint32_t port, float value) override;

    KDssiGuiPeer& peer;
    KGuiProcess process;
    int socketFd = -1;
    // Set on a request thread, taken by the link's thread.
    std::atomic<uint32_t> requests{0};
    bool editorOpen = false;
    // Link's thread: whether the running GUI told its URL, was shown once,
    // and where it sends from (what it sends is not sent back).
    bool hasTarget = false;
    bool shownOnce = false;
    bool guiLeft = false;
    sockaddr_in target{};
    sockaddr_in guiSource{};
    char targetPath[512] = {};
    unsigned char outgoing[8192] = {};
    KOscWriter writer{outgoing, sizeof outgoing};
    unsigned char incoming[65536] = {};
    char url[192] = {};
    char path[128] = {};
    char guiProgram[4096] = {};
    char libraryName[256] = {};
    char labelText[256] = {};
    char friendly[256] = {};
};
