#!/usr/bin/env bash
# The layers point one way: each folder of src/ includes only its own
# headers and those of the layers below it, each by its layer's name.
set -uo pipefail
src=${1:?usage: layers_test.sh SRC}
order=(console catalogue journal counter admin app)
status=0
for i in "${!order[@]}"; do
    layer=${order[i]}
    allowed=("${order[@]:0:i+1}")
    while IFS=: read -r file line text; do
        inc=${text#*\"}
        inc=${inc%%\"*}
        top=${inc%%/*}
        if [ "$top" = "$inc" ]; then
            echo "$file:$line: $inc does not name its layer"
            status=1
            continue
        fi
        ok=false
        for a in "${allowed[@]}"; do [ "$top" = "$a" ] && ok=true; done
        if ! $ok; then
            echo "$file:$line: the $layer layer includes $inc, a layer above it"
            status=1
        fi
    done < <(grep -Hn '^#include "' "$src/$layer"/*.h "$src/$layer"/*.cpp 2>/dev/null)
done
exit $status
