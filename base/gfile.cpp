#include "base/gfile.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/GString.h"
#include "base/gmem.h"

static_assert(sizeof(off_t) >= sizeof(FileOffset), "file offsets must be 64-bit");

namespace {

// getcwd's buffer: the longest path the platform allows, plus its NUL.
const int currentDirBufSize = 4097;

// Longer user names are not looked up: none exists, and a shortened name
// could match somebody else.
const int maxUserNameLength = 4096;

// The password-database lookups retry with a larger buffer on ERANGE, up to this.
const long maxPasswdBufSize = 1L << 20;

struct GFreeDeleter {
    void operator()(char *p) const { gfree(p); }
};

// The home directory from the password database for the user called name, or
// for uid when name is null; null when the database has no such user.  The
// reentrant lookups keep this safe while other threads use the database.
GString *lookUpHomeDir(const char *name, uid_t uid) {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    long bufSize = hint > 1024 ? hint : 1024;
    if (bufSize > maxPasswdBufSize) {
        bufSize = maxPasswdBufSize;
    }
    for (; bufSize <= maxPasswdBufSize; bufSize *= 2) {
        std::unique_ptr<char, GFreeDeleter> buf((char *)gmalloc((int)bufSize));
        struct passwd entry;
        struct passwd *found = nullptr;
        int err = name ? getpwnam_r(name, &entry, buf.get(), bufSize, &found)
                       : getpwuid_r(uid, &entry, buf.get(), bufSize, &found);
        if (err == ERANGE) {
            continue;
        }
        if (err != 0 || !found || !found->pw_dir) {
            return nullptr;
        }
        return new GString(found->pw_dir);
    }
    return nullptr;
}

// Replaces path by dir followed by rest, with exactly one "/" where they meet
// when rest starts with one: "//" at the start of a path has an
// implementation-defined meaning in POSIX.
void replaceWithDirAndRest(GString *path, GString *dir, const char *rest, int restLen) {
    GString *result = new GString(dir);
    int n = result->getLength();
    if (restLen > 0 && rest[0] == '/' && n > 0 && result->getChar(n - 1) == '/') {
        ++rest;
        --restLen;
    }
    result->append(rest, restLen);
    path->clear()->append(result);
    delete result;
}

// Whether the last component of path, ignoring one trailing "/", is "." or
// "..": going up from there has to add a ".." instead of removing a name.
bool endsWithDotComponent(GString *path) {
    int end = path->getLength();
    if (end > 0 && path->getChar(end - 1) == '/') {
        --end;
    }
    int start = end;
    while (start > 0 && path->getChar(start - 1) != '/') {
        --start;
    }
    int n = end - start;
    const char *p = path->getChars() + start;
    return (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.');
}

// Removes the last component of path for appendToPath(path, "..").
void goUp(GString *path) {
    int length = path->getLength();
    if (length == 0) {
        path->append("..");
        return;
    }
    int i = length - 2;
    while (i >= 0 && path->getChar(i) != '/') {
        --i;
    }
    if (i >= 1) {
        path->del(i, length - i);
    } else if (path->getChar(0) == '/') {
        path->clear()->append('/');
    } else {
        // A single relative name: its parent is the current directory.
        path->clear()->append('.');
    }
}

// makePathAbsolute for "~name" and "~name/...": unchanged when the user is unknown.
void expandUserHome(GString *path) {
    const char *chars = path->getChars();
    int length = path->getLength();
    int end = 1;
    while (end < length && chars[end] != '/') {
        ++end;
    }
    int nameLength = end - 1;
    if (nameLength > maxUserNameLength || memchr(chars + 1, '\0', nameLength)) {
        return;
    }
    GString *name = new GString(chars + 1, nameLength);
    GString *home = lookUpHomeDir(name->getChars(), 0);
    delete name;
    if (home) {
        replaceWithDirAndRest(path, home, path->getChars() + end, length - end);
        delete home;
    }
}

}  // namespace

GString *getHomeDir() {
    const char *home = getenv("HOME");
    if (home && home[0]) {
        return new GString(home);
    }
    const char *user = getenv("USER");
    GString *dir = user ? lookUpHomeDir(user, 0) : lookUpHomeDir(nullptr, getuid());
    return dir ? dir : new GString(".");
}

GString *getCurrentDir() {
    char buf[currentDirBufSize];
    if (!getcwd(buf, sizeof(buf))) {
        return new GString();
    }
    return new GString(buf);
}

GString *appendToPath(GString *path, const char *fileName) {
    if (!path || !fileName || !strcmp(fileName, ".")) {
        return path;
    }
    if (!strcmp(fileName, "..") && !endsWithDotComponent(path)) {
        goUp(path);
        return path;
    }
    int length = path->getLength();
    if (length > 0 && path->getChar(length - 1) != '/') {
        path->append('/');
    }
    path->append(fileName);
    return path;
}

GString *grabPath(const char *fileName) {
    const char *slash = fileName ? strrchr(fileName, '/') : nullptr;
    if (!slash) {
        return new GString();
    }
    return new GString(fileName, (int)(slash - fileName));
}

int isAbsolutePath(const char *path) {
    return path && path[0] == '/';
}

GString *makePathAbsolute(GString *path) {
    if (!path) {
        return path;
    }
    int length = path->getLength();
    if (length > 0 && path->getChar(0) == '~') {
        if (length == 1 || path->getChar(1) == '/') {
            GString *home = getHomeDir();
            replaceWithDirAndRest(path, home, path->getChars() + 1, length - 1);
            delete home;
        } else {
            expandUserHome(path);
        }
        return path;
    }
    if (length > 0 && path->getChar(0) == '/') {
        return path;
    }
    char buf[currentDirBufSize];
    if (getcwd(buf, sizeof(buf))) {
        size_t n = strlen(buf);
        if (n == 0 || buf[n - 1] != '/') {
            path->insert(0, '/');
        }
        path->insert(0, buf);
    }
    return path;
}

int pathIsFile(const char *path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int pathIsDir(const char *path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t getModTime(const char *path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) {
        return 0;
    }
    return (int64_t)st.st_mtime;
}

int openTempFile(GString **name, FILE **f, const char *mode, const char *ext) {
    if (!name || !f) {
        return 0;
    }
    *name = nullptr;
    *f = nullptr;
    if (!mode) {
        return 0;
    }
    const char *dir = getenv("TMPDIR");
    if (!dir || !dir[0]) {
        dir = "/tmp";
    }
    GString *s = new GString(dir);
    s->append("/XXXXXX");
    int fd;
    if (ext) {
        s->append(ext);
        fd = mkstemps(s->getChars(), (int)strlen(ext));
    } else {
        fd = mkstemp(s->getChars());
    }
    if (fd < 0) {
        delete s;
        return 0;
    }
    FILE *file = fdopen(fd, mode);
    if (!file) {
        // Leave nothing behind that the caller cannot name.
        close(fd);
        unlink(s->getChars());
        delete s;
        return 0;
    }
    *name = s;
    *f = file;
    return 1;
}

int createDir(const char *path, int mode) {
    return makeDir(path, mode) == 0;
}

int makeDir(const char *path, int mode) {
    if (!path) {
        return -1;
    }
    return mkdir(path, (mode_t)mode);
}

int executeCommand(const char *cmd) {
    if (!cmd) {
        return 0;
    }
    return system(cmd) == 0;
}

FILE *openFile(const char *path, const char *mode) {
    if (!path || !mode) {
        return nullptr;
    }
    return fopen(path, mode);
}

char *readWholeFile(const char *path, int *len) {
    FILE *f = openFile(path, "rb");
    if (!f) {
        return nullptr;
    }
    std::unique_ptr<FILE, int (*)(FILE *)> closer(f, fclose);
    FileOffset size = -1;
    if (gfseek(f, 0, SEEK_END) == 0) {
        size = gftell(f);
    }
    if (size < 0 || size > INT_MAX || gfseek(f, 0, SEEK_SET) != 0) {
        return nullptr;
    }
    int n = (int)size;
    char *buf = (char *)gmalloc(n > 0 ? n : 1);
    if ((int)fread(buf, 1, (size_t)n, f) != n) {
        gfree(buf);
        return nullptr;
    }
    *len = n;
    return buf;
}

char *getLine(char *buf, int size, FILE *f) {
    if (!buf || size < 1 || !f) {
        return nullptr;
    }
    int i = 0;
    int c = 0;
    while (i < size - 1) {
        c = fgetc(f);
        if (c == EOF) {
            break;
        }
        buf[i++] = (char)c;
        if (c == '\n') {
            break;
        }
        if (c == '\r') {
            int next = fgetc(f);
            if (next == '\n' && i < size - 1) {
                buf[i++] = '\n';
            } else if (next != EOF) {
                ungetc(next, f);
            }
            break;
        }
    }
    buf[i] = '\0';
    if (i > 0) {
        return buf;
    }
    if (c != EOF) {
        // A one-byte buffer holds no data: report the end only when it is there.
        c = fgetc(f);
        if (c != EOF) {
            ungetc(c, f);
            return buf;
        }
    }
    return nullptr;
}

int gfseek(FILE *f, FileOffset offset, int whence) {
    return fseeko(f, (off_t)offset, whence);
}

FileOffset gftell(FILE *f) {
    return (FileOffset)ftello(f);
}

void fixCommandLine(int * /*argc*/, char *** /*argv*/) {}
