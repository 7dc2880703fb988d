#!/usr/bin/env bash
# A local Icecast2 server on loopback with three mounts of a 440 Hz sine fed by ffmpeg:
#   /live.mp3  MP3 128 kbit/s, sent with PUT so the listener sees icy-name "Test Radio",
#              icy-genre "Test Tones", icy-br 128 and icy-description
#   /live.aac  AAC (ADTS) 96 kbit/s
#   /live.ogg  Ogg Vorbis, its title "Ogg Artist - Ogg Song" in the comment header
# Every mount sends ICY metadata every 8192 bytes to listeners that ask for it.
#
#   icecast.sh start DIR PORT              start, wait until every mount is up; PIDs in DIR/pids
#   icecast.sh title DIR PORT MOUNT TEXT   set the title of MOUNT (e.g. /live.mp3)
#   icecast.sh restart DIR PORT            restart the source of /live.mp3 (its listeners are
#                                          dropped, the mount is gone until the new source is up)
#   icecast.sh steps DIR PORT              start /steps.mp3 and /steps-noburst.mp3: a tone whose
#                                          frequency steps every second (300 + 40 * (t mod 40) Hz),
#                                          the second mount sent to new listeners without a burst
#   icecast.sh stop DIR                    stop every process listed in DIR/pids
#
# Passwords: source "tlsource", admin "tladmin". Icecast refuses to run as root; it runs as
# its package user, so DIR and its parents must be readable by that user (DIR is made 0755).
set -euo pipefail
source "$(dirname "$0")/pids.sh"

SOURCE_PASSWORD=tlsource
ADMIN_PASSWORD=tladmin
MOUNTS=(/live.mp3 /live.aac /live.ogg)

usage() {
    echo "usage: $0 start DIR PORT | title DIR PORT MOUNT TEXT | restart DIR PORT | steps DIR PORT | stop DIR" >&2
    exit 2
}

stop_all() { stop_pids "$1"; }

SINE=(-nostdin -hide_banner -loglevel error -re -f lavfi -i sine=frequency=440 -ac 2)

# The MP3 source, in the background; its PID goes to DIR/pids and DIR/mp3.pid.
start_mp3_source() {
    local dir=$1 port=$2
    ffmpeg "${SINE[@]}" -c:a libmp3lame -b:a 128k -f mp3 -method PUT -chunked_post 0 -auth_type basic \
        -content_type audio/mpeg \
        -headers $'Ice-Name: Test Radio\r\nIce-Genre: Test Tones\r\nIce-Bitrate: 128\r\nIce-Description: A 440 Hz sine\r\nIce-Public: 0\r\n' \
        "http://source:$SOURCE_PASSWORD@127.0.0.1:$port/live.mp3" >"$dir/ffmpeg-mp3.log" 2>&1 </dev/null &
    echo $! >>"$dir/pids"
    echo $! >"$dir/mp3.pid"
}

# Whether the server at BASE lists MOUNT.
mount_up() {
    case "$(curl -sf --max-time 5 "$1/status-json.xsl" 2>/dev/null || true)" in
    *"$1$2\""*) return 0 ;;
    *) return 1 ;;
    esac
}

restart_mp3() {
    local dir=$1 port=$2 old base="http://127.0.0.1:$2"
    old=$(cat "$dir/mp3.pid")
    kill -TERM "$old" 2>/dev/null || true
    wait_for 3 bash -c "! kill -0 $old 2>/dev/null" || kill -KILL "$old" 2>/dev/null || true
    # Icecast lets the mount go before it takes a new source for it.
    wait_for 5 bash -c "! curl -sf --max-time 5 '$base/status-json.xsl' | grep -qF '$base/live.mp3\"'" || true
    start_mp3_source "$dir" "$port"
    service_up "$(cat "$dir/mp3.pid")" mount_up "$base" /live.mp3
}

# Every mount of MOUNTS is listed by the server at BASE.
all_mounts_up() {
    local status m
    status=$(curl -sf --max-time 5 "$1/status-json.xsl" 2>/dev/null) || return 1
    for m in "${MOUNTS[@]}"; do
        case "$status" in *"$1$m\""*) ;; *) return 1 ;; esac
    done
}

# Starts the server of DIR/icecast.xml in the background; its PID goes to DIR/pids and
# DIR/server.pid.
start_server() {
    local dir=$1
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=icecast2 --regid=icecast --init-groups \
            icecast2 -c "$dir/icecast.xml" >"$dir/icecast.out" 2>&1 </dev/null &
    else
        icecast2 -c "$dir/icecast.xml" >"$dir/icecast.out" 2>&1 </dev/null &
    fi
    echo $! >>"$dir/pids"
    echo $! >"$dir/server.pid"
}

start_all() {
    local dir=$1 port=$2
    mkdir -p "$dir/log"
    dir=$(cd "$dir" && pwd)
    chmod 755 "$dir"
    chown icecast2:icecast "$dir/log" 2>/dev/null || true
    local webroot=/usr/share/icecast2/web adminroot=/usr/share/icecast2/admin
    {
        echo "<icecast>"
        echo "  <limits><sources>8</sources><clients>64</clients><burst-size>65536</burst-size></limits>"
        echo "  <authentication><source-password>$SOURCE_PASSWORD</source-password>"
        echo "    <admin-user>admin</admin-user><admin-password>$ADMIN_PASSWORD</admin-password></authentication>"
        echo "  <hostname>127.0.0.1</hostname>"
        echo "  <listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>"
        for m in "${MOUNTS[@]}"; do
            echo "  <mount><mount-name>$m</mount-name><mp3-metadata-interval>8192</mp3-metadata-interval><charset>UTF-8</charset></mount>"
        done
        echo "  <mount><mount-name>/steps.mp3</mount-name><mp3-metadata-interval>8192</mp3-metadata-interval></mount>"
        echo "  <mount><mount-name>/steps-noburst.mp3</mount-name><mp3-metadata-interval>8192</mp3-metadata-interval><burst-size>0</burst-size></mount>"
        echo "  <paths><basedir>/usr/share/icecast2</basedir><webroot>$webroot</webroot>"
        echo "    <adminroot>$adminroot</adminroot><logdir>$dir/log</logdir><pidfile>$dir/log/icecast.pid</pidfile></paths>"
        echo "  <logging><errorlog>error.log</errorlog><accesslog>access.log</accesslog><loglevel>2</loglevel></logging>"
        echo "  <security><chroot>0</chroot></security>"
        echo "</icecast>"
    } >"$dir/icecast.xml"
    chmod 644 "$dir/icecast.xml"
    : >"$dir/pids"

    # Icecast has been seen to crash at start-up now and then under a parallel test run, for
    # reasons of its own: a server that dies before it answers is started once more (and the
    # log says so); one that is up but does not answer in time is not.
    local base="http://127.0.0.1:$port" server attempt
    for attempt in 1 2; do
        start_server "$dir"
        server=$(cat "$dir/server.pid")
        service_up "$server" curl -sf --max-time 5 "$base/status-json.xsl" -o /dev/null && break
        if [ "$attempt" = 1 ] && ! kill -0 "$server" 2>/dev/null; then
            local status=0
            wait "$server" 2>/dev/null || status=$?
            echo "icecast exited at start-up (status $status); starting it once more:" >&2
            tail -n 5 "$dir/icecast.out" >&2 2>/dev/null || true
            grep -vx "$server" "$dir/pids" >"$dir/pids.left" || true
            mv "$dir/pids.left" "$dir/pids"
            continue
        fi
        echo "icecast did not start on port $port within ${TL_SERVICE_DEADLINE} s; see" \
            "$dir/icecast.out and $dir/log:" >&2
        tail -n 20 "$dir/icecast.out" "$dir/log/error.log" >&2 2>/dev/null || true
        stop_all "$dir"
        exit 1
    done

    local src="source:$SOURCE_PASSWORD@127.0.0.1:$port"
    start_mp3_source "$dir" "$port"
    ffmpeg "${SINE[@]}" -c:a aac -b:a 96k -content_type audio/aac -ice_name "Test Radio AAC" \
        -f adts "icecast://$src/live.aac" >"$dir/ffmpeg-aac.log" 2>&1 </dev/null &
    echo $! >>"$dir/pids"
    ffmpeg "${SINE[@]}" -c:a libvorbis -metadata artist="Ogg Artist" -metadata title="Ogg Song" \
        -content_type application/ogg -ice_name "Test Radio Ogg" \
        -f ogg "icecast://$src/live.ogg" >"$dir/ffmpeg-ogg.log" 2>&1 </dev/null &
    echo $! >>"$dir/pids"

    service_up "$server" all_mounts_up "$base" && return 0
    echo "not every mount came up within ${TL_SERVICE_DEADLINE} s; see $dir/ffmpeg-*.log" >&2
    stop_all "$dir"
    exit 1
}

start_steps() {
    local dir=$1 port=$2 base="http://127.0.0.1:$2" m
    for m in /steps.mp3 /steps-noburst.mp3; do
        ffmpeg -nostdin -hide_banner -loglevel error -re -f lavfi \
            -i "aevalsrc=0.4*sin(2*PI*(300+40*mod(floor(t)\,40))*t):s=44100" -ac 2 \
            -c:a libmp3lame -b:a 128k -content_type audio/mpeg -ice_name "Step Radio" \
            -f mp3 "icecast://source:$SOURCE_PASSWORD@127.0.0.1:$port$m" \
            >"$dir/ffmpeg-steps.log" 2>&1 </dev/null &
        echo $! >>"$dir/pids"
        service_up $! mount_up "$base" "$m" || exit 1
    done
}

set_title() {
    local port=$1 mount=$2 text=$3
    curl -sf -G -u "admin:$ADMIN_PASSWORD" --data-urlencode "mount=$mount" \
        --data-urlencode "mode=updinfo" --data-urlencode "song=$text" \
        "http://127.0.0.1:$port/admin/metadata" >/dev/null
}

case "${1:-}" in
start) [ $# -eq 3 ] || usage; start_all "$2" "$3" ;;
title) [ $# -eq 5 ] || usage; set_title "$3" "$4" "$5" ;;
restart) [ $# -eq 3 ] || usage; restart_mp3 "$2" "$3" ;;
steps) [ $# -eq 3 ] || usage; start_steps "$2" "$3" ;;
stop) [ $# -eq 2 ] || usage; stop_all "$2" ;;
*) usage ;;
esac
