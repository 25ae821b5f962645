/* The durable writes of the conversion floors (durable_write, parse_floor):
   a file read whole, the bytes of a file put in place as the converters put
   theirs (a temporary file of the directory, synced once, renamed to the
   file's name), and the directory synced once at the end. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads a whole file into a buffer of the caller's (grown as needed); 0 on failure. */
int read_whole(const char* path, char** buffer, size_t* capacity, size_t* size);
/* Writes `bytes` as the file of path's last name in directory; 0 on failure. */
int write_durably(const char* directory, const char* path, const char* bytes, size_t size);
int sync_directory(const char* directory);

#ifdef __cplusplus
}
#endif
