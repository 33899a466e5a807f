// SPDX-License-Identifier: MIT
// Starts a program and prints three times in milliseconds: until it maps a top-level window at
// least 400 pixels wide, until it first draws into that window (seen through XDamage), and until
// it is usable; then the program's CPU time (user and system) until it was usable, in
// milliseconds, and its peak resident memory by then, in KiB. Usable is the first drawing, or
// with --until TEXT the first drawing after the program wrote a line holding TEXT to its
// standard error (a window that reads its file while it shows).
//
//   window_start [--until TEXT] PROGRAM [ARGUMENTS...]

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

// Seconds to wait for the program's window before giving up: a program that never shows one
// must not hang a measuring loop.
constexpr unsigned TimeLimit = 30;

static pid_t Child = -1;

static void GiveUp(int)
{
    const char message[] = "window_start: no window drawn within the time limit\n";
    (void)!write(STDERR_FILENO, message, sizeof message - 1);
    if (Child > 0)
        kill(Child, SIGKILL);
    _exit(1);
}

// A window the program created and destroyed before it could be watched gives an X error; the
// default handler would end this program silently and leave the child running.
static int IgnoreVanishedWindows(Display*, XErrorEvent* error)
{
    // An input-only window (Qt makes some after the first drawing) cannot be watched for damage.
    if (error->error_code == BadWindow || error->error_code == BadDrawable ||
        error->error_code == BadMatch)
        return 0;
    char text[256];
    XGetErrorText(error->display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "window_start: X error: %s\n", text);
    if (Child > 0)
        kill(Child, SIGKILL);
    _exit(1);
}

static double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The CPU time a process has used so far, from /proc/PID/stat (fields 14 and 15, in clock ticks).
static double CpuMs(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* file = std::fopen(path, "r");
    if (!file)
        return -1;
    char text[1024] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = '\0';
    // The command name in parentheses may hold spaces: the fields start after its last ')'.
    const char* fields = std::strrchr(text, ')');
    unsigned long user = 0, system = 0;
    if (!fields || std::sscanf(fields + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                               &user, &system) != 2)
        return -1;
    return double(user + system) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The peak resident memory of a process so far (VmHWM), in KiB.
static long PeakKiB(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    FILE* file = std::fopen(path, "r");
    if (!file)
        return -1;
    char line[256];
    long peak = -1;
    while (std::fgets(line, sizeof line, file)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1)
            break;
    }
    std::fclose(file);
    return peak;
}

int main(int argc, char** argv)
{
    const char* until = nullptr;
    if (argc >= 3 && std::strcmp(argv[1], "--until") == 0) {
        until = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_start [--until TEXT] PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    int damageEvent = 0, damageError = 0;
    if (!display || !XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "window_start: no display with XDamage\n");
        return 2;
    }
    XSetErrorHandler(&IgnoreVanishedWindows);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    // The program's standard error comes here, where --until looks for its line.
    int errors[2];
    if (pipe(errors) != 0)
        return 2;
    const double start = Now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(errors[1], STDERR_FILENO);
        close(errors[0]);
        close(errors[1]);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    close(errors[1]);
    Child = child;
    std::signal(SIGALRM, &GiveUp);
    alarm(TimeLimit);
    double mapped = -1;
    double drawn = -1;
    Window window = 0;
    bool seen = until == nullptr;
    std::string said;
    for (;;) {
        // The program's lines and the display's events, whichever comes.
        if (!XPending(display)) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(ConnectionNumber(display), &ready);
            if (errors[0] >= 0)
                FD_SET(errors[0], &ready);
            const int top = std::max(ConnectionNumber(display), errors[0]);
            if (select(top + 1, &ready, nullptr, nullptr, nullptr) < 0)
                continue;
            if (errors[0] >= 0 && FD_ISSET(errors[0], &ready)) {
                char text[4096];
                const ssize_t n = read(errors[0], text, sizeof text);
                if (n <= 0) {
                    close(errors[0]);
                    errors[0] = -1;
                } else {
                    said.append(text, size_t(n));
                    seen = seen || said.find(until) != std::string::npos;
                }
            }
            if (!XPending(display))
                continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify) {
            // Watched from its creation, so that no drawing comes before the watch.
            XDamageCreate(display, event.xcreatewindow.window, XDamageReportRawRectangles);
            XFlush(display);
        } else if (event.type == MapNotify && !window) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, event.xmap.window, &attributes) &&
                attributes.width >= 400) {
                window = event.xmap.window;
                mapped = Now() - start;
            }
        } else if (event.type == damageEvent + XDamageNotify && window &&
                   reinterpret_cast<XDamageNotifyEvent*>(&event)->drawable == window) {
            if (drawn < 0)
                drawn = Now() - start;
            if (seen)
                break;
        }
    }
    alarm(0);
    std::printf("%.1f %.1f %.1f %.1f %ld\n", mapped, drawn, Now() - start, CpuMs(child),
                PeakKiB(child));
    std::fflush(stdout);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return 0;
}
