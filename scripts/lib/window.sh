# Shell helpers for Tollivan's window on an X display; sourced, not run.

# wait_for_window [PID]: prints the X id of Tollivan's visible window, waiting
# up to 30 seconds for it, or only while the process PID is running.
wait_for_window() {
    for _ in $(seq 1 150); do
        found=$(xdotool search --onlyvisible --name '^Tollivan$' 2>/dev/null | head -n 1) || true
        if [ -n "$found" ]; then
            echo "$found"
            return 0
        fi
        # Inside $(...) an ended child is not reaped yet: a zombie ended too.
        if [ -n "${1:-}" ]; then
            case $(ps -o stat= -p "$1" 2>/dev/null) in '' | Z*) return 1 ;; esac
        fi
        sleep 0.2
    done
    return 1
}
