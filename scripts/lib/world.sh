# The sample world that scripts/run and the tour test start, the same way for both:
# the messaging broker, nginx-rtmp, the sample anchors and the devserver with its room
# traffic, every server on a free loopback port.
#
#   source scripts/lib/world.sh
#   world_start OUT BUILD    # logs and settings under OUT, programs of the build folder BUILD
#   ...                      # $world_host (the API host), $world_config (pexora's settings file)
#   world_stop
#
# PEXORA_RUN_LIVES="1001 1003" publishes only those lives (each takes about a core);
# PEXORA_RUN_VIDEO=FILE publishes a video file played in a loop.

world_stop() {
  # The anchor first, so that its lives end while the origin is still there.
  for pid in ${anchor:-} ${server:-} ${nginx:-} ${broker:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  anchor="" server="" nginx="" broker=""
}

world_start() {
  out="$1"
  build="$2"
  bin="$build/tools"
  mkdir -p "$out"
broker=""
nginx=""
anchor=""
server=""
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  for p in $(seq "$1" $(($1 + 1000))); do
    if ! port_in_use "$p"; then echo "$p"; return 0; fi
  done
  return 1
}
# Waits until the port answers, or fails with the logs when the process ended.
wait_port() {
  local port="$1" pid="$2"; shift 2
  for _ in $(seq 1 100); do
    port_in_use "$port" && return 0
    kill -0 "$pid" 2>/dev/null || { cat "$@" >&2; exit 1; }
    sleep 0.1
  done
  echo "nothing answers on port $port" >&2
  exit 1
}

# The messaging broker. The secret it shares with the API server is made anew for
# every run and kept only in files of the run (mode 600), never on a command line.
broker_port="$(free_port 21883)" || { echo "no free port for the broker" >&2; exit 1; }
mkdir -p "$out/broker"
secret_file="$out/broker/secret"
(umask 077; head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$secret_file")
(umask 077; {
  echo "listener $broker_port 127.0.0.1"
  echo "allow_anonymous false"
  echo "plugin $build/broker/px_mosquitto_auth.so"
  echo "plugin_opt_secret $(cat "$secret_file")"
  echo "persistence true"
  echo "persistence_location $out/broker/"
  # Saved every second: a crash loses at most that much of the waiting messages.
  echo "autosave_interval 1"
  echo "max_packet_size 1048576"
  # A user away for long may find many private messages waiting: a large queue,
  # bounded in bytes.
  echo "max_queued_messages 100000"
  echo "max_queued_bytes 67108864"
  echo "log_dest file $out/broker/mosquitto.log"
  if [ "$(id -u)" -eq 0 ]; then echo "user root"; fi
} >"$out/broker/mosquitto.conf")
mosquitto -c "$out/broker/mosquitto.conf" >"$out/broker/stderr.log" 2>&1 &
broker=$!
wait_port "$broker_port" "$broker" "$out/broker/stderr.log"
echo "mosquitto on 127.0.0.1:$broker_port"

# The stream origin.
rtmp_port="$(free_port 21935)" || { echo "no free port for nginx-rtmp" >&2; exit 1; }
mkdir -p "$out/nginx/logs"
{
  echo "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;"
  echo "daemon off;"
  echo "master_process off;"
  echo "worker_processes 1;"
  echo "error_log $out/nginx/logs/error.log info;"
  echo "pid $out/nginx/logs/nginx.pid;"
  echo "events { worker_connections 256; }"
  echo "rtmp {"
  echo "  access_log $out/nginx/logs/rtmp.log;"
  echo "  server { listen 127.0.0.1:$rtmp_port; chunk_size 4096; application live { live on; } }"
  echo "}"
} >"$out/nginx/nginx.conf"
nginx -p "$out/nginx" -c nginx.conf >"$out/nginx/stderr.log" 2>&1 &
nginx=$!
wait_port "$rtmp_port" "$nginx" "$out/nginx/stderr.log" "$out/nginx/logs/error.log"
origin="rtmp://127.0.0.1:$rtmp_port/live"
echo "nginx-rtmp on 127.0.0.1:$rtmp_port"

# The sample anchors.
anchor_args=(--rtmp-origin "$origin")
for id in ${PEXORA_RUN_LIVES:-}; do anchor_args+=(--live "$id"); done
[ -n "${PEXORA_RUN_VIDEO:-}" ] && anchor_args+=(--video "$PEXORA_RUN_VIDEO")
"$bin/pexora-sample-anchor" "${anchor_args[@]}" >"$out/anchor.log" 2>&1 &
anchor=$!
echo "pexora-sample-anchor publishing ${PEXORA_RUN_LIVES:-every running live} to $origin (log: $out/anchor.log)"

# The API server stand-in with the room traffic (its log exists before it is read).
: >"$out/devserver.log"
"$bin/pexora-devserver" --port 0 --broker-port "$broker_port" --im-secret-file "$secret_file" \
  --rtmp-origin "$origin" --traffic \
  >"$out/devserver.log" 2>&1 &
server=$!
host=""
for _ in $(seq 1 100); do
  host="$(sed -n 's|^pexora-devserver listening on http://||p' "$out/devserver.log")"
  [ -n "$host" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$out/devserver.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$host" ] || { echo "pexora-devserver did not start" >&2; exit 1; }
echo "pexora-devserver on $host (room traffic on)"

# The lives are on the air before the app looks for them.
for _ in $(seq 1 100); do
  grep -q "on the air" "$out/anchor.log" && break
  kill -0 "$anchor" 2>/dev/null || { cat "$out/anchor.log" >&2; exit 1; }
  sleep 0.1
done

  echo "im.brokerPort = $broker_port" >"$out/pexora.conf"
  world_host="$host"
  world_config="$out/pexora.conf"
}
