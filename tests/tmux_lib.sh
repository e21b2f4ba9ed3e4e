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
