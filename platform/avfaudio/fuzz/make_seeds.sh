#!/usr/bin/env bash
# Makes the seeds of the audio-file fuzz target: a twentieth of a second of sound in every
# format the player reads, written by sox and lame. The made files are committed; run this
# again only to change them.
#   needs: sox, libsox-fmt-all (Ogg Vorbis, Opus), lame
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 8000 -c 1 "$work/tone.wav" synth 0.05 sine 440
sox -n -r 22050 -c 2 tone.aiff synth 0.05 sine 440
cp "$work/tone.wav" tone.wav
sox "$work/tone.wav" tone.flac
sox "$work/tone.wav" -r 44100 tone.ogg
sox -n -r 44100 -c 1 "$work/noise.wav" synth 0.3 whitenoise synth 0.3 sine 880
lame --quiet -b 32 "$work/noise.wav" cbr.mp3
lame --quiet -V 6 "$work/noise.wav" vbr.mp3
lame --quiet -V 6 -t "$work/noise.wav" vbr-bare.mp3
lame --quiet -b 32 --id3v2-only --tt "Seed" "$work/noise.wav" tagged.mp3
