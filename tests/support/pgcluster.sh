#!/usr/bin/env bash
# Starts or stops the private PostgreSQL cluster of a test run.
#   pgcluster.sh start DIR SCHEMA   fresh cluster in DIR, role admin, database ekvane
#   pgcluster.sh stop DIR           stops it and removes DIR
#   pgcluster.sh halt DIR           stops the server, keeping its data
#   pgcluster.sh resume DIR         starts the halted server again
# The server listens on a socket in DIR/sock only (no TCP port). As root the
# server runs as the postgres user, since PostgreSQL refuses to run as root.
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?cluster folder}

bindir=""
for candidate in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
  if [ -x "$candidate/initdb" ]; then bindir=$candidate; break; fi
done
[ -n "$bindir" ] || { echo "pgcluster: no PostgreSQL server found" >&2; exit 1; }

as_server() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop_cluster() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
}

case "$cmd" in
start)
  schema=${3:?schema file}
  stop_cluster
  rm -rf "$dir"
  mkdir -p "$dir/sock"
  if [ "$(id -u)" = 0 ]; then chown -R postgres "$dir"; fi
  as_server "$bindir/initdb" -D "$dir/data" -U admin -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || as_server "$bindir/initdb" -D "$dir/data" -U admin -A trust -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir/sock'
max_connections = 400
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 64MB
CONF
  as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null \
    || { cat "$dir/server.log" >&2; exit 1; }
  psql -X -q -v ON_ERROR_STOP=1 -h "$dir/sock" -U admin -d postgres \
    -c "CREATE DATABASE ekvane ENCODING 'UTF8' TEMPLATE template0" >/dev/null
  # The command README gives for making or upgrading the database.
  psql -X -q -v ON_ERROR_STOP=1 -h "$dir/sock" -U admin -d ekvane -f "$schema" >/dev/null
  # Every test program makes and drops a database, so pg_database keeps
  # gaining and losing pages. A plain VACUUM then tries to truncate it and
  # waits up to 5 s for a lock that the next CREATE or DROP DATABASE holds,
  # while every other VACUUM of the cluster queues behind it. Shared catalogs
  # take their options from the database that first loads them, so each
  # database that can be connected to carries the option; test databases
  # copy it from ekvane.
  for db in template1 postgres ekvane; do
    psql -X -q -v ON_ERROR_STOP=1 -h "$dir/sock" -U admin -d "$db" \
      -c "SET allow_system_table_mods = on" \
      -c "DO \$\$ DECLARE r regclass; BEGIN
            FOR r IN SELECT oid::regclass FROM pg_class WHERE relisshared AND relkind = 'r' LOOP
              EXECUTE format('ALTER TABLE %s SET (vacuum_truncate = false)', r);
            END LOOP; END \$\$" >/dev/null
  done
  echo "cluster ready at $dir/sock"
  ;;
stop)
  stop_cluster
  rm -rf "$dir"
  ;;
halt)
  as_server "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
  ;;
resume)
  as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null \
    || { cat "$dir/server.log" >&2; exit 1; }
  ;;
*)
  echo "usage: $0 start DIR SCHEMA | stop DIR | halt DIR | resume DIR" >&2
  exit 2
  ;;
esac
