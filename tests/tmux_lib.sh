# Shared by the tmux tests: a tmux server of its own, with its socket in a
# scratch folder under $TMPDIR, and both removed on exit. Source it after
# setting sock.
# The configuration files made here are the user's own, 0644 at most,
# whatever the caller's umask.
umask 022
work=$(mktemp -d)
# A socket's path is at most 107 bytes.
if [ $((${#work} + ${#sock} + 20)) -gt 107 ]; then
    rm -rf "$work"
    echo "SKIP: tmux's socket would not fit under $work"
    exit 77
fi
mkdir "$work/home" "$work/run"
: >"$work/ovenlark.conf"
# The server starts from an empty environment, so its panes see none of the
# caller's settings.
t() { env -i PATH=/usr/bin:/bin TMUX_TMPDIR="$work" tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
    t kill-server 2>/dev/null || true
    # A shell that the server's end hung up may still be writing its files.
    local i
    for i in 1 2 3 4 5 6 7 8 9 10; do
        rm -rf "$work" 2>/dev/null && return 0
        sleep 0.2
    done
    rm -rf "$work"
}
trap cleanup EXIT
# The program's environment: a fresh HOME and the test's own configuration.
programenv="HOME='$work/home' OVENLARK_CONFIG='$work/ovenlark.conf' OVENLARK_PAUSE_SCALE=0.05 OVENLARK_ADMIN_PASSWORD=5081936"
keys() { t send-keys -t shop "$@"; }
# The screen as it is now.
pane() { t capture-pane -p -t shop; }
# Fails the test, showing the screen.
fail() {
    echo "FAIL: $*"
    t capture-pane -p -t shop
    exit 1
}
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
# From the admin panel: back to the main menu, and one Cookies bought by
# card 777, up to the PIN prompt.
card_sale_to_pin() {
    keys 0 Enter
    expect_text ">> 3. Exit"
    keys 1 Enter 1 Enter 1 Enter 1 Enter 2 Enter
    expect_text "Enter Your Card No :"
    keys 777 Enter
    expect_text "never save your pin"
}
