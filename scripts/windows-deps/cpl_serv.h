/* The few services of GDAL's portability library that the copy of libgeotiff in GDAL's source
   calls, on the C library alone, for the Windows cross build (scripts/windows-deps.sh). Memory
   comes from malloc and goes back with free, as GTIFFreeMemory expects. */
#ifndef CPL_SERV_H_INCLUDED
#define CPL_SERV_H_INCLUDED

#include "geo_config.h"

#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
#define CPL_C_START extern "C" {
#define CPL_C_END }
#else
#define CPL_C_START
#define CPL_C_END
#endif

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif
#ifndef MAX
#define MIN(a, b) (((a) < (b)) ? (a) : (b))
#define MAX(a, b) (((a) > (b)) ? (a) : (b))
#endif
#ifndef ABS
#define ABS(x) (((x) < 0) ? (-1 * (x)) : (x))
#endif

#ifdef _WIN32
#define EQUALN(a, b, n) (_strnicmp(a, b, n) == 0)
#define EQUAL(a, b) (_stricmp(a, b) == 0)
#else
#include <strings.h>
#define EQUALN(a, b, n) (strncasecmp(a, b, n) == 0)
#define EQUAL(a, b) (strcasecmp(a, b) == 0)
#endif

#define GTIFAtof atof
#define GTIFStrtod strtod
#define CPLAssert(expr) assert(expr)
#define CPLCalloc(count, size) calloc((count), (size))
#define CPLFree(p) free(p)
#define VSIFree(p) free(p)

/* A copy of `text` ("" for none), never NULL. */
static inline char *CPLStrdup(const char *text) {
  if (text == NULL) text = "";
  const size_t size = strlen(text) + 1;
  char *copy = (char *)malloc(size);
  if (copy == NULL) abort();
  return (char *)memcpy(copy, text, size);
}

/* The value of `name` in a NULL-terminated list of "name=value" strings; NULL when absent. */
static inline const char *CSLFetchNameValue(char **list, const char *name) {
  const size_t length = strlen(name);
  for (; list != NULL && *list != NULL; ++list) {
    if (EQUALN(*list, name, length) && (*list)[length] == '=') return *list + length + 1;
  }
  return NULL;
}

#endif /* ndef CPL_SERV_H_INCLUDED */
