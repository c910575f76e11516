#!/usr/bin/env bash
# Checks scripts/wordpress-sandbox against a real sandbox: the site answers the REST calls the
# client makes, with the credentials that `start` wrote; `status` tells the truth; `stop` leaves
# no process behind; a stopped site starts again; and bad input is refused without harm.
# Usage: wordpress_sandbox_test.sh [PATH_TO_wordpress-sandbox]
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sandbox=${1:-$here/../scripts/wordpress-sandbox}

for tool in curl php mariadbd mariadb-install-db; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (see the sandbox's package list)"; exit 1; }
done
[[ -d /usr/share/wordpress ]] || { echo "FAIL: the wordpress package is not installed"; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/wpsb-XXXXXX")
dir=$scratch/site
cleanup() {
    [[ -f $dir/.wordpress-sandbox ]] && "$sandbox" stop "$dir" >/dev/null 2>&1
    # Should stop have failed, nothing of this run may outlive it: whatever runs in the scratch
    # directory was started by this run.
    local left
    left=$(leftovers)
    [[ -n $left ]] && kill -KILL $left 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
    echo "FAIL: $1"
    failed=$((failed + 1))
}
# check NAME EXPECTED ACTUAL
check() {
    if [[ $2 == "$3" ]]; then pass; else fail "$1: expected '$2', got '$3'"; fi
}
finish() {
    echo "wordpress-sandbox: $passed passed, $failed failed"
    ((failed == 0))
    exit
}

# request METHOD PATH USER PASSWORD [JSON]: prints the status code; the body is in $scratch/body.
request() {
    local args=(-s -o "$scratch/body" -w '%{http_code}' --max-time 30 -X "$1")
    [[ -n $3 ]] && args+=(-u "$3:$4")
    [[ $# -ge 5 ]] && args+=(-H 'Content-Type: application/json' --data-binary "$5")
    curl "${args[@]}" "$WORDPRESS_URL$2" || true
}
# json EXPRESSION: evaluates a PHP expression on the decoded body ($j); prints it, or INVALID.
json() {
    php -r '$j = json_decode(file_get_contents($argv[1]), true);
        if ($j === null) { echo "INVALID"; exit; }
        echo json_encode(eval("return " . $argv[2] . ";"));' "$scratch/body" "$1"
}

# Every live process whose command line or working directory lies in the scratch directory.
leftovers() {
    {
        ps -e -o pid= -o stat= -o args= | SCRATCH=$scratch awk 'index($0, ENVIRON["SCRATCH"]) && $2 !~ /^Z/ {print $1}'
        find /proc -mindepth 2 -maxdepth 2 -name cwd -lname "$scratch*" 2>/dev/null | cut -d/ -f3
    } | sort -u
}

# --- start, and what it hands to the tests
if ! "$sandbox" start "$dir" >"$scratch/start.out" 2>&1; then
    cat "$scratch/start.out"
    fail "start failed"
    finish
fi
pass
if [[ ! -f $dir/site.env ]]; then
    fail "start wrote no site.env"
    finish
fi
# shellcheck source=/dev/null
. "$dir/site.env"
[[ $WORDPRESS_URL =~ ^http://127\.0\.0\.1:[0-9]+$ ]] && pass || fail "WORDPRESS_URL is '$WORDPRESS_URL'"
[[ -n $WORDPRESS_USER && -n $WORDPRESS_APP_PASSWORD ]] && pass || fail "site.env lacks the user or the password"
grep -qF "$WORDPRESS_APP_PASSWORD" "$scratch/start.out" && grep -qF "$WORDPRESS_URL" "$scratch/start.out" &&
    pass || fail "start did not print the address and the application password"
check "site.env's permissions" 600 "$(stat -c %a "$dir/site.env")"
port=${WORDPRESS_URL##*:}
listening=$(ss -Hltn "sport = :$port" 2>/dev/null | awk '{print $4}' | sort -u | tr '\n' ' ')
check "addresses the site listens on" "127.0.0.1:$port " "$listening"

# --- the REST API
check "GET posts" 200 "$(request GET /wp-json/wp/v2/posts '' '')"
check "GET posts gives a JSON list" true "$(json 'array_is_list($j)')"
check "POST a draft" 201 "$(request POST /wp-json/wp/v2/posts "$WORDPRESS_USER" "$WORDPRESS_APP_PASSWORD" \
    '{"title":{"raw":"Sandbox check"},"content":{"raw":"Written by the sandbox self-check."},"status":"draft"}')"
check "the draft's status and title" '["draft","Sandbox check"]' "$(json '[$j["status"], $j["title"]["raw"]]')"
draft=$(json '$j["id"]')
check "POST with a wrong password" 401 "$(request POST /wp-json/wp/v2/posts "$WORDPRESS_USER" wrong-password \
    '{"title":"Never created"}')"
check "the refusal's code" '"rest_cannot_create"' "$(json '$j["code"]')"

# --- status, and refusals that must leave the running site alone
status_out=$("$sandbox" status "$dir" 2>&1)
check "status of a running sandbox (exit code)" 0 $?
[[ $status_out == *running*"$WORDPRESS_URL"* ]] && pass || fail "status says '$status_out'"
if "$sandbox" start "$dir" >"$scratch/again.out" 2>&1; then
    fail "a second start on a running sandbox succeeded"
elif grep -q 'already running' "$scratch/again.out"; then
    pass
else
    fail "a second start said: $(cat "$scratch/again.out")"
fi
mkdir "$scratch/other" && echo keep >"$scratch/other/notes.txt"
"$sandbox" start "$scratch/other" >"$scratch/other.out" 2>&1 && fail "start into a directory of other files succeeded"
check "files of a refused start's directory" "notes.txt" "$(ls -A "$scratch/other")"
for bad in abc -1 65536 1.5; do
    "$sandbox" start "$scratch/bad-port" "$bad" >"$scratch/bad.out" 2>&1 && fail "start accepted the port '$bad'"
    grep -q 'PORT must be' "$scratch/bad.out" && pass || fail "port '$bad': $(cat "$scratch/bad.out")"
done
[[ ! -e $scratch/bad-port ]] && pass || fail "a refused start created its directory"
"$sandbox" status "$scratch/other" >/dev/null 2>&1
check "status of a directory without a sandbox (exit code)" 2 $?

# --- stop
recorded=$(cat "$dir/run/mariadbd.pid" 2>/dev/null)
group=$(cat "$dir/run/php-server.pid" 2>/dev/null)
members=$(ps -e -o pid= -o pgid= | awk -v g="$group" '$2 == g {print $1}' | tr '\n' ' ')
[[ -n $recorded && -n $group && -n $members ]] && pass || fail "no process ids recorded ($recorded, $group, $members)"
"$sandbox" stop "$dir" >"$scratch/stop.out" 2>&1
check "stop (exit code)" 0 $?
still=()
for pid in $recorded $members; do
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    stat=${stat##*) }
    [[ ${stat:0:1} == Z ]] || still+=("$pid")
done
check "recorded processes alive after stop" "" "${still[*]}"
check "processes left in the sandbox after stop" "" "$(leftovers | tr '\n' ' ')"
"$sandbox" status "$dir" >/dev/null 2>&1
check "status of a stopped sandbox (exit code)" 3 $?
"$sandbox" stop "$dir" >/dev/null 2>&1
check "stop of a stopped sandbox (exit code)" 0 $?

# --- a stopped site starts again, with its data and credentials
if "$sandbox" start "$dir" "$port" >"$scratch/restart.out" 2>&1; then
    pass
    check "GET the draft after a restart" 200 "$(request GET "/wp-json/wp/v2/posts/$draft?context=edit" \
        "$WORDPRESS_USER" "$WORDPRESS_APP_PASSWORD")"
    check "the draft's title after a restart" '"Sandbox check"' "$(json '$j["title"]["raw"]')"
    "$sandbox" stop "$dir" >/dev/null 2>&1
    check "processes left after the second stop" "" "$(leftovers | tr '\n' ' ')"
else
    cat "$scratch/restart.out"
    fail "restarting a stopped sandbox failed"
fi

finish
