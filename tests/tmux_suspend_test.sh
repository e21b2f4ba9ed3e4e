#!/usr/bin/env bash
# Ctrl-Z and fg in a real shell, in a detached tmux session of 88 by 30: at
# the password and the PIN prompt the digits never show, the prompt is drawn
# again after fg, and the login and the payment still work. Once the program
# ends, the shell's lines, scrollback and pane title are back.
set -euo pipefail
bin=$1
sock="ovenlark-suspend-$$"
. "$(dirname "$0")/tmux_lib.sh"

t new-session -d -x 88 -y 30 -s shop "env -i PATH=/usr/bin:/bin TERM=screen HOME='$work/home' HISTFILE=/dev/null PS1='shell\$ ' bash --norc --noprofile -i"
t set-option -t shop history-limit 5000 >/dev/null
expect_text 'shell$'
keys "for i in \$(seq 1 60); do echo line\$i; done" Enter
expect_text line60
title=$(t display-message -p -t shop '#{pane_title}')
before=$(t display-message -p -t shop '#{history_size}')

keys "cd '$work/run' && $programenv '$bin'; echo exited \$?" Enter
expect_text ">> 3. Exit"
keys 2 Enter
expect_text "Please Enter Password"
keys 9753
keys C-z
expect_text "Stopped"
pane | grep -qF line60 || fail "the shell's screen did not come back on Ctrl-Z"
keys fg Enter
expect_text "Please Enter Password"
keys 5081936 Enter
expect_text ">>>> Admin Panel <<<<"
echo "ok: suspended and resumed at the password prompt"

card_sale_to_pin
keys 8642
keys C-z
expect_text "Stopped"
keys fg Enter
expect_text "never save your pin"
keys 4321 Enter
expect_text "Payment Success..."
echo "ok: suspended and resumed at the PIN prompt"

for secret in 9753 5081936 8642 4321; do
    history | grep -q "$secret" && fail "$secret showed"
done
echo "ok: no digit of a secret showed"

keys 2 Enter 3 Enter
expect_text "exited 1"
history | grep -qx line1 || fail "the scrollback is gone"
pane | grep -qx line60 || fail "the shell's screen is not back"
after=$(t display-message -p -t shop '#{history_size}')
[ "$after" -ge "$before" ] || fail "the history shrank from $before to $after lines"
now=$(t display-message -p -t shop '#{pane_title}')
[ "$now" = "$title" ] || fail "the title is '$now', not '$title'"
echo "ok: the shell's screen, scrollback ($before lines, now $after) and title ($title) are back"
