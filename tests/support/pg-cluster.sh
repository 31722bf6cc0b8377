#!/bin/sh
# A PostgreSQL server of the tests' own: a cluster in a temporary directory,
# run by an unprivileged user (postgres when started as root), reachable
# only on a Unix socket in that directory. The user dvkova logs in with the
# password "secret" (scram-sha-256), so a wrong one is refused.
#
#   pg-cluster.sh init DIR    make the cluster in DIR (DIR must not exist)
#   pg-cluster.sh start DIR   start it; prints the URI of database postgres
#   pg-cluster.sh stop DIR    stop it (fast)
#   pg-cluster.sh remove DIR  stop it and remove DIR
set -eu
cmd="$1"
dir="$2"
bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -x "$bin/initdb" ] || { echo "pg-cluster: no PostgreSQL server (Debian's postgresql)" >&2; exit 1; }
PORT=5499

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

case "$cmd" in
init)
    mkdir -p "$dir"
    chmod 755 "$dir"
    printf 'secret\n' >"$dir/pw"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R postgres "$dir"
    fi
    as_owner "$bin/initdb" -D "$dir/data" -U dvkova --pwfile="$dir/pw" --auth=scram-sha-256 \
        -E UTF8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    ;;
start)
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
        -o "-k $dir -c listen_addresses= -p $PORT -c fsync=off" start >/dev/null ||
        { cat "$dir/server.log" >&2; exit 1; }
    echo "postgresql://dvkova:secret@/postgres?host=$dir&port=$PORT"
    ;;
stop)
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    ;;
remove)
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    ;;
*)
    echo "usage: pg-cluster.sh init|start|stop|remove DIR" >&2
    exit 2
    ;;
esac
