# Helpers shared by the private test servers (scripts/test-mariadb,
# scripts/test-galera): sourced, not run. Each server is started in the
# background under setsid and stopped by the process id it leaves in a file.

# The storage settings every test server runs with, so a single server and a
# cluster's node compare like with like.
server_storage_options=(--innodb-buffer-pool-size=128M --innodb-log-file-size=128M --character-set-server=utf8mb4)

# The MariaDB ODBC driver's library.
find_driver() {
  local candidate
  for candidate in /usr/lib/*-linux-gnu/odbc/libmaodbc.so /usr/lib/odbc/libmaodbc.so /usr/lib64/libmaodbc.so; do
    [ -f "$candidate" ] && { echo "$candidate"; return 0; }
  done
  echo "test server: the MariaDB ODBC driver (odbc-mariadb) is not installed" >&2
  return 1
}

# The server lives in /usr/sbin, which a plain user's PATH may leave out.
server_binary() {
  command -v mariadbd 2>/dev/null || command -v /usr/sbin/mariadbd 2>/dev/null \
    || { echo "test server: mariadbd not found (package mariadb-server)" >&2; return 1; }
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# stop_by_pid_file FILE: ends the process FILE names (TERM, then KILL after
# 30 s) and removes FILE.
stop_by_pid_file() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

# wait_for_client PID_FILE SECONDS CLIENT...: waits until the client's
# "select 1" succeeds; fails when the process exits first or time runs out.
wait_for_client() {
  local pid_file=$1 seconds=$2
  shift 2
  for _ in $(seq 1 $((seconds * 10))); do
    "$@" -e 'select 1' >/dev/null 2>&1 && return 0
    kill -0 "$(cat "$pid_file")" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# write_odbc_config DIR [SETUP_LIB]: DIR/odbc/odbcinst.ini registers the
# MariaDB driver under "MariaDB Unicode" and "MySQL ODBC 3.51 Driver"; DIR/env
# exports ODBCSYSINI/ODBCINI for a shell.
write_odbc_config() {
  local dir=$1 setup_lib=${2:-} driver setup_line="" name
  driver=$(find_driver)
  mkdir -p "$dir/odbc"
  [ -n "$setup_lib" ] && setup_line="Setup=$(realpath "$setup_lib")"
  {
    for name in "MariaDB Unicode" "MySQL ODBC 3.51 Driver"; do
      printf '[%s]\nDescription=MariaDB Connector/ODBC\nDriver=%s\n%s\nThreading=0\n\n' \
        "$name" "$driver" "$setup_line"
    done
  } >"$dir/odbc/odbcinst.ini"
  : >"$dir/odbc/odbc.ini"
  printf 'export ODBCSYSINI=%q ODBCINI=%q\n' "$dir/odbc" "$dir/odbc/odbc.ini" >"$dir/env"
}

# create_history_user CLIENT...: the user "orvanta" (password "galera"), from
# 127.0.0.1 or localhost, may create and use every database whose name begins
# with "orvanta_" (the shared history's tests, each with a database of its own).
create_history_user() {
  "$@" <<'SQL'
CREATE USER 'orvanta'@'127.0.0.1' IDENTIFIED BY 'galera';
CREATE USER 'orvanta'@'localhost' IDENTIFIED BY 'galera';
GRANT ALL ON `orvanta\_%`.* TO 'orvanta'@'127.0.0.1';
GRANT ALL ON `orvanta\_%`.* TO 'orvanta'@'localhost';
SQL
}
