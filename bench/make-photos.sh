#!/usr/bin/env bash
# Makes the camera-like photos the benchmarks time the program on, from the
# photographs Debian ships in the package mate-backgrounds (its nature/
# folder: twelve photographs of 1280 x 1024 to 2560 x 1920):
#
#   bench/make-photos.sh [folder (default: photos)]
#
# writes into the folder
#   photo-24mp.jpg    6000 x 4000
#   photo-50mp.jpg    8656 x 5770   (half the pixels of the 100 MP one)
#   photo-100mp.jpg  12240 x 8160
# each a grid of the photographs (3 x 3, 4 x 4 and 5 x 5 cells), every cell
# one photograph cut to 3:2 and scaled with Lanczos to the cell (so the
# texture stays near its own scale), with the noise of a camera's sensor
# added (shot noise growing with the brightness, read noise, and coarser
# colour noise), written as a camera writes: baseline JPEG, 4:2:0, quality 92,
# standard Huffman tables, EXIF (make, model, exposure) and no JFIF segment.
# The benchmarks take these files by path (see bench/compare-export.sh).
#
# Needs apt-get and dpkg-deb (only downloads the package, installs nothing),
# vips (Debian's libvips-tools) and exiftool (scripts/install-deps). Takes a
# minute or two; the result depends only on the package's version and vips'
# noise generator (the figures need realistic photos, not identical bytes).
set -euo pipefail

out=${1:-photos}
package=mate-backgrounds
for tool in apt-get dpkg-deb vips exiftool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (vips: apt-get install libvips-tools; exiftool: scripts/install-deps)" >&2; exit 2; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -q "$package" >/dev/null)
dpkg-deb -x "$work"/"$package"_*.deb "$work/unpacked"
mapfile -t sources < <(find "$work/unpacked/usr/share/backgrounds/mate/nature" -name '*.jpg' | sort)
[ "${#sources[@]}" -ge 4 ] || { echo "$package has no photographs under nature/" >&2; exit 1; }
echo "$package $(dpkg-deb -f "$work"/"$package"_*.deb Version): ${#sources[@]} photographs"

# make NAME WIDTH HEIGHT GRID: a GRID x GRID mosaic of WIDTH x HEIGHT.
make() {
  local name=$1 width=$2 height=$3 grid=$4
  local cw=$(( (width + grid - 1) / grid )) ch=$(( (height + grid - 1) / grid ))
  local cells=() k gravity
  local gravities=(centre entropy attention low high)
  for (( k = 0; k < grid * grid; ++k )); do
    # Spread the photographs over the grid; a photograph that comes again is
    # mirrored and cut elsewhere.
    local i=$(( (k * 5) % ${#sources[@]} )) round=$(( k / ${#sources[@]} ))
    gravity=${gravities[$(( round % ${#gravities[@]} ))]}
    vips thumbnail "${sources[$i]}" "$work/cell$k.v" "$cw" --height "$ch" --size both --crop "$gravity"
    if (( round % 2 == 1 )); then
      vips flip "$work/cell$k.v" "$work/cellf$k.v" horizontal && mv "$work/cellf$k.v" "$work/cell$k.v"
    fi
    vips extract_band "$work/cell$k.v" "$work/cellb$k.v" 0 --n 3 && mv "$work/cellb$k.v" "$work/cell$k.v"
    cells+=("$work/cell$k.v")
  done
  vips arrayjoin "${cells[*]}" "$work/grid.v" --across "$grid"
  vips crop "$work/grid.v" "$work/clean.v" 0 0 "$width" "$height"
  rm -f "${cells[@]}" "$work/grid.v"

  # Sensor noise: sigma = sqrt(read^2 + gain * level) on the brightness
  # (2 levels in the shadows to 4.4 in the highlights, as at a middling ISO),
  # and colour noise of sigma 2.5 in blotches of 3 pixels. The 24 MP photo
  # then takes about 2 bits a pixel, as a camera's fine JPEG does.
  vips colourspace "$work/clean.v" "$work/grey.v" b-w
  vips linear "$work/grey.v" "$work/variance.v" 0.06 4
  vips math2_const "$work/variance.v" "$work/sigma.v" pow 0.5
  vips gaussnoise "$work/unit.v" "$width" "$height" --sigma 1 --mean 0
  vips multiply "$work/unit.v" "$work/sigma.v" "$work/shot.v"
  local sw=$(( (width + 2) / 3 )) sh=$(( (height + 2) / 3 )) b
  for b in 0 1 2; do vips gaussnoise "$work/c$b.v" "$sw" "$sh" --sigma 2.5 --mean 0; done
  vips bandjoin "$work/c0.v $work/c1.v $work/c2.v" "$work/chroma3.v"
  vips resize "$work/chroma3.v" "$work/chromabig.v" 3 --kernel linear
  vips crop "$work/chromabig.v" "$work/chroma.v" 0 0 "$width" "$height"
  vips add "$work/clean.v" "$work/shot.v" "$work/lum.v"
  vips add "$work/lum.v" "$work/chroma.v" "$work/noisy.v"
  vips cast "$work/noisy.v" "$work/final.v" uchar
  vips jpegsave "$work/final.v" "$work/$name" --Q 92 --subsample-mode on --strip
  rm -f "$work"/*.v

  exiftool -q -overwrite_original -JFIF:all= \
    -Make=Gildmark-Bench -Model="Mosaic ${width}x${height}" -Orientation#=1 \
    -DateTimeOriginal="2024:06:01 10:00:00" -CreateDate="2024:06:01 10:00:00" \
    -ExposureTime=1/250 -FNumber=8 -ISO=100 -FocalLength=35 \
    -ExifImageWidth="$width" -ExifImageHeight="$height" "$work/$name"
  mv "$work/$name" "$out/$name"
  echo "$out/$name: ${width} x ${height}, $(stat -c %s "$out/$name") bytes"
}

make photo-24mp.jpg 6000 4000 3
make photo-50mp.jpg 8656 5770 4
make photo-100mp.jpg 12240 8160 5
