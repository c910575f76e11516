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

# run NAME DATA_HOME [BOXES [WARNING...]]: starts the program with its own home, closes BOXES
# windows that come before the main window (default 0), then the main window; leaves the log
# in $scratch/NAME.log. Each WARNING is a warning line the run must write, whole; no other
# warning may appear.
run() {
    local name=$1 data_home=$2 boxes=${3:-0} home=$scratch/$1/home
    local warnings=("${@:4}")
    mkdir -p "$home" "$scratch/$1/runtime"
    chmod 700 "$scratch/$1/runtime"
    env HOME="$home" XDG_DATA_HOME="$data_home" XDG_CONFIG_HOME="$home/.config" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$scratch/$1/runtime" \
        DISPLAY=":$number" QT_QPA_PLATFORM=xcb QT_LOGGING_RULES='quillmate.*=true' \
        QT_MESSAGE_PATTERN='%{type}|%{category}|%{message}' \
        "$program" 2>"$scratch/$name.log" &
    local app=$!
    local window
    for _ in $(seq "$boxes"); do
        if ! window=$(DISPLAY=":$number" python3 "$scripts/xwindow.py" wait quillmate 30); then
            kill "$app" 2>/dev/null
            fail "$name" "no message box appeared"
            return
        fi
        DISPLAY=":$number" python3 "$scripts/xwindow.py" close "$window"
        # A closed main window would end the program: the one closed was the box.
        if ! kill -0 "$app" 2>/dev/null; then
            fail "$name" "the program ended when its first window closed; expected a box first"
            return
        fi
    done
    if ! window=$(DISPLAY=":$number" python3 "$scripts/xwindow.py" wait quillmate 30); then
        kill "$app" 2>/dev/null
        fail "$name" "no main window appeared"
        cat "$scratch/$name.log"
        return
    fi
    # The password is in memory from here on: no core file may be written.
    local core
    core=$(awk '/^Max core file size/ { print $5, $6 }' "/proc/$app/limits" 2>/dev/null)
    [[ "$core" == "0 0" ]] || fail "$name" "core file size limit is \"$core\", expected \"0 0\""
    DISPLAY=":$number" python3 "$scripts/xwindow.py" close "$window"
    local status=0
    wait "$app" || status=$?
    [[ $status -eq 0 ]] || fail "$name" "exit status $status, expected 0"
    local problems
    problems=$(grep -E '^(warning|critical|fatal)\|' "$scratch/$name.log" |
        grep -vxF -f <(printf '%s\n' "${warnings[@]:-none}"))
    [[ -z "$problems" ]] || fail "$name" "Qt complained: $problems"
    local warning
    for warning in "${warnings[@]}"; do
        grep -qxF "$warning" "$scratch/$name.log" || fail "$name" "log lacks \"$warning\""
    done
}

expect_line() {
    grep -qxF "debug|quillmate.app|$2" "$scratch/$1.log" || fail "$1" "log lacks \"$2\""
}

echo "normal start"
run normal "$scratch/normal/data"
expect_line normal "数据库初始化成功"
expect_line normal "已加载 Qt 的中文翻译"
database="$scratch/normal/data/Larkspire/Quillmate/quillmate.db"
if [[ -f "$database" ]]; then
    tables=$(python3 -c 'import sqlite3,sys; print(" ".join(sorted(r[0] for r in sqlite3.connect(sys.argv[1]).execute("select name from sqlite_master where type=\"table\" and name not like \"sqlite_%\""))))' "$database")
    # The six tables of the sites, their posts and terms, and the full-text index with its own
    # tables.
    [[ "$tables" == "categories post_categories post_search post_search_config post_search_data post_search_idx post_search_terms post_tags posts sites tags" ]] ||
        fail normal "tables are \"$tables\""
else
    fail normal "no database at $database"
fi

echo "start with a data location that cannot be created"
touch "$scratch/not-a-directory"
# The box before the main window names the file and the reason; the lock file cannot be made
# there either.
unopenable=$scratch/not-a-directory/data/Larkspire/Quillmate
run unwritable "$scratch/not-a-directory/data" 1 \
    "warning|quillmate.app|无法打开数据库文件: $unopenable/quillmate.db 原因: 无法创建数据目录 $unopenable" \
    "warning|quillmate.app|无法创建锁文件： \"$unopenable/quillmate.lock\""
expect_line unwritable "数据库初始化失败，应用程序可能无法正常工作"

# Both answer in a terminal with no display, in Chinese whatever the system's language.
echo "--help and --version"
help=$(env -u DISPLAY LANG=C LC_ALL=C "$program" --help 2>&1)
[[ $? -eq 0 && "$(head -n 1 <<<"$help")" == "用法：$program [选项]" ]] ||
    fail help "quillmate --help printed: $help"
grep -qxF "  -v, --version  显示版本信息。" <<<"$help" || fail help "no --version in: $help"
version=$(env -u DISPLAY "$program" --version 2>&1)
[[ $? -eq 0 && "$version" =~ ^Quillmate\ [0-9]+(\.[0-9]+)+$ ]] ||
    fail version "quillmate --version printed: $version"

# The first copy runs off-screen, so that the only window on the X server is the second copy's.
echo "a second start while one runs"
shared=$scratch/shared
mkdir -p "$shared/home" "$shared/runtime"
chmod 700 "$shared/runtime"
shared_env=(HOME="$shared/home" XDG_DATA_HOME="$shared/home/.local/share"
    XDG_CONFIG_HOME="$shared/home/.config" XDG_CACHE_HOME="$shared/home/.cache"
    XDG_RUNTIME_DIR="$shared/runtime" QT_LOGGING_RULES='quillmate.*=true'
    QT_MESSAGE_PATTERN='%{type}|%{category}|%{message}')
lock=$shared/home/.local/share/Larkspire/Quillmate/quillmate.lock
env "${shared_env[@]}" QT_QPA_PLATFORM=offscreen "$program" 2>"$scratch/first.log" &
first=$!
for _ in $(seq 600); do
    [[ "$(head -n 1 "$lock" 2>/dev/null)" == "$first" ]] && break
    sleep 0.05
done
if [[ "$(head -n 1 "$lock" 2>/dev/null)" != "$first" ]]; then
    fail first "the running copy holds no lock at $lock"
    cat "$scratch/first.log"
else
    env "${shared_env[@]}" DISPLAY=":$number" QT_QPA_PLATFORM=xcb "$program" 2>"$scratch/second.log" &
    second=$!
    if box=$(DISPLAY=":$number" python3 "$scripts/xwindow.py" wait quillmate 30); then
        DISPLAY=":$number" python3 "$scripts/xwindow.py" close "$box"
        status=0
        wait "$second" || status=$?
        [[ $status -eq 1 ]] || fail second "exit status $status, expected 1"
    else
        kill "$second" 2>/dev/null
        fail second "no box appeared"
    fi
    grep -qxF "warning|quillmate.app|羽笺已经在运行（进程 $first），同一份文章库一次只能由一个窗口打开。" \
        "$scratch/second.log" || fail second "log lacks the warning that a copy runs: $(cat "$scratch/second.log")"
    grep -q '数据库' "$scratch/second.log" && fail second "opened the store: $(cat "$scratch/second.log")"
fi
# As if the first copy had crashed: its lock stays behind, naming a process that is gone.
kill -KILL "$first" 2>/dev/null
wait "$first" 2>/dev/null

echo "a start after a copy crashed"
run after-crash "$shared/home/.local/share"
[[ -e "$lock" ]] && fail after-crash "the lock is still there after a normal exit"
grep -qxF "debug|quillmate.app|数据库初始化成功" "$scratch/after-crash.log" ||
    fail after-crash "log lacks \"数据库初始化成功\""

if [[ $failures -eq 0 ]]; then
    echo "start-up: all checks passed"
    exit 0
fi
echo "start-up: $failures check(s) failed"
exit 1
