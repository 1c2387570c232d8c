#!/usr/bin/env bash
# A small workload on the demonstration database so that every monitoring view has rows: a few
# attachments logged in as users of `securite` (login USER_<id_securite>), each running
# statements, one of them a statement that lasts many minutes. The users get passwords made
# at run time, passed to the children through their environment only.
# Stops, with every process it started, when it receives TERM/INT/HUP or when its parent exits;
# each step that talks to the server has a time limit, so it never hangs.
# Usage: scripts/demo-workload.sh            (needs ISC_USER/ISC_PASSWORD of the administrator)
set -u
cd "$(dirname "$0")/.."
DB=${OPS_DEMO_DB:-localhost:/var/lib/ops7310/demo.fdb}
ISQL=${ISQL:-isql-fb}
USERS=${OPS_DEMO_USERS:-3}

# ---- one worker: runs statements in one attachment, again after the attachment was cut -------
if [ "${1:-}" = --worker ]; then
    kind=$2 parent=$3
    # Leave with the whole worker group when the workload's main process is gone.
    # (isql may not stop on TERM while a statement runs: KILL follows.)
    (
        trap '' TERM
        while kill -0 "$parent" 2>/dev/null; do sleep 2; done
        kill -TERM -- -$$
        sleep 1
        kill -KILL -- -$$
    ) &
    statements() {
        if [ "$kind" = long ]; then
            # About 4*10^9 rows to count: minutes per statement.
            while echo 'select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d;'; do :; done
        else
            # A few seconds each, with short pauses in between.
            while echo 'select count(*) from rdb$types a, rdb$types b, rdb$types c;'; do sleep 1; done
        fi
    }
    while kill -0 "$parent" 2>/dev/null; do
        statements | "$ISQL" -q "$DB" >/dev/null 2>&1
        sleep 3
    done
    exit 0
fi

# ---- main process --------------------------------------------------------------------------
if [ -z "${ISC_PASSWORD:-}" ]; then
    # shellcheck disable=SC1091
    . scripts/credentials.sh
fi
export ISC_USER ISC_PASSWORD

WORKERS=()
CREATED=()
cleanup() {
    trap - TERM INT HUP EXIT
    for pg in "${WORKERS[@]}"; do kill -TERM -- "-$pg" 2>/dev/null; done
    sleep 0.5
    for pg in "${WORKERS[@]}"; do kill -KILL -- "-$pg" 2>/dev/null; done
    if [ ${#CREATED[@]} -gt 0 ]; then
        { for u in "${CREATED[@]}"; do echo "drop user $u;"; done; echo 'commit;'; } |
            timeout 10 "$ISQL" -q "$DB" >/dev/null 2>&1
    fi
    exit 0
}
trap cleanup TERM INT HUP EXIT

ids=$(echo 'set list on; select id_securite from securite order by id_securite;' |
    timeout 20 "$ISQL" -q "$DB" 2>/dev/null | awk '$1 == "ID_SECURITE" { print $2 }' | head -n "$USERS")
if [ -z "$ids" ]; then
    echo "demo-workload: no users in securite of $DB (or no server): nothing to run" >&2
    exit 0
fi

declare -A PASSWORDS
sql=""
for id in $ids; do
    case $id in *[!0-9]*) continue ;; esac # only whole numbers become user names
    pw=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    PASSWORDS[$id]=$pw
    sql+="create or alter user USER_$id password '$pw';"$'\n'
done
# The passwords travel on standard input, never on a command line.
if ! printf '%scommit;\n' "$sql" | timeout 30 "$ISQL" -q "$DB" >/dev/null 2>&1; then
    echo "demo-workload: could not create the demonstration users" >&2
    exit 0
fi
for id in "${!PASSWORDS[@]}"; do CREATED+=("USER_$id"); done

kind=long
for id in $ids; do
    [ -n "${PASSWORDS[$id]:-}" ] || continue
    # Its own session and process group, so that it can be stopped with all its children.
    ISC_USER="USER_$id" ISC_PASSWORD="${PASSWORDS[$id]}" setsid "$0" --worker "$kind" $$ </dev/null &
    WORKERS+=($!)
    kind=short
done

while kill -0 "$PPID" 2>/dev/null; do
    sleep 2 &
    wait $!
done
