#!/usr/bin/env bash
# Starts the real program on a private Xvfb screen as a user would, closes its window the way
# a window manager's close button does, and checks the exit status, the start-up log lines,
# the database file, and that nothing warns on the way out.
set -uo pipefail
program=$1
scripts=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillmate-startup-XXXXXX")
xvfb=
cleanup() {
    [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

number=120
while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
Xvfb ":$number" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$number ]] && break; sleep 0.05; done

failures=0
fail() {
    echo "FAIL: $1: $2"
    failures=$((failures + 1))
}

# run NAME DATA_HOME: starts the program with its own home, closes it, leaves the log in $scratch/NAME.log
run() {
    local name=$1 data_home=$2 home=$scratch/$1/home
    mkdir -p "$home" "$scratch/$1/runtime"
    chmod 700 "$scratch/$1/runtime"
    env HOME="$home" XDG_DATA_HOME="$data_home" XDG_CONFIG_HOME="$home/.config" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$scratch/$1/runtime" \
        DISPLAY=":$number" QT_QPA_PLATFORM=xcb QT_LOGGING_RULES='quillmate.*=true' \
        QT_MESSAGE_PATTERN='%{type}|%{category}|%{message}' \
        "$program" 2>"$scratch/$name.log" &
    local app=$!
    local window
    if ! window=$(DISPLAY=":$number" python3 "$scripts/xwindow.py" wait quillmate 30); then
        kill "$app" 2>/dev/null
        fail "$name" "no main window appeared"
        cat "$scratch/$name.log"
        return
    fi
    DISPLAY=":$number" python3 "$scripts/xwindow.py" close "$window"
    local status=0
    wait "$app" || status=$?
    [[ $status -eq 0 ]] || fail "$name" "exit status $status, expected 0"
    local problems
    problems=$(grep -E '^(warning|critical|fatal)\|' "$scratch/$name.log")
    [[ -z "$problems" ]] || fail "$name" "Qt complained: $problems"
}

expect_line() {
    grep -qxF "debug|quillmate.app|$2" "$scratch/$1.log" || fail "$1" "log lacks \"$2\""
}

echo "normal start"
run normal "$scratch/normal/data"
expect_line normal "数据库初始化成功"
database="$scratch/normal/data/Larkspire/Quillmate/quillmate.db"
if [[ -f "$database" ]]; then
    tables=$(python3 -c 'import sqlite3,sys; print(" ".join(sorted(r[0] for r in sqlite3.connect(sys.argv[1]).execute("select name from sqlite_master where type=\"table\" and name not like \"sqlite_%\""))))' "$database")
    # The five tables of the posts and their terms, and the full-text index with its own tables.
    [[ "$tables" == "categories post_categories post_search post_search_config post_search_data post_search_idx post_search_terms post_tags posts tags" ]] ||
        fail normal "tables are \"$tables\""
else
    fail normal "no database at $database"
fi

echo "start with a data location that cannot be created"
touch "$scratch/not-a-directory"
run unwritable "$scratch/not-a-directory/data"
expect_line unwritable "数据库初始化失败，应用程序可能无法正常工作"

if [[ $failures -eq 0 ]]; then
    echo "start-up: all checks passed"
    exit 0
fi
echo "start-up: $failures check(s) failed"
exit 1
