#!/usr/bin/env bash
# Prints a long scripted session: hundreds of sales paid both ways, items
# added and deleted, every admin report, two backups, then leaving.
set -eu
echo 2; echo 5081936
echo 3; echo "Flour sacks"; echo 100000; echo 100; echo 2.5
echo 3; echo "Rye loaf"; echo 50; echo 101; echo 3.75
echo 0
for i in $(seq 1 150); do
    echo 1; echo 100; echo 2; echo 1
    if ((i % 3)); then echo 1; echo 2; else echo 2; echo $((1000 + i)); echo 4321; echo 2; fi
done
for i in $(seq 1 20); do echo 1; echo 3; echo 1; echo 1; echo 1; echo 2; done
echo 2; echo 5081936
for c in 1 2 5; do echo $c; [ $c = 5 ] && echo 1; done
echo 6; echo 8; echo 1; echo 7
echo 4; echo 101; echo 4; echo 5
echo 8; echo 1; echo 7; echo 0
echo 3
