# The living sample world, every server on a free loopback port. Sourced by
# scripts/run and scripts/world (the one place the world is started):
#
#   world_start OUT BIN [DEVSERVER-FLAG...]   starts, in this order:
#     mosquitto            the messaging broker, with the project's auth plugin
#     nginx-rtmp           the stream origin of the sample lives (application "live")
#                          and of the lives users start from the app (application
#                          "anchors"), which it records into OUT/nginx/records, each
#                          live's recording becoming its replay once it has ended;
#                          each application takes only its own streams, and its hooks
#                          carry a secret only the origin and the API server have
#                          (OUT/nginx/secret)
#     pexora-sample-anchor the sample world's running lives (1001-1004) published
#                          through the app's own push engine as streams s<id>, from the
#                          synthetic camera or PEXORA_RUN_VIDEO (a video file played
#                          in a loop); PEXORA_RUN_LIVES="1001 1003" publishes only those
#     pexora-devserver     the API server stand-in with its sample world, the
#                          messaging relay, the lives pointed at nginx-rtmp (and
#                          relayed as HTTP-FLV from the CDN stream host that only
#                          HTTP-DNS resolves), the other listed lives playing a short
#                          clip in a loop (OUT/filler.flv), the sample replay (a short
#                          clip made with ffmpeg, served as /replay/r2001.flv; the
#                          replays of the users' lives sit beside it), and room
#                          traffic; the extra flags go to it (e.g. --boot-picture,
#                          --update-prompt)
#   and waits until the lives are on the air. Logs go to OUT. It writes
#     OUT/world.env     shell assignments: broker_port, rtmp_port, origin, api_host,
#                       pexora_conf and the PIDs broker_pid, nginx_pid, anchor_pid,
#                       server_pid
#     OUT/pexora.conf   the app's settings for this world (the API host, the broker
#                       port, the HTTP-DNS address and the stream host, the vendor
#                       sign-in and elf rules addresses on the devserver, the
#                       sample photos OUT/photos of
#                       the picture picker, the devserver's log where its text
#                       messages are read, the WeChat applications' ids and secrets
#                       the world's WeChat knows them by)
#   world_stop          stops everything world_start started, the anchor first so
#                       its lives end while the origin is still there, each server
#                       given world_stop_seconds (default 30) to end on its SIGTERM
#                       before it is killed: one slow to end (a sanitizer's report at
#                       exit on a busy machine, a stop that hangs) delays the others
#                       by that much at most and never leaves them running.
#
# PEXORA_WORLD_TOUR=1 starts the world the tour walks (scripts/run's tour and the
# tour test): only live 1001 on the air unless PEXORA_RUN_LIVES says otherwise; its
# anchor ends it once, a few seconds after the first viewer enters (the viewer's end
# page), and the next entry finds it on the air again (PEXORA_WORLD_TOUR=roads, the
# world of the tour's second walk, leaves it on the air); no server notices (their
# alerts would come at any moment of the walk and take its taps); one banner on the
# hot feed (a web page; a turning carousel would put another under the finger); the
# password live 1002 and the paid live 1003 listed beside it, playing the filler clip
# (unless PEXORA_RUN_LIVES publishes them), behind the play token of an entry; the hot
# feed holding only those lives, on one page, so that a flick up comes to rest on its
# last cards (1001, 1002, 1003 in this order).
#
# BIN is the folder of the built tools (build/<preset>/tools).

world_broker_pid=""
world_nginx_pid=""
world_anchor_pid=""
world_server_pid=""

world_stop_seconds="${world_stop_seconds:-30}"

world_stop() {
  local pid
  for pid in $world_anchor_pid $world_server_pid $world_nginx_pid $world_broker_pid; do
    world_end "$pid"
  done
  world_anchor_pid="" world_server_pid="" world_nginx_pid="" world_broker_pid=""
}

# True while process PID runs (a zombie has ended).
world_running() {
  local state
  state="$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null)" || return 1
  [ -n "$state" ] && [ "${state%% *}" != Z ]
}
# Ends process PID, a child of this shell: SIGTERM, then SIGKILL when it still runs
# world_stop_seconds later. It waits by polling, not on `wait` alone, so that the
# time is bounded whatever the process does with its signal.
world_end() {
  local pid="$1" name deadline
  [ -n "$pid" ] || return 0
  name="$(cat "/proc/$pid/comm" 2>/dev/null || echo "process $pid")"
  kill "$pid" 2>/dev/null || true
  deadline=$((SECONDS + world_stop_seconds))
  while world_running "$pid"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "$name ($pid) did not end within $world_stop_seconds s of its SIGTERM: killed" >&2
      kill -KILL "$pid" 2>/dev/null || true
      break
    fi
    sleep 0.1
  done
  wait "$pid" 2>/dev/null || true
}

world_port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# A free port is only free until someone binds it: two worlds starting at once (the
# tour's two walks) may pick the same one. Each server is therefore started on the
# port picked and checked to be the one listening there; when another took it first,
# the server is stopped and started again on another port (world_retry). The random
# order only makes that rare.
world_free_port() {
  local p
  for p in $(shuf -i "$1-$(($1 + 1000))"); do
    if ! world_port_in_use "$p"; then echo "$p"; return 0; fi
  done
  return 1
}
# True when process PID holds the listening socket of 127.0.0.1:PORT (an answer on
# the port alone may come from another world's server).
world_listens() {
  local pid="$1" hex inode fd
  hex="$(printf '%04X' "$2")"
  for inode in $(awk -v p=":$hex" '$4 == "0A" && $2 ~ (p "$") {print $10}' /proc/net/tcp); do
    for fd in /proc/"$pid"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "socket:[$inode]" ] && return 0
    done
  done
  return 1
}
# Waits until process PID listens on PORT; fails when it ended (its bind failed) or
# took more than half a minute.
world_wait_listen() {
  local port="$1" pid="$2"
  for _ in $(seq 1 300); do
    world_listens "$pid" "$port" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# Stops one server of a start that failed.
world_kill() { world_end "$1"; }

# The sample replays in DIR: live 2001's, a short test picture with a tone, and the
# same recording as the replays of the lives the sample users had before (4001, 4002).
world_sample_replays() {
  mkdir -p "$1"
  if ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=15:duration=6 \
    -f lavfi -i sine=frequency=440:duration=6 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 15 \
    -c:a aac -b:a 64k -shortest "$1/r2001.flv" >"$1/ffmpeg.log" 2>&1; then
    cp "$1/r2001.flv" "$1/r4001.flv" && cp "$1/r2001.flv" "$1/r4002.flv"
  else
    echo "no sample replay (see $1/ffmpeg.log)" >&2
    return 1
  fi
}

# The hooks of an origin application, asking the API server on API_PORT about every
# publish and play of the application and telling it each publish's end, every
# UPDATE (empty: never) asking whether each publish may go on, and, given a folder
# RECORDS, recording every publish of a stream into one file there (a live's
# publishes, the first and any after a reconnect) and telling it when it is done
# with one:
#   world_origin_hooks API_PORT SECRET_FILE [UPDATE] [RECORDS]
# Every hook's address carries the origin's secret (the one line of SECRET_FILE, the
# API server's --origin-secret-file) as its query "secret": no client has it, so none
# can post a hook in the origin's place. The origin posts each hook as a form with the
# session's own fields first (its "app", "name", "call") and the publish's or play's
# query after them (an anchor's key "k", a viewer's token "t"): a client's query
# reaches the body alone, never the address. The secret is no part of what nginx logs
# at the level the origins log at (notice; the hooks' addresses are logged at info).
# The world's origin and the tests' origins (tests/support/media) take their hooks
# from here.
world_origin_hooks() {
  local hook="http://127.0.0.1:$1/rtmp" secret
  secret="$(head -n 1 "$2")" && [ -n "$secret" ] || { echo "no secret in $2" >&2; return 1; }
  echo "notify_method post;"
  echo "on_publish $hook/publish?secret=$secret;"
  echo "on_publish_done $hook/publish_done?secret=$secret;"
  echo "on_play $hook/play?secret=$secret;"
  [ -z "${3:-}" ] || echo "on_update $hook/update?secret=$secret; notify_update_timeout $3;"
  [ -z "${4:-}" ] || echo "record all; record_path $4; record_unique off; record_append on;" \
    "on_record_done $hook/recorded?secret=$secret;"
}

# Starts nginx-rtmp, the stream origin, on a free port (world_rtmp_port), its hooks
# asking the API server on API_PORT with the secret of SECRET_FILE:
#   world_start_origin OUT API_PORT SECRET_FILE
# Each application takes only its own streams (the API server answers its hooks so):
# the sample lives' "s<id>" are published to "live", the lives users start from the
# app ("a<id>") to "anchors", which records every publish of a stream into one file
# in world_rtmp_records (an earlier world's recordings there are gone first) and
# tells the API server when it is done with one. A crowd of idle connections must
# not take every place of the origin: it has room for thousands (every player and
# publisher of the world, the devserver's relays of HTTP-FLV viewers among them,
# comes from 127.0.0.1, so there is no bound per address the lives would not hit
# first), a connection must finish its handshake within world_rtmp_timeout, and a
# session that stops answering the origin's pings goes. Every world_rtmp_update each
# application asks the API server whether each publish may go on: the publish of a
# live that has ended is cut off then, not relayed nor recorded past its end (empty:
# it is never asked, as an origin that leaves the replay alone to hold the live's
# length). Its configuration holds the secret: it is readable by its owner alone.
world_rtmp_port=""
world_rtmp_records=""
world_rtmp_connections="${world_rtmp_connections:-4096}"
world_rtmp_timeout="${world_rtmp_timeout:-10s}"
world_rtmp_update="${world_rtmp_update-3s}"
world_start_origin() {
  local out="$1" api_port="$2" secret_file="$3" rtmp_port attempt live anchors
  live="$(world_origin_hooks "$api_port" "$secret_file" "$world_rtmp_update")" &&
    anchors="$(world_origin_hooks "$api_port" "$secret_file" "$world_rtmp_update" "$out/nginx/records")" || return 1
  for attempt in 1 2 3 4 5; do
    rtmp_port="$(world_free_port 21935)" || { echo "no free port for nginx-rtmp" >&2; return 1; }
    mkdir -p "$out/nginx/logs"
    rm -rf "$out/nginx/records"
    mkdir -p "$out/nginx/records"
    (umask 077; {
      echo "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;"
      echo "daemon off;"
      echo "master_process off;"
      echo "worker_processes 1;"
      echo "error_log $out/nginx/logs/error.log notice;"
      echo "pid $out/nginx/logs/nginx.pid;"
      echo "events { worker_connections $world_rtmp_connections; }"
      echo "rtmp {"
      echo "  access_log $out/nginx/logs/rtmp.log;"
      # The time-out bounds a handshake (and a write a player does not take); the pings
      # find sessions whose other end is gone.
      echo "  timeout $world_rtmp_timeout; ping 30s; ping_timeout 10s;"
      # The devserver is asked about every publish (only a live's anchor, with its key,
      # on the live's own application) and every play (a live with a password or a
      # price only with an entry's token), and told when a publish ends (an anchor's
      # live is relayed only while it lasts).
      echo "  server { listen 127.0.0.1:$rtmp_port; chunk_size 4096;"
      echo "    application live { live on;"
      echo "$live }" | sed 's/^/      /'
      echo "    application anchors { live on;"
      echo "$anchors } }" | sed 's/^/      /'
      echo "}"
    } >"$out/nginx/nginx.conf")
    # Each connection is a descriptor: room for all of them where the hard limit allows.
    (want=$((world_rtmp_connections * 2))
     [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt "$want" ] && { ulimit -n "$want" 2>/dev/null || true; }
     exec nginx -p "$out/nginx" -c nginx.conf) >"$out/nginx/stderr.log" 2>&1 &
    world_nginx_pid=$!
    if world_wait_listen "$rtmp_port" "$world_nginx_pid"; then
      world_rtmp_port="$rtmp_port"
      world_rtmp_records="$out/nginx/records"
      return 0
    fi
    world_kill "$world_nginx_pid"; world_nginx_pid=""
  done
  cat "$out/nginx/stderr.log" "$out/nginx/logs/error.log" >&2
  echo "nginx-rtmp did not start" >&2
  return 1
}

# N random bytes in hexadecimal.
world_hex() { od -An -N"$1" -tx1 /dev/urandom | tr -d ' \n'; }

world_start() {
  local out="$1" bin="$2"; shift 2
  local lives="${PEXORA_RUN_LIVES:-}" tour_flags=()
  if [ -n "${PEXORA_WORLD_TOUR:-}" ]; then
    lives="${lives:-1001}"
    tour_flags=(--notice-every 0 --one-banner --filler-lives "1002 1003" --hot-lives-only)
    # The route's walk watches 1001 end; the roads' walk (PEXORA_WORLD_TOUR=roads) finds it on the air.
    [ "$PEXORA_WORLD_TOUR" = roads ] || tour_flags+=(--live-ends 1001:4)
    # The roads' walk signs in by a WeChat account nobody has yet: it is asked for a name.
    [ "$PEXORA_WORLD_TOUR" != roads ] || tour_flags+=(--wechat-newcomer)
    # People come into the lives the roads' walk starts: it moderates them from their cards.
    [ "$PEXORA_WORLD_TOUR" != roads ] || tour_flags+=(--visitors "10002 10003 10004")
  fi
  local build
  build="$(cd "$bin/.." && pwd)" || return 1
  mkdir -p "$out"
  # The WeChat applications of this world's app, ids and secrets of its own: the app
  # reads them from its settings (OUT/pexora.conf takes them in) and the world's
  # WeChat from the same lines (--app-settings), so a code is exchanged only with
  # the app's secret.
  (umask 077; {
    echo "wechat.loginAppId = wx$(world_hex 8)"
    echo "wechat.loginAppSecret = $(world_hex 16)"
    echo "wechat.bindAppId = wx$(world_hex 8)"
    echo "wechat.bindAppSecret = $(world_hex 16)"
  } >"$out/wechat-apps.conf")

  # The messaging broker. The secret it shares with the API server is made anew for
  # every world and kept only in files of the run (mode 600), never on a command line.
  mkdir -p "$out/broker"
  local secret_file="$out/broker/secret"
  (umask 077; head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$secret_file")
  local broker_port="" attempt
  for attempt in 1 2 3 4 5; do
    broker_port="$(world_free_port 21883)" || { echo "no free port for the broker" >&2; return 1; }
    (umask 077; {
      echo "listener $broker_port 127.0.0.1"
      echo "allow_anonymous false"
      echo "plugin $build/broker/px_mosquitto_auth.so"
      echo "plugin_opt_secret $(cat "$secret_file")"
      # Silences outlive a restart of the broker.
      echo "plugin_opt_silence_file $out/broker/silences"
      # So do the sign-ins that ended (a password reset, a sign-out, a newer sign-in).
      echo "plugin_opt_signin_file $out/broker/signins"
      # A uid keeps a few sessions (its devices); a further client id takes the least
      # recent one's place.
      echo "plugin_opt_max_sessions 4"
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
    world_broker_pid=$!
    world_wait_listen "$broker_port" "$world_broker_pid" && break
    world_kill "$world_broker_pid"; world_broker_pid=""
  done
  [ -n "$world_broker_pid" ] || { cat "$out/broker/stderr.log" >&2; echo "the broker did not start" >&2; return 1; }
  echo "mosquitto on 127.0.0.1:$broker_port"

  # The clips and pictures the servers serve, made before any port is picked (the
  # less time between picking a port and binding it, the fewer retries).
  world_sample_replays "$out/recordings" || true

  # A few photos for the picture picker's library (the app's photos.folder).
  mkdir -p "$out/photos"
  i=0
  for graph in "mandelbrot=size=640x640" "cellauto=size=640x480:rule=110" "life=size=480x640:mold=10:ratio=0.2" \
               "testsrc2=size=640x480"; do
    i=$((i + 1))
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$graph" -frames:v 1 "$out/photos/photo-$i.jpg" \
      </dev/null >>"$out/photos/ffmpeg.log" 2>&1 || true
  done

  # The world lists only the lives that are on the air.
  # The listed lives that nobody publishes play one short clip in a loop, served by the
  # devserver only while someone watches (half a second of encoding, once).
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=360x640:rate=15" \
    -f lavfi -i "anullsrc=r=44100:cl=mono" -t 4 -c:v libx264 -preset veryfast -bf 0 -g 30 \
    -pix_fmt yuv420p -b:v 300k -c:a aac -b:a 32k -f flv "$out/filler.flv" </dev/null \
    || { echo "the filler clip could not be made" >&2; return 1; }
  # The lives are played from the CDN's stream host, here the machine itself by name
  # (outside the app's web domain, so the watching screen sends its addresses through
  # the HTTP-DNS rewriting): once the lookup has answered, the app plays the rewritten
  # address on the edge ("http://127.0.0.1:PORT/localhost:PORT/live/..."); a live
  # opened before that (from a push at launch) plays by the name, as on a real CDN.
  local stream_host="localhost"
  # The stream origin and the API server, started as a pair: the origin's hooks name
  # the API server's port, and the API server names the origin. When the API server
  # finds its port taken, both start again on new ports. The secret the origin's hooks
  # carry is made anew for every world and kept only in files of the run (mode 600),
  # the origin's configuration among them, never on a command line nor in the app's.
  mkdir -p "$out/nginx"
  local origin_secret_file="$out/nginx/secret"
  (umask 077; world_hex 32 >"$origin_secret_file")
  local api_port rtmp_port origin host=""
  for attempt in 1 2 3 4 5; do
    api_port="$(world_free_port 28080)" || { echo "no free port for the devserver" >&2; return 1; }
    world_start_origin "$out" "$api_port" "$origin_secret_file" || return 1
    rtmp_port="$world_rtmp_port"
    origin="rtmp://127.0.0.1:$rtmp_port/live"
    local server_args=(--port "$api_port" --broker-port "$broker_port" --im-secret-file "$secret_file"
      --origin-secret-file "$origin_secret_file" --rtmp-origin "$origin"
      --anchor-origin "rtmp://127.0.0.1:$rtmp_port/anchors" --origin-recordings "$world_rtmp_records"
      --stream-host "$stream_host" --filler-clip "$out/filler.flv" --recordings "$out/recordings" --traffic
      --app-settings "$out/wechat-apps.conf")
    [ -n "$lives" ] && server_args+=(--on-air "$lives")
    "$bin/pexora-devserver" "${server_args[@]}" "${tour_flags[@]}" "$@" \
      >"$out/devserver.log" 2>&1 &
    world_server_pid=$!
    if world_wait_listen "$api_port" "$world_server_pid"; then
      # Listening; the line comes once its relay and traffic are set up.
      for _ in $(seq 1 300); do
        host="$(sed -n 's|^pexora-devserver listening on http://||p' "$out/devserver.log")"
        [ -n "$host" ] && break
        kill -0 "$world_server_pid" 2>/dev/null || break
        sleep 0.1
      done
      [ -n "$host" ] && break
    fi
    world_kill "$world_server_pid"; world_server_pid=""
    world_kill "$world_nginx_pid"; world_nginx_pid=""
  done
  [ -n "$host" ] || { cat "$out/devserver.log" >&2; echo "pexora-devserver did not start" >&2; return 1; }
  echo "nginx-rtmp on 127.0.0.1:$rtmp_port"
  echo "pexora-devserver on $host (room traffic on)"

  # The sample anchors.
  local anchor_args=(--rtmp-origin "$origin" --secret-file "$secret_file") id
  for id in $lives; do anchor_args+=(--live "$id"); done
  [ -n "${PEXORA_RUN_VIDEO:-}" ] && anchor_args+=(--video "$PEXORA_RUN_VIDEO")
  "$bin/pexora-sample-anchor" "${anchor_args[@]}" >"$out/anchor.log" 2>&1 &
  world_anchor_pid=$!
  echo "pexora-sample-anchor publishing ${lives:-every running live} to $origin (log: $out/anchor.log)"

  # The lives are on the air before the app looks for them.
  for _ in $(seq 1 300); do
    grep -q "on the air" "$out/anchor.log" && break
    kill -0 "$world_anchor_pid" 2>/dev/null || { cat "$out/anchor.log" >&2; return 1; }
    sleep 0.1
  done

  {
    echo "net.apiHost = $host"
    echo "im.brokerPort = $broker_port"
    echo "live.httpDNSURL = http://$host/httpdns"
    echo "live.streamHost = $stream_host"
    echo "wechat.oauthURL = http://$host"
    echo "otherApps.signInURL = http://$host"
    echo "store.url = http://$host"
    echo "elves.rulesURL = http://$host/pet/rule.html"
    echo "net.uploadURL = http://$host/upload"
    echo "photos.folder = $out/photos"
    # Where the world's text messages (registration and reset codes) are read.
    echo "world.smsLog = $out/devserver.log"
    cat "$out/wechat-apps.conf"
  } >"$out/pexora.conf"
  {
    echo "broker_port=$broker_port"
    echo "rtmp_port=$rtmp_port"
    echo "origin=$origin"
    echo "secret_file=$secret_file"
    echo "api_host=$host"
    echo "pexora_conf=$out/pexora.conf"
    echo "broker_pid=$world_broker_pid"
    echo "nginx_pid=$world_nginx_pid"
    echo "anchor_pid=$world_anchor_pid"
    echo "server_pid=$world_server_pid"
  } >"$out/world.env.tmp"
  mv "$out/world.env.tmp" "$out/world.env"
}
