#!/usr/bin/env bash
# Ctrl-Z, then bg, in a real shell: in the background the program draws
# nothing over the shell's screen and leaves the echo on, stops by the
# signal that came (reading: tty input; a pause ending with a screen to
# draw: tty output), and a later fg takes the terminal back, redraws the
# screen and hides input again.
set -euo pipefail
command -v tmux >/dev/null || {
    echo "SKIP: tmux is not installed"
    exit 77
}
bin=$1
sock="ovenlark-background-$$"
. "$(dirname "$0")/tmux_lib.sh"

printf 'admin_password = 5081936\njournal = off\n' >"$work/ovenlark.conf"
chmod 600 "$work/ovenlark.conf"
t new-session -d -x 88 -y 30 -s shop "env -i PATH=/usr/bin:/bin TERM=screen HOME='$work/home' HISTFILE=/dev/null PS1='shell\$ ' bash --norc --noprofile -i"
expect_text 'shell$'
keys "cd '$work/run' && export OVENLARK_PAUSE_SCALE=1 OVENLARK_CONFIG='$work/ovenlark.conf'" Enter
keys "'$bin'" Enter
expect_text ">> 3. Exit"
keys 2 Enter
expect_text "Please Enter Password"
keys C-z
expect_text "Stopped"
# The shell's wait ends when the job stops again: 128 + the stop signal.
keys clear Enter "bg; wait %1; echo first-stop-by-\$?" Enter
expect_text "first-stop-by-1"
pane | grep -qF "first-stop-by-$((128 + 21))" || fail "not stopped by SIGTTIN at the prompt"
keys "echo shown-by-the-shell" Enter
expect_text "shown-by-the-shell"
pane | grep -qF "echo shown-by-the-shell" || fail "the shell's input did not show"
pane | grep -qF "Please Enter Password" && fail "the background program drew its screen"
# A clean shell screen, so that nothing of this stop is taken for the next.
keys "clear; echo \"ready\"-for-fg" Enter
expect_text "ready-for-fg"
keys fg Enter
expect_text "Please Enter Password"
keys 5081936 Enter
expect_text ">>>> Admin Panel <<<<"
echo "ok: in the background at the password prompt, then back in front"

keys 1 Enter
expect_text "Todays Total Cash"
keys C-z
expect_text "Stopped"
# The pause ends in the background: the next screen waits for fg.
keys clear Enter "bg; wait %1; echo second-stop-by-\$?" Enter
expect_text "second-stop-by-1"
pane | grep -qF "second-stop-by-$((128 + 22))" || fail "not stopped by SIGTTOU with a screen to draw"
pane | grep -qF "Admin Panel" && fail "a pause that ended in the background drew over the shell"
keys fg Enter
expect_text ">>>> Admin Panel <<<<"
echo "ok: a pause ended in the background, and the screen waited for fg"

keys 0 Enter
expect_text ">> 3. Exit"
keys 3 Enter
expect_text "www.ovenlark.example"
keys "echo exited \$?" Enter
expect_text "exited 1"
history | grep -q 5081936 && fail "the password showed"
echo "ok: the password never showed"
