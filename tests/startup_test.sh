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

# run NAME DATA_HOME [ALLOWED_WARNING]: starts the program with its own home, closes it, leaves
# the log in $scratch/NAME.log
run() {
    local name=$1 data_home=$2 allowed=${3:-} home=$scratch/$1/home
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
    problems=$(grep -E '^(warning|critical|fatal)\|' "$scratch/$name.log" | grep -vxF "${allowed:-none}")
    [[ -z "$problems" ]] || fail "$name" "Qt complained: $problems"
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
    [[ "$tables" == "categories post_categories post_tags posts tags" ]] ||
        fail normal "tables are \"$tables\""
else
    fail normal "no database at $database"
fi

echo "start with a data location that cannot be created"
touch "$scratch/not-a-directory"
run unwritable "$scratch/not-a-directory/data" \
    "warning|quillmate.app|无法创建锁文件： \"$scratch/not-a-directory/data/Larkspire/Quillmate/quillmate.lock\""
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
