// xwatch: times a program's windows from outside, through the X server, and
// then takes its memory. Start-up figures without a line of code in the
// program measured, and the same method for every program.
//
//   xwatch [--splash TITLE] --main TITLE [--settle SECONDS] [--timeout SECONDS]
//          -- PROGRAM [ARGUMENT...]
//
// It watches the root window for new top-level windows, has the DAMAGE
// extension report the first drawing into each, and then starts the program.
// Time 0 is taken just before the fork. A window is on screen when the
// program first draws into it (its first paint after the first expose). In
// milliseconds:
//   splash_ms  time 0 -> first drawing into the window titled --splash
//   gap_ms     that window unmapped -> first drawing into the --main window
//   main_ms    time 0 -> first drawing into the --main window
// Then, --settle seconds after main_ms (default 0), the program's resident
// and proportional set sizes in kB: VmRSS from /proc/PID/status, Pss from
// /proc/PID/smaps_rollup. The program is then ended with SIGTERM.
//
// Output: one line of key=value pairs on stdout; exit status 0, or 1 with a
// reason on stderr. It sleeps in poll() on the X connection; nothing is
// polled on a timer.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Options {
    std::string splash; // empty: no splash expected
    std::string main;
    double settleSeconds = 0;
    double timeoutSeconds = 30;
    std::vector<char *> program; // null-terminated for execvp
};

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: xwatch [--splash TITLE] --main TITLE [--settle SECONDS] "
                         "[--timeout SECONDS] -- PROGRAM [ARGUMENT...]\n");
    std::exit(2);
}

Options parse(int argc, char *argv[])
{
    Options options;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc)
            usage();
        const char *value = argv[++i];
        if (flag == "--splash")
            options.splash = value;
        else if (flag == "--main")
            options.main = value;
        else if (flag == "--settle")
            options.settleSeconds = std::atof(value);
        else if (flag == "--timeout")
            options.timeoutSeconds = std::atof(value);
        else
            usage();
    }
    if (options.main.empty() || i + 1 >= argc)
        usage();
    options.program.assign(argv + i + 1, argv + argc);
    options.program.push_back(nullptr);
    return options;
}

// A window may be gone by the time a request about it arrives; that is no
// reason to stop watching.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

std::string titleOf(Display *display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data)
            == Success
        && data) {
        title.assign(reinterpret_cast<const char *>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char *name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

// The value of the first line of `path` that starts with `key`, in kB.
std::optional<long> kilobytes(const std::string &path, const std::string &key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::atol(line.c_str() + key.size());
    }
    return {};
}

class Watch {
public:
    Watch(Display *display, Options options) : m_display(display), m_options(std::move(options))
    {
        int error = 0;
        if (!XDamageQueryExtension(m_display, &m_damageEvent, &error))
            fail("the X server has no DAMAGE extension");
        XSetErrorHandler(ignoreErrors);
        XSelectInput(m_display, XDefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
    }

    int run()
    {
        start();
        const Clock::time_point giveUp = m_start
                                         + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(
                                                 m_options.timeoutSeconds));
        for (;;) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                handle(event);
            }
            const Clock::time_point now = Clock::now();
            if (m_settled && now >= *m_settled)
                return report();
            if (now >= giveUp)
                fail("the windows did not appear in time");
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                fail("the program ended before its main window was drawn");
            }
            const Clock::time_point until = m_settled ? std::min(*m_settled, giveUp) : giveUp;
            pollfd fd{XConnectionNumber(m_display), POLLIN, 0};
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
            poll(&fd, 1, static_cast<int>(wait.count()));
        }
    }

private:
    struct Seen {
        Damage damage = 0;
        bool drawn = false;
    };

    void start()
    {
        m_start = Clock::now();
        m_pid = fork();
        if (m_pid < 0)
            fail("fork failed");
        if (m_pid == 0) {
            close(XConnectionNumber(m_display));
            execvp(m_options.program[0], m_options.program.data());
            std::perror(m_options.program[0]);
            _exit(127);
        }
    }

    void handle(const XEvent &event)
    {
        const Clock::time_point now = Clock::now();
        switch (event.type) {
        case CreateNotify:
            if (event.xcreatewindow.parent == XDefaultRootWindow(m_display)) {
                const Window window = event.xcreatewindow.window;
                m_seen[window].damage = XDamageCreate(m_display, window, XDamageReportNonEmpty);
            }
            return;
        case UnmapNotify:
            splashGone(event.xunmap.window, now);
            return;
        case DestroyNotify:
            splashGone(event.xdestroywindow.window, now);
            m_seen.erase(event.xdestroywindow.window);
            return;
        default:
            break;
        }
        if (event.type == m_damageEvent + XDamageNotify)
            drawn(reinterpret_cast<const XDamageNotifyEvent &>(event), now);
    }

    void drawn(const XDamageNotifyEvent &event, Clock::time_point now)
    {
        const auto seen = m_seen.find(event.drawable);
        if (seen == m_seen.end() || seen->second.drawn)
            return;
        seen->second.drawn = true;
        XDamageDestroy(m_display, event.damage); // the first drawing is all we ask
        const std::string title = titleOf(m_display, event.drawable);
        if (!m_options.splash.empty() && title == m_options.splash && !m_splashShown) {
            m_splash = event.drawable;
            m_splashShown = now;
        } else if (title == m_options.main && !m_mainShown) {
            m_mainShown = now;
            m_settled = now
                        + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(m_options.settleSeconds));
        }
    }

    void splashGone(Window window, Clock::time_point now)
    {
        if (m_splash && window == *m_splash && !m_splashGone)
            m_splashGone = now;
    }

    int report()
    {
        const std::string proc = "/proc/" + std::to_string(m_pid);
        const auto rss = kilobytes(proc + "/status", "VmRSS:");
        const auto pss = kilobytes(proc + "/smaps_rollup", "Pss:");
        if (!rss || !pss)
            fail("the program's memory could not be read");
        if (!m_options.splash.empty() && (!m_splashShown || !m_splashGone))
            fail("the splash was not seen before the main window");
        std::printf("main_ms=%.1f", millis(*m_mainShown - m_start));
        if (m_splashShown) {
            std::printf(" splash_ms=%.1f gap_ms=%.1f", millis(*m_splashShown - m_start),
                        millis(*m_mainShown - *m_splashGone));
        }
        std::printf(" rss_kb=%ld pss_kb=%ld\n", *rss, *pss);
        end();
        return 0;
    }

    void end()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    [[noreturn]] void fail(const char *reason)
    {
        std::fprintf(stderr, "xwatch: %s\n", reason);
        end();
        std::exit(1);
    }

    Display *m_display;
    Options m_options;
    int m_damageEvent = 0;
    pid_t m_pid = -1;
    Clock::time_point m_start;
    std::map<Window, Seen> m_seen;
    std::optional<Window> m_splash;
    std::optional<Clock::time_point> m_splashShown;
    std::optional<Clock::time_point> m_splashGone;
    std::optional<Clock::time_point> m_mainShown;
    std::optional<Clock::time_point> m_settled; // when the memory is taken
};

} // namespace

int main(int argc, char *argv[])
{
    Options options = parse(argc, argv);
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xwatch: cannot open the display\n");
        return 1;
    }
    Watch watch(display, std::move(options));
    const int status = watch.run();
    XCloseDisplay(display);
    return status;
}
