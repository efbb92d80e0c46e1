/* Launches a program and prints the milliseconds until a window with the given
   title is mapped on the X display, then ends the program and waits for it.

   startup_timer TITLE TIMEOUT_SECONDS COMMAND [ARGUMENT...]

   It listens for the display's own events rather than polling it: the window
   is seen as soon as the X server maps it. Exit status 1 when no such window
   appeared in time. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int ignoreErrors(Display* display, XErrorEvent* event) {
    (void)display;
    (void)event;  /* a window gone before it could be asked about */
    return 0;
}

static int isVisibleWithTitle(Display* display, Window window, const char* title) {
    XWindowAttributes attributes;
    char* name = NULL;
    int match = 0;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return 0;
    if (XFetchName(display, window, &name) && name != NULL) {
        match = strcmp(name, title) == 0;
        XFree(name);
    }
    return match;
}

static void endProgram(pid_t pid) {
    int status;
    const struct timespec pause = {0, 50000000};
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        nanosleep(&pause, NULL);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s TITLE TIMEOUT_SECONDS COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const char* title = argv[1];
    const double timeout = atof(argv[2]);
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "startup_timer: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(display);
    const Atom wmName = XInternAtom(display, "WM_NAME", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = now();
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execvp(argv[3], argv + 3);
        _exit(127);
    }

    double seen = -1;
    const int fd = ConnectionNumber(display);
    while (seen < 0 && now() - start < timeout) {
        while (seen < 0 && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify) {
                /* the title may come after the window is mapped */
                XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask);
            } else if (event.type == MapNotify) {
                if (isVisibleWithTitle(display, event.xmap.window, title)) seen = now();
            } else if (event.type == PropertyNotify && event.xproperty.atom == wmName) {
                if (isVisibleWithTitle(display, event.xproperty.window, title)) seen = now();
            }
        }
        if (seen >= 0) break;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        struct timeval wait = {0, 100000};
        select(fd + 1, &readable, NULL, NULL, &wait);
    }

    endProgram(pid);
    XCloseDisplay(display);
    if (seen < 0) {
        fprintf(stderr, "startup_timer: no window \"%s\" within %.0f s\n", title, timeout);
        return 1;
    }
    printf("%.1f\n", (seen - start) * 1000.0);
    return 0;
}
