# Shared by the archive server benchmarks (sourced): a work folder removed at the end with
# every receiver started (their process ids in `pids`), a free loopback port, and a wait until
# a receiver answers C-ECHO.
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Kilobytes as whole megabytes; a process's VmHWM (peak) or VmRSS (resident), in kB.
mb() { /usr/bin/python3 -c "print(f'{$1 / 1024:.0f}')"; }
memory() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }  # pid VmHWM|VmRSS

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Wait until a receiver answers C-ECHO (at most 60 s).
wait_echo() {
  for _ in $(seq 1 300); do
    if echoscu -aec TAVREN 127.0.0.1 "$1" >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  echo "no answer on port $1"; return 1
}

# Starts the archive server headless on the embedded database with a fresh configuration and
# data folder ($work/tavren<suffix>) on a free port kept in `port`; its data folder in `data`.
# Further arguments are lines of the [SERVER] section (KEY=VALUE).
start_tavren() {
  local dir=$work/tavren$1
  port=$(free_port)
  mkdir -p "$dir/config"
  printf '[SERVER]\nPORT=%s\n' "$port" >"$dir/config/PACS.ini"
  [ $# -lt 2 ] || printf '%s\n' "${@:2}" >>"$dir/config/PACS.ini"
  TAVREN_CONFIG_DIR=$dir/config TAVREN_DATA_DIR=$dir/data TAVREN_CACHE_DIR=$dir/cache \
    "$server" --headless >"$dir.log" 2>&1 &
  pids+=($!)
  wait_echo "$port"
  data=$dir/data
}

# Starts Orthanc (the Debian package, SQLite index, Nagle off) as a receiver called TAVREN on a
# free port kept in `port`, storing under $work/orthanc; false when it is not installed.
# ORTHANC_OPTIONS adds configuration entries (JSON members, each followed by a comma).
start_orthanc() {
  local orthanc http
  orthanc=$(command -v Orthanc) || return 1
  port=$(free_port); http=$(free_port)
  mkdir -p "$work/orthanc"
  cat >"$work/orthanc.json" <<JSON
{ "Name": "bench", "StorageDirectory": "$work/orthanc", "IndexDirectory": "$work/orthanc",
  "DicomAet": "TAVREN", "DicomPort": $port, "DicomCheckCalledAet": false, "DicomAlwaysAllowStore": true,
  "DicomAlwaysAllowEcho": true, ${ORTHANC_OPTIONS:-} "DicomTcpNoDelay": true, "HttpPort": $http, "RemoteAccessAllowed": false,
  "Plugins": [] }
JSON
  TCP_NODELAY=1 "$orthanc" "$work/orthanc.json" >"$work/orthanc.log" 2>&1 &
  pids+=($!)
  wait_echo "$port"
}
