/* libgeotiff's configuration for the Windows cross build (scripts/windows-deps.sh), in place of
   the GDAL-specific one beside the copy of libgeotiff that GDAL's source carries. */
#ifndef GEO_CONFIG_H
#define GEO_CONFIG_H

/* A static library: nothing is exported or imported. */
#define GTIF_DLL

#endif /* ndef GEO_CONFIG_H */
