#!/usr/bin/env bash
# The program in a real terminal: a detached tmux session of 88 by 30. Types
# the typical sale, compares the screen at the main menu, the item table and
# the thank-you screen, checks the window title, and checks that the typed
# password and PIN never show.
set -euo pipefail
bin=$1
screens=$2
sock="ovenlark-test-$$"
. "$(dirname "$0")/tmux_lib.sh"

# The screen as text, trailing blanks and blank lines dropped.
pane() { t capture-pane -p -t shop | sed 's/[[:space:]]*$//' | sed -e ':a' -e '/^\n*$/{$d;N;ba' -e '}'; }

# Waits until the screen is exactly the expected one.
expect_screen() {
    local want="$screens/$1" i
    for i in $(seq 1 100); do
        if diff -q <(pane) "$want" >/dev/null; then
            echo "ok: $1"
            return 0
        fi
        sleep 0.1
    done
    echo "FAIL: the screen is not $1:"
    diff <(pane) "$want" || true
    exit 1
}

t new-session -d -x 88 -y 30 -s shop "cd '$work/run' && env $programenv '$bin'; echo exited \$?; sleep 60"
t set-option -t shop history-limit 5000 >/dev/null

expect_screen main-menu.txt
keys 1 Enter
expect_screen item-table.txt
keys 3 Enter
expect_text "Enter Item Quantity :"
keys 2 Enter
expect_text "Press 1 to confirm"
keys 1 Enter
expect_text "Select Method Of payment 1-2:"
keys 1 Enter
expect_screen thank-you.txt
keys 2 Enter
expect_screen main-menu.txt

title=$(t display-message -p -t shop '#{pane_title}')
[ "$title" = "Ovenlark" ] || { echo "FAIL: the title is '$title'"; exit 1; }
echo "ok: title"

keys 2 Enter
expect_text "Please Enter Password"
keys 5081936 Enter
expect_text ">>>> Admin Panel <<<<"
history | grep -q 5081936 && { echo "FAIL: the password showed"; exit 1; }
card_sale_to_pin
keys 4321 Enter
expect_text "select:"
history | grep -q 4321 && { echo "FAIL: the PIN showed"; exit 1; }
echo "ok: secrets hidden"
keys 2 Enter 3 Enter
expect_text "exited 1"
echo "ok: left with status 1"
