// A small drag source for the tests, as a file manager is one: it drags files (a text/uri-list)
// onto a window through the X drag-and-drop protocol (XDND, version 5) and drops them there.
//
//   xdnd_source WINDOW X Y TYPE DATA
//
// WINDOW is the target's X window id, X and Y the place of the drop in it, TYPE the type offered
// (text/uri-list, or text/plain;charset=utf-8) and DATA what is dropped. Exit status 0 when the
// target took the drop and said it finished, 1 when it refused it or did not answer in time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Display* display = nullptr;
Window source = 0;
Window target = 0;
Atom typeOffered = 0;
std::string data;

Atom atom(const char* name) {
    return XInternAtom(display, name, False);
}

void sendToTarget(const char* message, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = atom(message);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(source);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// Gives the target the dropped data when it asks for it.
void answerRequest(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = request.display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.target == typeOffered) {
        const Atom property = request.property != None ? request.property : request.target;
        XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
        reply.xselection.property = property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

// Waits for the client message `name` to the source, answering the target's requests
// meanwhile; false after the timeout.
bool waitFor(const char* name, XClientMessageEvent& got, int timeoutMs = 5000) {
    const Atom wanted = atom(name);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = ConnectionNumber(display);
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest) {
                answerRequest(event.xselectionrequest);
            } else if (event.type == ClientMessage && event.xclient.message_type == wanted) {
                got = event.xclient;
                return true;
            }
        }
        fd_set read;
        FD_ZERO(&read);
        FD_SET(fd, &read);
        timeval wait{0, 20000};
        select(fd + 1, &read, nullptr, nullptr, &wait);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        (void)std::fputs("usage: xdnd_source WINDOW X Y TYPE DATA\n", stderr);
        return 2;
    }
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        (void)std::fputs("xdnd_source: no X display\n", stderr);
        return 1;
    }
    target = std::strtoul(argv[1], nullptr, 0);
    typeOffered = atom(argv[4]);
    data = argv[5];
    source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, atom("XdndSelection"), source, CurrentTime);

    // The target must take XDND.
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* version = nullptr;
    if (XGetWindowProperty(display, target, atom("XdndAware"), 0, 1, False, AnyPropertyType, &type,
                           &format, &items, &after, &version) != Success ||
        items == 0) {
        (void)std::fputs("xdnd_source: the window does not take drops\n", stderr);
        return 1;
    }
    XFree(version);

    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, target, DefaultRootWindow(display),
                          static_cast<int>(std::strtol(argv[2], nullptr, 10)),
                          static_cast<int>(std::strtol(argv[3], nullptr, 10)), &rootX, &rootY,
                          &child);

    sendToTarget("XdndEnter", 5L << 24, static_cast<long>(typeOffered), 0, 0);
    sendToTarget("XdndPosition", 0, (static_cast<long>(rootX) << 16) | rootY, CurrentTime,
                 static_cast<long>(atom("XdndActionCopy")));
    XClientMessageEvent status{};
    if (!waitFor("XdndStatus", status)) {
        (void)std::fputs("xdnd_source: no XdndStatus from the window\n", stderr);
        return 1;
    }
    if ((status.data.l[1] & 1) == 0) {
        sendToTarget("XdndLeave", 0, 0, 0, 0);
        (void)std::fputs("xdnd_source: the window refuses the drop\n", stderr);
        return 1;
    }
    sendToTarget("XdndDrop", 0, CurrentTime, 0, 0);
    XClientMessageEvent finished{};
    if (!waitFor("XdndFinished", finished)) {
        (void)std::fputs("xdnd_source: no XdndFinished from the window\n", stderr);
        return 1;
    }
    XDestroyWindow(display, source);
    XCloseDisplay(display);
    return 0;
}
