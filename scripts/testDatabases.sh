#!/usr/bin/env bash
# Throwaway PostgreSQL 15 and MariaDB servers on loopback for the bridge's tests.
#
#   eval "$(scripts/testDatabases.sh start)"   starts both on free ports with data in a
#       temporary folder and prints only `export NAME=value` lines on stdout;
#       everything else goes to stderr. On failure it prints TUVEK_TEST_DB_ERROR
#       (the database tests then fail instead of skipping) and exits 1.
#   scripts/testDatabases.sh stop               stops the servers that TUVEK_TEST_DB_DIR
#       names and deletes their data; without it there is nothing to stop.
#
# Installs nothing: scripts/install-deps.sh does that. PostgreSQL refuses to run
# as root, so as root it runs as the postgres user.
set -euo pipefail

PG_BIN=${TUVEK_PG_BIN:-/usr/lib/postgresql/15/bin}
DB_NAME=tuvek_test
OTHER_DB_NAME=tuvek_other
DB_USER=tuvek

log() { echo "testDatabases: $*" >&2; }

as_postgres() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# A loopback port nothing listens on (the server start still fails loudly if
# another process takes it meanwhile).
free_port() {
  local port
  for _ in $(seq 1 100); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# Letters, digits and the characters a URL-built connection string would trip on.
make_password() {
  echo "tv@k:p/w-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
}

start_postgres() {
  local dir=$1 port=$2 password=$3
  # The server's own files (data, socket, log) belong to the user it runs as.
  mkdir -p "$dir/pg" "$dir/pgrun"
  if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$dir/pg" "$dir/pgrun"; fi
  cd "$dir"
  as_postgres "$PG_BIN/initdb" -D "$dir/pg" -U postgres -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 --no-sync >"$dir/pg-initdb.log" 2>&1 ||
    { log "initdb failed:"; cat "$dir/pg-initdb.log" >&2; return 1; }
  as_postgres "$PG_BIN/pg_ctl" -D "$dir/pg" -l "$dir/pgrun/pg.log" -w -t 60 \
    -o "-p $port -k $dir/pgrun -c listen_addresses=127.0.0.1 -c max_connections=300 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c TimeZone=UTC" \
    start </dev/null >&2 ||
    { log "PostgreSQL did not start:"; tail -n 20 "$dir/pgrun/pg.log" >&2; return 1; }
  as_postgres "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -v password="$password" \
    -h "$dir/pgrun" -p "$port" -U postgres -d postgres >&2 <<SQL
CREATE ROLE $DB_USER LOGIN PASSWORD :'password';
CREATE DATABASE $DB_NAME OWNER $DB_USER;
CREATE DATABASE $OTHER_DB_NAME OWNER $DB_USER;
SQL
}

start_mariadb() {
  local dir=$1 port=$2 password=$3
  mkdir -p "$dir/my"
  mariadb-install-db --no-defaults --datadir="$dir/my" --user="$(id -un)" --skip-test-db \
    --skip-name-resolve --auth-root-authentication-method=normal >"$dir/my-install.log" 2>&1 ||
    { log "mariadb-install-db failed:"; tail -n 20 "$dir/my-install.log" >&2; return 1; }
  # Fully detached from our stdout: the caller reads it to its end.
  setsid mariadbd --no-defaults --user="$(id -un)" --datadir="$dir/my" --socket="$dir/my.sock" \
    --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$dir/my.pid" \
    --log-error="$dir/my.err" --innodb-buffer-pool-size=32M --innodb-log-file-size=16M \
    --innodb-flush-log-at-trx-commit=0 --innodb-fast-shutdown=2 --max-connections=300 \
    </dev/null >"$dir/my.out" 2>&1 &
  echo $! >"$dir/my.launch-pid"
  local pid=$!
  for _ in $(seq 1 300); do
    if mariadb-admin --no-defaults --socket="$dir/my.sock" -uroot ping >/dev/null 2>&1; then break; fi
    if ! kill -0 "$pid" 2>/dev/null; then
      log "MariaDB did not start:"
      tail -n 20 "$dir/my.err" >&2 || true
      return 1
    fi
    sleep 0.1
  done
  mariadb --no-defaults --socket="$dir/my.sock" -uroot >&2 <<SQL
DELETE FROM mysql.global_priv WHERE User = '';
FLUSH PRIVILEGES;
CREATE USER '$DB_USER'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER '$DB_USER'@'localhost' IDENTIFIED BY '$password';
CREATE DATABASE $DB_NAME CHARACTER SET utf8mb4;
GRANT ALL ON $DB_NAME.* TO '$DB_USER'@'127.0.0.1', '$DB_USER'@'localhost';
SQL
}

stop_dir() {
  local dir=$1
  case "$dir" in
    */tuvek-testdb.*) ;;
    *) log "refusing to remove $dir: not one of ours"; return 1 ;;
  esac
  [ -d "$dir" ] || return 0
  if [ -f "$dir/pg/postmaster.pid" ]; then
    as_postgres "$PG_BIN/pg_ctl" -D "$dir/pg" -m immediate -w -t 30 stop >&2 || true
  fi
  local pid=""
  if [ -f "$dir/my.pid" ]; then pid=$(cat "$dir/my.pid"); elif [ -f "$dir/my.launch-pid" ]; then pid=$(cat "$dir/my.launch-pid"); fi
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 150); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}

start() {
  local dir pg_port my_port pg_password my_password
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tuvek-testdb.XXXXXX")
  chmod 755 "$dir"
  pg_port=$(free_port) && my_port=$(free_port) || { fail "$dir" "no free port"; return 1; }
  while [ "$my_port" = "$pg_port" ]; do my_port=$(free_port); done
  pg_password=$(make_password)
  my_password=$(make_password)

  # Both at once: each takes a few seconds to initialise.
  start_postgres "$dir" "$pg_port" "$pg_password" &
  local pg_job=$!
  start_mariadb "$dir" "$my_port" "$my_password" &
  local my_job=$!
  local failed=""
  wait "$pg_job" || failed="PostgreSQL"
  wait "$my_job" || failed="${failed:+$failed and }MariaDB"
  if [ -n "$failed" ]; then
    fail "$dir" "$failed could not be started"
    return 1
  fi

  log "PostgreSQL on 127.0.0.1:$pg_port, MariaDB on 127.0.0.1:$my_port, data in $dir"
  printf 'export %s=%q\n' \
    TUVEK_TEST_DB_DIR "$dir" \
    TUVEK_TEST_PG_HOST 127.0.0.1 \
    TUVEK_TEST_PG_PORT "$pg_port" \
    TUVEK_TEST_PG_USER "$DB_USER" \
    TUVEK_TEST_PG_PASSWORD "$pg_password" \
    TUVEK_TEST_PG_DB "$DB_NAME" \
    TUVEK_TEST_PG_OTHER_DB "$OTHER_DB_NAME" \
    TUVEK_TEST_MYSQL_HOST 127.0.0.1 \
    TUVEK_TEST_MYSQL_PORT "$my_port" \
    TUVEK_TEST_MYSQL_USER "$DB_USER" \
    TUVEK_TEST_MYSQL_PASSWORD "$my_password" \
    TUVEK_TEST_MYSQL_DB "$DB_NAME"
}

fail() {
  local dir=$1 why=$2
  log "$why"
  stop_dir "$dir" || true
  printf 'export TUVEK_TEST_DB_ERROR=%q\n' "$why"
}

case "${1:-}" in
  start) start ;;
  stop)
    if [ -z "${TUVEK_TEST_DB_DIR:-}" ]; then
      log "nothing to stop (TUVEK_TEST_DB_DIR is not set)"
      exit 0
    fi
    stop_dir "$TUVEK_TEST_DB_DIR"
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 64
    ;;
esac
