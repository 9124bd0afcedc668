/*
 * Keeps a GUI process and the plug-in in step through OSC datagrams, with the work done in one
 * thread's loop. open() and hide() leave a bit in an atomic word; the loop drains the socket,
 * takes the bits, starts or messages the GUI, then lets the peer report the host's changes. The
 * GUI's update message is the turning point: it sets the target, and until then send() drops what
 * it is given. Outgoing messages share one writer and one buffer, so a message must be sent before
 * the next one begins. begin() has to run first, since it makes the socket, the URL and the
 * thread.
 */
#include "dssi_gui_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "char_text.h"

namespace {

// Separate bits of one word, so that an open and a hide can both wait for the same tick.
enum : uint32_t { kRequestOpen = 1, kRequestHide = 2 };

// How long the link's thread sleeps in poll between looks at the requests,
// the GUI process and the host's changes.
constexpr int kTickMs = 20;
// What a GUI gets to end by itself after quit, at close.
constexpr int kQuitGraceMs = 1000;

// The part of an OSC address after the last "/", when what comes before it
// is `base` (the path the link gave or the GUI told).
const char* MethodOf(const char* address, const char* base) {
    // With base "/dssi/amp", "/dssi/amp/control" gives "control", while "/dssi/amplifier/control"
    // gives null, because the character after the base is "l" and not "/".
    const size_t n = std::strlen(base);
    if (std::strncmp(address, base, n) != 0 || address[n] != '/')
        return nullptr;
    return address + n + 1;
}

// Both sides are in network byte order, so they compare without conversion. The port counts too,
// since all programs on this machine share its address.
bool SameSender(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

KDssiGuiLink::~KDssiGuiLink() {
    // The thread sends quit and ends the process as it stops.
    stop();
    // Closed after stop(), because the thread polls this descriptor and sends its last message
    // through it. This also covers a begin() that failed after making the socket.
    if (socketFd >= 0)
        close(socketFd);
}

bool KDssiGuiLink::begin(const char* guiPath, const char* libraryFile, const char* label,
                         const char* friendlyName) {
    // The thread uses these texts long after begin() has returned, whenever it starts the GUI.
    KCopyText(guiProgram, sizeof guiProgram, guiPath);
    KCopyText(libraryName, sizeof libraryName, libraryFile);
    KCopyText(labelText, sizeof labelText, label);
    KCopyText(friendly, sizeof friendly, friendlyName);
    // An address keeps to the characters OSC allows in it.
    size_t n = static_cast<size_t>(std::snprintf(path, sizeof path, "/dssi/"));
    // The label "my synth/1" gives "/dssi/my_synth_1". Replacing "/" as well keeps the label a
    // single part of the address, and n + 1 leaves room for the terminator.
    for (const char* c = labelText; *c != '\0' && n + 1 < sizeof path; ++c)
        path[n++] = KIsAlnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.' ? *c : '_';
    path[n] = '\0';

    // Only this machine may talk to the plug-in.
    socketFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socketFd < 0)
        return false;
    // The port stays 0, so the system picks a free one at bind; getsockname then reads it back for
    // the URL.
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof own;
    if (bind(socketFd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        getsockname(socketFd, reinterpret_cast<sockaddr*>(&own), &length) != 0)
        return false;
    std::snprintf(url, sizeof url, "osc.udp://127.0.0.1:%u%s", unsigned{ntohs(own.sin_port)},
                  path);
    // Last, because the new thread reads the socket, the URL and the texts without a lock.
    return start(nullptr, -1) == 0;
}

// Opens that come before the thread looks merge into one. The release pairs with the acquire of
// the exchange in on_threadFunc.
void KDssiGuiLink::open() { requests.fetch_or(kRequestOpen, std::memory_order_release); }

void KDssiGuiLink::hide() { requests.fetch_or(kRequestHide, std::memory_order_release); }

void KDssiGuiLink::on_threadFunc(void* /*arg*/) {
    while (isRunning.load(std::memory_order_acquire)) {
        // An arriving datagram ends the wait early; a request does not, so it can wait a whole
        // tick.
        pollfd entry{socketFd, POLLIN, 0};
        if (poll(&entry, 1, kTickMs) > 0)
            receive();
        // Taking and clearing in one step means that a bit set meanwhile stays for the next round.
        const uint32_t taken = requests.exchange(0, std::memory_order_acquire);
        const bool alive = process.running();
        // A GUI that died without saying so leaves an address nobody owns; clearing this stops
        // messages to it until a new GUI sends update.
        if (!alive)
            hasTarget = false;
        if ((taken & kRequestOpen) != 0) {
            editorOpen = true;
            // A GUI that runs but has not sent its update yet gets nothing here: editorOpen is
            // set, and the answer to its update will include the show.
            if (!alive || guiLeft)
                startGui();
            else if (hasTarget) {
                message("show", "");
                send();
            }
        }
        if ((taken & kRequestHide) != 0) {
            editorOpen = false;
            if (hasTarget) {
                message("hide", "");
                send();
            }
        }
        if (hasTarget)
            peer.describeChanges(*this);
    }
    // The socket is still open here, since the destructor closes it after stop(). A GUI without a
    // known address gets no quit and is left to process.end().
    if (hasTarget) {
        message("quit", "");
        send();
    }
    process.end(kQuitGraceMs);
}

void KDssiGuiLink::startGui() {
    // One that said it went may still be on its way out.
    process.end(kQuitGraceMs);
    hasTarget = false;
    guiLeft = false;
    shownOnce = false;
    char* arguments[] = {guiProgram, url, libraryName, labelText, friendly, nullptr};
    // A start that fails leaves process.running() false, so the next open tries again.
    process.start(guiProgram, arguments);
}

void KDssiGuiLink::receive() {
    for (;;) {
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        // The buffer is larger than the biggest UDP payload over IPv4 (65507 bytes), so no
        // datagram is cut.
        const ssize_t n = recvfrom(socketFd, incoming, sizeof incoming, 0,
                                   reinterpret_cast<sockaddr*>(&sender), &length);
        if (n < 0) {
            // Other errors end the loop, among them the usual one: the non-blocking socket has
            // nothing left to read.
            if (errno == EINTR)
                continue;
            return;
        }
        KOscMessage received;
        if (KOscRead(incoming, static_cast<size_t>(n), received))
            handle(received, sender);
    }
}

// Picks the action by method name and argument types together, so the arguments are read only
// after their number and kinds are known. A message that matches no branch is ignored.
void KDssiGuiLink::handle(const KOscMessage& m, const sockaddr_in& sender) {
    const char* method = MethodOf(m.address, path);
    if (method == nullptr)
        return;
    const bool fromGui = hasTarget && SameSender(sender, guiSource);
    // What another sender changes, the GUI hears of (the peer does not
    // report what came through it).
    const bool forward = hasTarget && !fromGui;
    if (KTextSame(method, "update") && m.hasTypes("s")) {
        if (!setTarget(m.arguments[0].s))
            return;
        // The GUI is known from now on by the address it sends from, which need not be the one in
        // its URL.
        guiSource = sender;
        // The first update with the editor open brings a show; a repeated update from the same GUI
        // gets the state again without one.
        sendState(editorOpen && !shownOnce);
    } else if (KTextSame(method, "control") && m.hasTypes("if")) {
        // A negative number would turn into a huge port in the cast: -1 would become 4294967295.
        if (m.arguments[0].i < 0)
            return;
        const auto port = static_cast<uint32_t>(m.arguments[0].i);
        peer.guiControl(port, m.arguments[1].f);
        if (forward)
            control(port, m.arguments[1].f);
    } else if (KTextSame(method, "program") && m.hasTypes("ii")) {
        if (m.arguments[0].i < 0 || m.arguments[1].i < 0)
            return;
        const auto bank = static_cast<uint32_t>(m.arguments[0].i);
        const auto number = static_cast<uint32_t>(m.arguments[1].i);
        peer.guiProgram(bank, number);
        if (forward)
            program(bank, number);
    } else if (KTextSame(method, "configure") && m.hasTypes("ss")) {
        peer.guiConfigure(m.arguments[0].s, m.arguments[1].s);
        if (forward)
            configure(m.arguments[0].s, m.arguments[1].s);
    } else if (KTextSame(method, "exiting") && fromGui) {
        // The process may still run for a while after this; guiLeft makes the next open start a
        // new one instead of sending show to the old.
        hasTarget = false;
        guiLeft = true;
    }
}

// osc.udp://host:port/path; a host that does not resolve to an IPv4
// address is this machine (where the link's socket listens anyway).
bool KDssiGuiLink::setTarget(const char* guiUrl) {
    const char* const scheme = "osc.udp://";
    if (std::strncmp(guiUrl, scheme, std::strlen(scheme)) != 0)
        return false;
    const char* host = guiUrl + std::strlen(scheme);
    const char* colon = std::strchr(host, ':');
    // Refuses an empty host and keeps the copy, with its terminator, inside hostName.
    if (colon == nullptr || colon == host || static_cast<size_t>(colon - host) >= 256)
        return false;
    char hostName[256];
    std::memcpy(hostName, host, static_cast<size_t>(colon - host));
    hostName[colon - host] = '\0';
    char* rest = nullptr;
    const long port = std::strtol(colon + 1, &rest, 10);
    if (rest == colon + 1 || port <= 0 || port > 65535 || (*rest != '/' && *rest != '\0'))
        return false;
    // The path without a trailing "/"; the methods follow it.
    KCopyText(targetPath, sizeof targetPath, rest);
    size_t n = std::strlen(targetPath);
    while (n > 0 && targetPath[n - 1] == '/')
        targetPath[--n] = '\0';

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Stands when the lookup below finds nothing.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName, nullptr, &hints, &found) == 0 && found != nullptr)
        address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    if (found != nullptr)
        freeaddrinfo(found);
    // Set after all checks, so a URL that is refused leaves the former target in use.
    target = address;
    hasTarget = true;
    return true;
}

// The show goes last, so that the GUI has been sent its values before it is told to appear.
void KDssiGuiLink::sendState(bool show) {
    message("sample-rate", "i").addInt(peer.guiSampleRate());
    send();
    peer.describeState(*this);
    if (show) {
        message("show", "");
        send();
        shownOnce = true;
    }
}

// The target path "/gui" and the method "control" give "/gui/control". The caller adds the
// arguments in the order of `types`, then calls send().
KOscWriter& KDssiGuiLink::message(const char* method, const char* types) {
    char address[600];
    std::snprintf(address, sizeof address, "%s/%s", targetPath, method);
    writer.begin(address, types);
    return writer;
}

void KDssiGuiLink::send() {
    const size_t n = writer.finish();
    if (n == 0 || !hasTarget)
        return;
    sendto(socketFd, outgoing, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
           sizeof target);
}

// Reached in two ways, as are program() and control(): from the peer while it describes itself,
// and from handle() when it passes on another sender's change.
void KDssiGuiLink::configure(const char* key, const char* value) {
    KOscWriter& w = message("configure", "ss");
    w.addString(key);
    w.addString(value);
    send();
}

void KDssiGuiLink::program(uint32_t bank, uint32_t number) {
    KOscWriter& w = message("program", "ii");
    w.addInt(static_cast<int32_t>(bank));
    w.addInt(static_cast<int32_t>(number));
    send();
}

void KDssiGuiLink::control(uint32_t port, float value) {
    KOscWriter& w = message("control", "if");
    w.addInt(static_cast<int32_t>(port));
    w.addFloat(value);
    send();
}
