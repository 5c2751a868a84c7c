// File-system helpers over the C library and POSIX: home and current
// directories, path joining with "/" as separator, 64-bit file positions,
// temporary files and a line reader that keeps the line ends.  Failures are
// answered through the results (null, false, 0, an empty string or the path
// left as it was); nothing here reports through error().
#ifndef VARN_GFILE_H
#define VARN_GFILE_H

#include <cstdint>
#include <cstdio>

class GString;

// A byte position in a file or stream; -1 means "no position".
typedef int64_t FileOffset;

// $HOME when set and non-empty; else the password-database home of the user
// named by $USER (when set) or of the real user id; else ".".
GString *getHomeDir();

// The current directory, or an empty string when it cannot be read.
GString *getCurrentDir();

// Joins fileName onto path in place and returns path.  "." leaves the path
// as it is and ".." removes its last component.
GString *appendToPath(GString *path, const char *fileName);

// The bytes before the last "/" of fileName; an empty string without one.
GString *grabPath(const char *fileName);

int isAbsolutePath(const char *path);

// Expands a leading "~" or "~user" and puts the current directory in front
// of a relative path; modifies and returns path.
GString *makePathAbsolute(GString *path);

int pathIsFile(const char *path);
int pathIsDir(const char *path);

// Modification time in seconds since the epoch, 0 when the path cannot be
// examined.
int64_t getModTime(const char *path);

// Creates and opens a new file in $TMPDIR (or /tmp) whose name ends with ext
// (when not null).  On success *name is the file's name (the caller deletes
// it) and *f the open file; on failure both are null and the answer is false.
int openTempFile(GString **name, FILE **f, const char *mode, const char *ext);

// True when the directory was created.
int createDir(const char *path, int mode);

// mkdir's own answer: 0 on success, -1 on failure.
int makeDir(const char *path, int mode);

// Runs cmd through the system shell; true when it exits with status 0.  For
// embedding programs only: nothing inside the library runs shell commands.
int executeCommand(const char *cmd);

// fopen with 64-bit offsets; null on failure.
FILE *openFile(const char *path, const char *mode);

// The whole file in a buffer of gmalloc (one byte for an empty file, so that
// null always means failure), its length in *len; null when it cannot be
// opened or read, or is larger than INT_MAX bytes.
char *readWholeFile(const char *path, int *len);

// Reads one line of at most size - 1 bytes into buf, keeping its end (LF, CR
// or CR LF).  Null at end of file when nothing was read.
char *getLine(char *buf, int size, FILE *f);

int gfseek(FILE *f, FileOffset offset, int whence);
FileOffset gftell(FILE *f);

// Arguments arrive already in the right form on this platform.
void fixCommandLine(int *argc, char ***argv);

#endif
