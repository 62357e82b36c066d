#!/usr/bin/env bash
# Runs a program against a private sound server: a PulseAudio daemon of its own with one null
# sink, listening only on a socket in a temporary folder, with a temporary home and runtime
# folder. Nothing of the user's own sound session is reached, and nothing is heard. The program
# finds the server's address (libpulse's form, "unix:PATH") in PRIVATE_SOUND_SERVER and the
# sink's name in PRIVATE_SOUND_SINK (its monitor, "<sink>.monitor", records what it plays). When
# the daemon cannot be started the program runs without them, with the reason in
# PRIVATE_SOUND_SERVER_ERROR. The daemon runs as the calling user, root included (as in CI).
# PRIVATE_SOUND_SERVER_RESTART names a command that stops the daemon and
# starts another on the same socket, returning once it answers.
#
# Usage: with_private_sound_server.sh PROGRAM [ARGUMENT...]
set -euo pipefail

# Bounds: the whole run, and the wait for the daemon to answer.
readonly RUN_LIMIT_SECONDS=150
readonly READY_WAIT_TENTHS=100
readonly SINK=tessel_test

scratch=$(mktemp -d)
cleanup() {
    if [ -f "$scratch/daemons" ]; then
        while read -r pid; do
            kill "$pid" 2>/dev/null || true
        done <"$scratch/daemons"
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"
socket=$scratch/native

# A clean environment, but for the sanitizers' settings of the test run.
environment=(PATH=/usr/bin:/bin HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
    PULSE_RUNTIME_PATH="$scratch/run/pulse")
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS; do
    [ -n "${!name:-}" ] && environment+=("$name=${!name}")
done

# The daemon and the wait for it, written out as a script of their own, which the restart
# command runs again. -n: no configuration script, only the modules named here; no autospawn,
# no idle exit, no real-time scheduling (which would ask rtkit over D-Bus), no shared memory
# between processes. --system=false lets root run a per-user daemon, which PulseAudio otherwise
# only warns about. Each daemon's process id goes into $scratch/daemons, for the clean-up.
{
    echo '#!/usr/bin/env bash'
    printf 'environment=('
    printf '%q ' "${environment[@]}"
    echo ')'
    cat <<SCRIPT
env -i "\${environment[@]}" timeout $RUN_LIMIT_SECONDS pulseaudio -n --daemonize=no \\
    --system=false --exit-idle-time=-1 --disallow-exit --use-pid-file=false \\
    --realtime=false --high-priority=false --disable-shm=true --log-target=stderr \\
    -L "module-null-sink sink_name=$SINK" \\
    -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \\
    2>>"$scratch/daemon.log" </dev/null >/dev/null &
daemon=\$!
echo "\$daemon" >>"$scratch/daemons"
for _ in \$(seq $READY_WAIT_TENTHS); do
    if env -i "\${environment[@]}" PULSE_SERVER="unix:$socket" timeout 5 pactl info \\
        >/dev/null 2>&1; then
        exit 0
    fi
    kill -0 "\$daemon" 2>/dev/null || break
    sleep 0.1
done
exit 1
SCRIPT
} >"$scratch/start"
{
    echo '#!/usr/bin/env bash'
    echo "pid=\$(tail -n 1 '$scratch/daemons')"
    echo 'kill -TERM "$pid" 2>/dev/null || true'
    echo 'while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done'
    echo "exec bash '$scratch/start'"
} >"$scratch/restart"

error=
if ! command -v pulseaudio >/dev/null; then
    error="pulseaudio is not installed"
elif ! bash "$scratch/start"; then
    error="the private PulseAudio daemon did not answer: $(tail -n 3 "$scratch/daemon.log" |
        tr '\n' ' ')"
fi

if [ -z "$error" ]; then
    environment+=(PULSE_SERVER="unix:$socket" PRIVATE_SOUND_SERVER="unix:$socket"
        PRIVATE_SOUND_SINK="$SINK" PRIVATE_SOUND_SERVER_RESTART="bash $scratch/restart")
else
    environment+=(PRIVATE_SOUND_SERVER_ERROR="$error")
fi
status=0
env -i "${environment[@]}" timeout "$RUN_LIMIT_SECONDS" "$@" || status=$?
exit "$status"
