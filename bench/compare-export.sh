#!/usr/bin/env bash
# Times, in one run, the project's export of a photo framed with a mat and a
# moulding (drop shadows on, JPEG quality 90, full size) against the floor of
# decoding and re-encoding the photo alone (djpeg | cjpeg -quality 90), and
# against vips adding a flat border where vips is installed. Prints each as a
# ratio to the floor, with its peak resident memory, and the PNG and TIFF
# exports beside the JPEG one.
#
#   bench/compare-export.sh photo.jpg [build folder (default: build)]
#
# Without a photo, a 24-megapixel photo-like JPEG is made with cjpeg.
# Needs hyperfine, djpeg and cjpeg (scripts/install-deps). CORES=1 runs every
# command on one core (taskset -c 0).
set -euo pipefail

build=${2:-build}
program="$build/bin/ExportFile"
[ -x "$program" ] || { echo "build $program first (cmake --build $build --target ExportFile)" >&2; exit 2; }
for tool in hyperfine djpeg cjpeg; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

photo=${1:-}
if [ -z "$photo" ]; then
  photo="$work/photo-24mp.jpg"
  python3 - "$work/photo.ppm" <<'PY'
import random, sys
w, h = 6000, 4000
random.seed(42)
noise = bytes(random.randrange(24) for _ in range(w + 997))
with open(sys.argv[1], "wb") as f:
    f.write(b"P6 %d %d 255\n" % (w, h))
    for y in range(h):
        row = bytearray(w * 3)
        g0 = y * 255 // h
        for x in range(w):
            n = noise[(x * 7 + y * 13) % len(noise)]
            row[3 * x] = (x * 255 // w + n) & 255
            row[3 * x + 1] = (g0 + ((x // 37) % 7) * 9 + n) & 255
            row[3 * x + 2] = (((x ^ y) >> 4) & 127) + n
        f.write(row)
PY
  cjpeg -quality 92 "$work/photo.ppm" > "$photo"
  rm -f "$work/photo.ppm"
fi

pin=()
if [ "${CORES:-}" = 1 ]; then pin=(taskset -c 0); fi
cores=$([ "${CORES:-}" = 1 ] && echo 1 || nproc)

floor="djpeg '$photo' | cjpeg -quality 90 > '$work/floor.jpg'"
ours="$program '$photo' '$work/framed.jpg' jpeg 0.9"
commands=("$floor" "$ours")
names=("floor: djpeg | cjpeg -quality 90" "Gildmark export, JPEG q90")
if command -v vips >/dev/null; then
  size=$(vipsheader -f width "$photo")x$(vipsheader -f height "$photo")
  w=${size%x*}; h=${size#*x}
  commands+=("vips embed '$photo' '$work/vips.jpg[Q=90]' 600 600 $((w + 1200)) $((h + 1200)) --extend background --background '236 230 218'")
  names+=("vips embed (a flat border) + save, Q90")
fi
commands+=("$program '$photo' '$work/framed.png' png" "$program '$photo' '$work/framed.tif' tiff")
names+=("Gildmark export, PNG" "Gildmark export, TIFF")

echo "photo: $photo ($(stat -c %s "$photo") bytes), $cores core(s), load: $(cut -d' ' -f1-3 /proc/loadavg)"
args=()
for i in "${!commands[@]}"; do
  args+=(-n "${names[$i]}" "${pin[*]:+${pin[*]} }sh -c \"${commands[$i]//\"/\\\"}\"")
done
hyperfine --warmup 1 --runs "${RUNS:-10}" --export-json "$work/times.json" "${args[@]}" >&2

# Peak resident memory of one run of each (GNU time's maximum resident set).
peaks=()
for i in "${!commands[@]}"; do
  /usr/bin/time -o "$work/peak" -f '%M' "${pin[@]}" sh -c "${commands[$i]}" >/dev/null 2>&1 || true
  peaks+=("$(tail -1 "$work/peak")")
done

python3 - "$work/times.json" "${peaks[@]}" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
peaks = sys.argv[2:]
floor = results[0]["mean"]
print(f"{'command':44} {'mean s':>8} {'± s':>6} {'× floor':>8} {'peak MiB':>9}")
for r, peak in zip(results, peaks):
    mib = int(peak) / 1024 if peak.isdigit() else float("nan")
    print(f"{r['command']:44} {r['mean']:8.3f} {r['stddev']:6.3f} {r['mean'] / floor:8.2f} {mib:9.1f}")
PY
