# Shared by the tmux tests: a tmux server of its own, a scratch folder, and
# both removed on exit. Source it after setting sock.
work=$(mktemp -d)
t() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
    t kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
keys() { t send-keys -t shop "$@"; }
# Everything the pane has shown, the scrolled-away part included.
history() { t capture-pane -p -S - -t shop; }
# Waits until the text shows on the screen, or fails showing the screen.
expect_text() {
    local i
    for i in $(seq 1 100); do
        t capture-pane -p -t shop | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    echo "FAIL: never saw: $1"
    t capture-pane -p -t shop
    exit 1
}
