#!/usr/bin/env bash
# Times the application's save of a photo against vips on real photos:
#
#   bench/compare-export.sh photo.jpg [photo.jpg ...]
#
# bench/ExportFile is the application's save: a document opens the photo as
# File › Open hands it over, frames it with the starter library's "Antique
# Cream" colour mat and "American Walnut" moulding (drop shadows on) and
# saves the framed picture at full size, JPEG quality 90, through the
# document's save, started right after opening (the bands are drawn and
# encoded as the photo's rows arrive). It is timed against vips embedding
# the same photo in a flat border of the same output size (Debian's
# libvips-tools, JPEG Q90 4:2:0; only this script uses it), and beside it:
#   - the same save started once the photo has loaded (--after-load);
#   - the same save without drop shadows;
#   - with and without drop shadows on one core (taskset -c 0), for the cost
#     of the shadows alone (ONE_CORE=0 leaves these out);
#   - with YARDSTICKS=1 the bound (ExportBound: decoding the photo with
#     libjpeg-turbo, then encoding the output in 8 strips on 8 threads) and
#     the serial floor (djpeg | pad | cjpeg);
#   - with FORMATS=1 PNG and TIFF saves against vips saving the same output
#     (PNG zlib level 3; TIFF LZW with the horizontal predictor).
# Every command runs once a round, all in turn, for ROUNDS rounds (default 5)
# after a warm-up round, so a change of the machine's load falls on all of
# them alike. Each run's wall time, CPU time (user + system) and peak
# resident memory are measured; the medians are printed with the wall and
# CPU ratios to vips, the load average before and after each photo, the
# peak memory of the save against its target (the decoded photo + 15 % +
# 40 MiB) and, for several photos, how the save's CPU time grows from one
# photo to the next against their pixels.
#
# Real photos: bench/make-photos.sh makes camera-like 24, 50 and 100 MP JPEGs
# from photographs Debian ships. BUILD names the build folder (default:
# build). Needs vips (apt-get install libvips-tools); djpeg and cjpeg for the
# yardsticks (scripts/install-deps).
set -euo pipefail

build=${BUILD:-build}
program="$build/bin/ExportFile"
bound="$build/bin/ExportBound"
[ "$#" -ge 1 ] || { sed -n '2,4p' "$0" >&2; echo "  (bench/make-photos.sh makes photos to time on)" >&2; exit 2; }
[ -x "$program" ] || { echo "build $program first (cmake --build $build --target ExportFile ExportBound gm_starterlibrary_resources)" >&2; exit 2; }
command -v vips >/dev/null || { echo "vips is missing (apt-get install libvips-tools)" >&2; exit 2; }
if [ "${YARDSTICKS:-}" = 1 ]; then
  for tool in djpeg cjpeg "$bound"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps; cmake --build $build --target ExportBound)" >&2; exit 2; }
  done
fi
for photo in "$@"; do
  [ -r "$photo" ] || { echo "no photo at $photo (bench/make-photos.sh makes some)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

exec python3 - "$work" "$program" "$bound" "${ROUNDS:-5}" "${ONE_CORE:-1}" "${YARDSTICKS:-0}" "${FORMATS:-0}" "$@" <<'PY'
import os, re, statistics, struct, subprocess, sys, time

work, program, bound, rounds, one_core, yardsticks, formats = sys.argv[1:8]
rounds = int(rounds)
photos = sys.argv[8:]
border = "236 230 218"


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def jpeg_size(path):
    data = open(path, "rb").read(1 << 22)
    at = 2
    while at + 4 <= len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            h, w = struct.unpack(">HH", data[at + 5:at + 9])
            return w, h
        at += 2 + length
    raise SystemExit(f"{path}: no JPEG frame header")


def run(command, env=None):
    """Wall seconds, CPU seconds (user + system) and peak resident MiB of one run."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                             shell=isinstance(command, str))
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    error = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if status != 0:
        raise SystemExit(f"failed ({status}): {command}\n{error}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


growth = []
for photo in photos:
    pw, ph = jpeg_size(photo)
    # The output's size, as the save writes it, and the save's own steps.
    env = dict(os.environ, GILDMARK_EXPORT_VERBOSE="1")
    probe = subprocess.run([program, photo, f"{work}/probe.jpg", "jpeg", "0.9"], env=env,
                           capture_output=True, text=True)
    found = re.search(r"public\.jpeg (\d+) x (\d+):.*", probe.stderr)
    if probe.returncode != 0 or not found:
        raise SystemExit(f"ExportFile failed on {photo}:\n{probe.stderr}")
    w, h = int(found.group(1)), int(found.group(2))
    left, top = (w - pw) // 2, (h - ph) // 2

    def embed(target):
        return ["vips", "embed", photo, f"{work}/{target}", str(left), str(top), str(w), str(h),
                "--extend", "background", "--background", border]

    def save(name, *more):
        return [program, photo, f"{work}/{name}", *more]

    pin = ["taskset", "-c", "0"]
    commands = [
        ("vips embed, JPEG Q90 4:2:0", embed("vips.jpg[Q=90,subsample-mode=on]")),
        ("save right after opening", save("framed.jpg", "jpeg", "0.9")),
        ("save after the photo loaded", save("loaded.jpg", "jpeg", "0.9", "--after-load")),
        ("save without shadows", save("flat.jpg", "jpeg", "0.9", "--no-shadows")),
    ]
    if one_core == "1":
        commands += [
            ("one core: vips embed", pin + embed("vips1.jpg[Q=90,subsample-mode=on]")),
            ("one core: save", pin + save("framed1.jpg", "jpeg", "0.9")),
            ("one core: save without shadows", pin + save("flat1.jpg", "jpeg", "0.9", "--no-shadows")),
        ]
    if yardsticks == "1":
        commands += [
            ("bound: decode + 8 parallel strips", [bound, "bound", photo, f"{work}/bound.jpg", str(w), str(h), "8", "90"]),
            ("floor: djpeg | pad | cjpeg",
             f"djpeg '{photo}' | '{bound}' pad {w} {h} | cjpeg -quality 90 -sample 2x2 > '{work}/floor.jpg'"),
        ]
    if formats == "1":
        commands += [
            ("vips embed, PNG level 3", embed("vips.png[compression=3]")),
            ("save as PNG", save("framed.png", "png")),
            ("vips embed, TIFF LZW", embed("vips.tif[compression=lzw,predictor=horizontal]")),
            ("save as TIFF", save("framed.tif", "tiff")),
        ]

    before = load()
    for _, command in commands:  # warm-up: the files are in the page cache for all alike
        run(command)
    times = {name: [] for name, _ in commands}
    for _ in range(rounds):
        for name, command in commands:
            times[name].append(run(command))
    after = load()

    print(f"\n{photo}: {pw} x {ph} ({os.path.getsize(photo) / 2**20:.1f} MiB), output {w} x {h}; "
          f"{rounds} rounds; load before {before}, after {after}")
    print("  the save's steps (one run): " + found.group(0).split(": ", 1)[1])

    def median(name, index):
        return statistics.median(t[index] for t in times[name])

    def reference(name):
        if name.startswith("one core"):
            return "one core: vips embed"
        if "PNG" in name:
            return "vips embed, PNG level 3"
        if "TIFF" in name:
            return "vips embed, TIFF LZW"
        return "vips embed, JPEG Q90 4:2:0"

    print(f"  {'command':36} {'wall s':>7} {'CPU s':>7} {'peak MiB':>9} {'wall/vips':>10} {'CPU/vips':>9}")
    for name, _ in commands:
        ref = reference(name)
        wall, cpu, peak = (median(name, i) for i in range(3))
        print(f"  {name:36} {wall:7.3f} {cpu:7.3f} {max(t[2] for t in times[name]):9.1f} "
              f"{wall / median(ref, 0):10.2f} {cpu / median(ref, 1):9.2f}")
    if one_core == "1":
        shadows = median("one core: save", 1) / median("one core: save without shadows", 1) - 1
        print(f"  shadows on one core: {shadows * 100:+.1f} % CPU (goal: at most +10 %)")
    photo_mib = pw * ph * 4 / 2**20
    target = photo_mib * 1.15 + 40
    peak = max(t[2] for t in times["save right after opening"])
    print(f"  peak memory of the save: {peak:.1f} MiB; target: decoded photo {photo_mib:.1f} MiB + 15 % + 40 MiB "
          f"= {target:.1f} MiB")
    growth.append((photo, pw * ph, median("save right after opening", 1), median("vips embed, JPEG Q90 4:2:0", 1)))

for (a, pixels_a, cpu_a, vips_a), (b, pixels_b, cpu_b, vips_b) in zip(growth, growth[1:]):
    print(f"\ngrowth from {os.path.basename(a)} to {os.path.basename(b)}: pixels {pixels_b / pixels_a:.2f}x, "
          f"the save's CPU {cpu_b / cpu_a:.2f}x, vips' CPU {vips_b / vips_a:.2f}x")
PY
