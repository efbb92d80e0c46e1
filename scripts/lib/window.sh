# Shell helpers for Tollivan's window on an X display; sourced, not run.

# Prints the X id of Tollivan's visible window, waiting up to 30 seconds for it.
wait_for_window() {
    for _ in $(seq 1 150); do
        found=$(xdotool search --onlyvisible --name '^Tollivan$' 2>/dev/null | head -n 1) || true
        if [ -n "$found" ]; then
            echo "$found"
            return 0
        fi
        sleep 0.2
    done
    return 1
}
