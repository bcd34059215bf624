#!/usr/bin/env bash
# Times, paired in one hyperfine run, the project's export of a photo file
# (bench/ExportFile: the photo framed with a colour mat and a moulding, drop
# shadows on, full size, JPEG quality 90) against
#   - the bound: decoding the photo with libjpeg-turbo, then encoding the
#     framed output size in 8 strips on 8 threads (ExportBound bound) - the
#     best an export can do when it must decode the photo and encode every
#     output pixel, drawing left out;
#   - the serial floor: djpeg | pad to the output size | cjpeg, one process
#     after the other on the same pixels;
#   - vips embedding the photo in a flat border of the output size, where
#     vips is installed (Debian's libvips-tools; only this script uses it);
# and the same export without shadows. Every JPEG is baseline 4:2:0. PNG and
# TIFF exports are timed against vips saving the same output with the same
# compression (PNG zlib level 3; TIFF LZW with the horizontal predictor).
# Prints each as a ratio to the bound and to the floor, with its peak
# resident memory, and the memory target of the export (the decoded photo
# + 15 % + 40 MiB).
#
#   bench/compare-export.sh [photo.jpg | 24 | 100] [build folder (default: build)]
#
# 24 or 100 (the default 24) makes a photo-like JPEG of 6000 x 4000 or
# 12240 x 8160 pixels. CORES=1 runs every command on one core (taskset -c 0)
# and leaves out the PNG and TIFF runs, as JPEG_ONLY=1 does; RUNS sets
# hyperfine's runs (default 10). Needs hyperfine, djpeg and cjpeg (scripts/install-deps).
set -euo pipefail

build=${2:-build}
program="$build/bin/ExportFile"
bound="$build/bin/ExportBound"
for tool in "$program" "$bound"; do
  [ -x "$tool" ] || { echo "build $tool first (cmake --build $build --target ExportFile ExportBound)" >&2; exit 2; }
done
for tool in hyperfine djpeg cjpeg; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

photo=${1:-24}
case "$photo" in
  24) "$bound" photo 6000 4000 "$work/photo-24mp.jpg"; photo="$work/photo-24mp.jpg" ;;
  100) "$bound" photo 12240 8160 "$work/photo-100mp.jpg"; photo="$work/photo-100mp.jpg" ;;
esac

pin=()
if [ "${CORES:-}" = 1 ]; then pin=(taskset -c 0); fi
cores=$([ "${CORES:-}" = 1 ] && echo 1 || nproc)

# The output's size, as the export writes it.
size=$(GILDMARK_EXPORT_VERBOSE=1 "$program" "$photo" "$work/size.jpg" jpeg 0.9 2>&1 | sed -n 's/^public.jpeg \([0-9]*\) x \([0-9]*\):.*/\1 \2/p')
read -r w h <<<"$size"
read -r pw ph < <(python3 - "$photo" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read(1 << 20)
at = 2
while at + 4 <= len(data):
    marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
    if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
        h, w = struct.unpack(">HH", data[at + 5:at + 9])
        print(w, h)
        break
    at += 2 + length
PY
)
left=$(( (w - pw) / 2 )); top=$(( (h - ph) / 2 ))
border="236 230 218"

names=(); commands=()
add() { names+=("$1"); commands+=("$2"); }
add "bound: decode + 8 parallel strips" "$bound bound '$photo' '$work/bound.jpg' $w $h 8 90"
add "floor: djpeg | pad | cjpeg" "djpeg '$photo' | $bound pad $w $h | cjpeg -quality 90 -sample 2x2 > '$work/floor.jpg'"
add "Gildmark, JPEG q90" "$program '$photo' '$work/framed.jpg' jpeg 0.9"
add "Gildmark, JPEG q90, no shadows" "$program '$photo' '$work/flat.jpg' jpeg 0.9 --no-shadows"
vips=$(command -v vips || true)
embed() { echo "vips embed '$photo' '$work/$1' $left $top $w $h --extend background --background '$border'"; }
if [ -n "$vips" ]; then
  add "vips embed, JPEG Q90 4:2:0" "$(embed 'vips.jpg[Q=90,subsample-mode=on]')"
fi
if [ "${CORES:-}" != 1 ] && [ "${JPEG_ONLY:-}" != 1 ]; then
  add "Gildmark, PNG" "$program '$photo' '$work/framed.png' png"
  [ -n "$vips" ] && add "vips embed, PNG level 3" "$(embed 'vips.png[compression=3]')"
  add "Gildmark, TIFF" "$program '$photo' '$work/framed.tif' tiff"
  [ -n "$vips" ] && add "vips embed, TIFF LZW" "$(embed 'vips.tif[compression=lzw,predictor=horizontal]')"
fi

echo "photo: $photo (${pw} x ${ph}, $(stat -c %s "$photo") bytes), output ${w} x ${h}, $cores core(s), load: $(cut -d' ' -f1-3 /proc/loadavg)"
args=()
for i in "${!commands[@]}"; do
  args+=(-n "${names[$i]}" "${pin[*]:+${pin[*]} }sh -c \"${commands[$i]//\"/\\\"}\"")
done
hyperfine --warmup 1 --runs "${RUNS:-10}" --export-json "$work/times.json" "${args[@]}" >&2

# Peak resident memory of one run of each (GNU time's maximum resident set;
# for a pipe, its largest process).
peaks=()
for i in "${!commands[@]}"; do
  /usr/bin/time -o "$work/peak" -f '%M' "${pin[@]}" sh -c "${commands[$i]}" >/dev/null 2>&1 || true
  peaks+=("$(tail -1 "$work/peak")")
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work/times.json" "$pw" "$ph" "${peaks[@]}" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
pw, ph = int(sys.argv[2]), int(sys.argv[3])
peaks = sys.argv[4:]
bound, floor = results[0]["mean"], results[1]["mean"]
print(f"{'command':36} {'mean s':>8} {'± s':>6} {'× bound':>8} {'× floor':>8} {'peak MiB':>9}")
for r, peak in zip(results, peaks):
    mib = int(peak) / 1024 if peak.isdigit() else float("nan")
    print(f"{r['command']:36} {r['mean']:8.3f} {r['stddev']:6.3f} {r['mean'] / bound:8.2f} {r['mean'] / floor:8.2f} {mib:9.1f}")
photo = pw * ph * 4 / 2**20
print(f"memory target: decoded photo {photo:.1f} MiB + 15 % + 40 MiB = {photo * 1.15 + 40:.1f} MiB")
PY
