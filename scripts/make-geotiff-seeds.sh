#!/usr/bin/env bash
# Makes the GeoTIFF seeds of the band fuzzer (fuzz/corpus/band/geotiff_*.tif): 8 x 6 gray
# pictures with GeoTIFF keys of three kinds. Needs gdal-bin.
set -euo pipefail
cd "$(dirname "$0")/.."
sample=data/sample/lakeland.png
out=fuzz/corpus/band
common=(-q -outsize 8 6 -ot Byte -b 1 -co COMPRESS=NONE)
# A tie point and a pixel scale in UTM zone 32 north.
gdal_translate "${common[@]}" -a_srs EPSG:32632 -a_ullr 480000 5120000 480080 5119940 \
  "$sample" "$out/geotiff_utm.tif"
# Three tie points and no scale (ground control points), PixelIsPoint.
gdal_translate "${common[@]}" -a_srs EPSG:32632 -mo AREA_OR_POINT=Point \
  -gcp 0 0 480000 5120000 -gcp 8 0 480080 5120000 -gcp 0 6 480000 5119940 \
  "$sample" "$out/geotiff_gcps.tif"
# A user-defined projected CRS, spelled out in keys.
gdal_translate "${common[@]}" \
  -a_srs "+proj=tmerc +lat_0=0 +lon_0=10 +k=1 +x_0=0 +y_0=0 +ellps=GRS80 +units=m" \
  -a_ullr 0 60 80 0 "$sample" "$out/geotiff_user_defined.tif"
