# Finds libgeotiff, which ships neither a CMake package nor a pkg-config file on Debian, and
# makes the imported target GeoTIFF::GeoTIFF (it links PROJ and libtiff, found before it).
find_path(GeoTIFF_INCLUDE_DIR geotiffio.h PATH_SUFFIXES geotiff libgeotiff)
find_library(GeoTIFF_LIBRARY NAMES geotiff libgeotiff)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(GeoTIFF REQUIRED_VARS GeoTIFF_LIBRARY GeoTIFF_INCLUDE_DIR)

if(GeoTIFF_FOUND AND NOT TARGET GeoTIFF::GeoTIFF)
  add_library(GeoTIFF::GeoTIFF UNKNOWN IMPORTED)
  set_target_properties(GeoTIFF::GeoTIFF PROPERTIES
    IMPORTED_LOCATION "${GeoTIFF_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${GeoTIFF_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "PROJ::proj;TIFF::TIFF")
endif()
mark_as_advanced(GeoTIFF_INCLUDE_DIR GeoTIFF_LIBRARY)
