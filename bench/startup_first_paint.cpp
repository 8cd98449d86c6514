// Measures a GUI program's start from the outside, as a user sees it:
// the time from exec until its first top-level window is mapped and shows
// something other than the black root behind it, and the resident memory of
// the process once it has settled.
//
//   startup_first_paint SETTLE_MS PROGRAM [ARGS...]
//
// Needs an X server whose root is black and that has no window manager
// (Xvfb -br). Prints "first_paint_ms=<float> rss_kb=<int>" and ends the
// program with SIGTERM (SIGKILL if it lingers).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// True once any pixel of the window differs from black.
bool painted(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool any = false;
    for (int y = 0; y < image->height && !any; y += 2)
        for (int x = 0; x < image->width && !any; x += 2)
            any = (XGetPixel(image, x, y) & 0xffffff) != 0;
    XDestroyImage(image);
    return any;
}

void stop(pid_t child)
{
    kill(child, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; } // windows may vanish between calls

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_first_paint SETTLE_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    const int settleMs = std::atoi(argv[1]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }

    const auto deadline = start + std::chrono::seconds(60);
    Window mapped = 0;
    double firstPaintMs = -1;
    while (Clock::now() < deadline && firstPaintMs < 0) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !mapped)
                mapped = event.xmap.window;
        }
        if (mapped && painted(display, mapped)) {
            firstPaintMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "%s ended before painting\n", argv[2]);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (firstPaintMs < 0) {
        stop(child);
        std::fprintf(stderr, "%s painted nothing within 60 s\n", argv[2]);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    const long rss = residentKb(child);
    stop(child);
    XCloseDisplay(display);
    std::printf("first_paint_ms=%.1f rss_kb=%ld\n", firstPaintMs, rss);
    return 0;
}
