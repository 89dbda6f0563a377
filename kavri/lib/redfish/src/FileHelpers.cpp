/*
 * Loads whole files into memory, as text handed out line by line or as raw bytes, and answers
 * questions about paths and directory entries. Both loaders open through one helper, measure the
 * file by seeking to its end, and refuse sizes above kMaxLoadSize before allocating. The path
 * functions work on strings alone, apart from those that need the working or application
 * directory. SplitPath and Combine are the base for most of them, and file listing uses both: one
 * to part directory from pattern, the other to rebuild each match.
 */
#include "redfish/FileHelpers.h"

#include "Entries.h"
#include "FileOpen.h"
#include "Paths.h"
#include "redfish/RfBase.h"
#include "redfish/Url.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qarnsrv {

namespace {
// Opens a regular file for reading through the common opener: a link is
// followed, a FIFO or a device is refused without being waited on; null
// otherwise.
FILE *openForReading(const char *path, const char *mode) {
    if (!path)
        return nullptr;
    const int fd = kavri::platform::openLinkedInputFile(path);
    if (fd < 0)
        return nullptr;
    FILE *f = ::fdopen(fd, mode);
    // fdopen takes over the descriptor only on success, so a failure must close it here;
    // afterwards the caller's fclose releases both.
    if (!f)
        ::close(fd);
    return f;
}
} // namespace

// The previous text is dropped first, so a failed load leaves the reader empty rather than holding
// the old file. An empty file loads successfully, and ReadLine then returns null at once.
bool TextFileReader::Load(const char *path) {
    kvrf::RfTrace trace("TextFileReader::Load");
    Close();
    FILE *f = openForReading(path, "rb");
    if (!f)
        return false;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size < 0 || (unsigned long)size > kMaxLoadSize) {
        std::fclose(f);
        return false;
    }
    std::rewind(f);
    // One byte more than the file, so that the last line is terminated even without a line end.
    text_ = (char *)std::malloc((size_t)size + 1);
    if (!text_) {
        std::fclose(f);
        throw std::bad_alloc();
    }
    size_t got = std::fread(text_, 1, (size_t)size, f);
    std::fclose(f);
    text_[got] = 0;
    end_ = text_ + got;
    cursor_ = text_;
    return true;
}

void TextFileReader::Close() {
    std::free(text_);
    text_ = end_ = cursor_ = nullptr;
}

// Returns a pointer into the loaded buffer, not a copy; it dies with the next Load or Close. Line
// ends are overwritten with NULs: for "a\r\nb" the first call returns "a" and leaves the cursor at
// "b". A blank line gives an empty string, and null means the end.
char *TextFileReader::ReadLine() {
    if (!text_ || cursor_ >= end_)
        return nullptr;
    char *line = cursor_;
    char *p = cursor_;
    while (p < end_) {
        char c = *p;
        if (c == '\r' || c == '\n')
            *p = 0;
        ++p;
        if (c == '\n')
            break;
    }
    cursor_ = p;
    return line;
}

// Cuts the line in place, so name and value point into it and live as long as it does. Only the
// first separator counts: with ':' the line " Host : a:b " gives "Host" and "a:b". A blank line or
// one without a separator returns false and leaves both outputs unset.
bool TextFileReader::Split(char *line, char **name, char **value, char separator) {
    while (*line && std::isspace((unsigned char)*line))
        ++line;
    if (!*line)
        return false;
    char *sep = std::strchr(line, separator);
    if (!sep)
        return false;
    *sep = 0;
    char *e = sep;
    while (e > line && std::isspace((unsigned char)e[-1]))
        *--e = 0;
    char *v = sep + 1;
    while (*v && std::isspace((unsigned char)*v))
        ++v;
    char *ve = v + std::strlen(v);
    while (ve > v && std::isspace((unsigned char)ve[-1]))
        *--ve = 0;
    *name = line;
    *value = v;
    return true;
}

// A failed append keeps the data already held, while a failed plain load leaves none. The size
// limit applies to the total, not to each file.
bool FileData::read(const char *path, bool append) {
    if (!append) {
        bytes_.clear();
        length_ = 0;
    }
    FILE *f = openForReading(path, mode_.c_str());
    if (!f)
        return false;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size < 0 || length_ + (unsigned long)size > kMaxLoadSize) {
        std::fclose(f);
        return false;
    }
    std::rewind(f);
    // Two zero bytes follow the data and are not counted in length_. Appending 5 bytes to 3 makes
    // the buffer 10 long, with the new data written over the old terminators, and length_ becomes
    // 8.
    bytes_.resize(length_ + (size_t)size + 2, 0);
    size_t got = std::fread(bytes_.data() + length_, 1, (size_t)size, f);
    std::fclose(f);
    length_ += got;
    // Fewer bytes than measured may arrive, so the buffer is fitted to what was read.
    bytes_.resize(length_ + 2);
    bytes_[length_] = bytes_[length_ + 1] = 0;
    return true;
}

bool FileData::Load(const char *path) {
    kvrf::RfTrace trace("FileData::Load");
    return read(path, false);
}
bool FileData::LoadAndAppend(const char *path) {
    kvrf::RfTrace trace("FileData::LoadAndAppend");
    return read(path, true);
}

// Wildcards work in the last component only, and a pattern without '/' yields nothing. Results
// keep the order in which the entries were delivered.
std::vector<std::string> GetFileList(const std::string &pattern) {
    kvrf::RfTrace trace("GetFileList");
    std::vector<std::string> out;
    std::string dir, name;
    Path::SplitPath(pattern, &dir, &name);
    if (dir.empty())
        return out;
    std::vector<kavri::platform::FolderEntry> entries;
    if (!kavri::platform::entriesOf(dir, entries))
        return out;
    for (const kavri::platform::FolderEntry &e : entries) {
        // Case is ignored, so "*.CONF" matches "a.conf"; without FNM_PERIOD, "*" also matches
        // names with a leading dot.
        if (fnmatch(name.c_str(), e.name.c_str(), FNM_CASEFOLD) == 0) {
            const char *parts[] = {dir.c_str(), e.name.c_str()};
            out.push_back(Path::Combine(2, parts));
        }
    }
    return out;
}

std::string GetFirstFile(const std::string &pattern) {
    kvrf::RfTrace trace("GetFirstFile");
    auto l = GetFileList(pattern);
    return l.empty() ? std::string() : l.front();
}

std::string GenerateTempFileName() {
    kvrf::RfTrace trace("GenerateTempFileName");
    static std::atomic<long> counter{1};
    std::string made;
    const int fd = kavri::platform::makeScratchFile(kavri::platform::hostPath("/tmp"), "dunmar", made);
    if (fd >= 0) {
        // Only the descriptor is closed; the file stays to hold the name, and removing it falls to
        // the caller.
        close(fd);
        return made;
    }
    char name[32];
    // The fallback is a bare relative name such as "dunmar000001.tmp", with no file created. The
    // atomic counter keeps names distinct between threads of this process.
    std::snprintf(name, sizeof name, "dunmar%06ld.tmp", counter++);
    return name;
}

bool FileExists(const std::string &path) {
    kvrf::RfTrace trace("FileExists");
    struct stat st;
    return kavri::platform::followedStatusOf(path, st);
}
bool IsRegularFile(const std::string &path) {
    kvrf::RfTrace trace("IsRegularFile");
    struct stat st;
    // The status is tested first because st is not initialised before the call.
    return kavri::platform::followedStatusOf(path, st) && S_ISREG(st.st_mode);
}
bool IsDirectory(const std::string &path) {
    kvrf::RfTrace trace("IsDirectory");
    struct stat st;
    return kavri::platform::followedStatusOf(path, st) && S_ISDIR(st.st_mode);
}

namespace Path {

bool IsAbsolute(const std::string &path) {
    kvrf::RfTrace trace("Path::IsAbsolute");
    return !path.empty() && path[0] == '/';
}

bool HasExtension(const std::string &path) {
    kvrf::RfTrace trace("Path::HasExtension");
    // Stopping at separators too keeps a dot in a directory name from counting: "/a.d/b" has no
    // extension.
    size_t p = path.find_last_of(".:/\\");
    return p != std::string::npos && path[p] == '.';
}

// The directory keeps its slash, so the two halves joined give the path again: "/a/b.txt" becomes
// "/a/" and "b.txt". Either output may be null.
void SplitPath(const std::string &path, std::string *directory, std::string *fileName) {
    kvrf::RfTrace trace("Path::SplitPath");
    size_t p = path.rfind('/');
    std::string d, f;
    if (p == std::string::npos) {
        f = path;
    } else {
        d = path.substr(0, p + 1);
        f = path.substr(p + 1);
    }
    if (directory)
        *directory = d;
    if (fileName)
        *fileName = f;
}

std::string GetDirectory(const std::string &path) {
    kvrf::RfTrace trace("Path::GetDirectory");
    std::string d;
    SplitPath(path, &d, nullptr);
    return d;
}

std::string GetFileName(const std::string &path) {
    kvrf::RfTrace trace("Path::GetFileName");
    std::string f;
    SplitPath(path, nullptr, &f);
    return f;
}

std::string GetFileNameWithoutExtension(const std::string &path) {
    kvrf::RfTrace trace("Path::GetFileNameWithoutExtension");
    std::string f = GetFileName(path);
    // Only the last dot counts: "a.tar.gz" gives "a.tar", and ".profile" gives an empty name.
    size_t p = f.rfind('.');
    return p == std::string::npos ? f : f.substr(0, p);
}

std::string GetExtension(const std::string &path) {
    kvrf::RfTrace trace("Path::GetExtension");
    std::string f = GetFileName(path);
    size_t p = f.rfind('.');
    return p == std::string::npos ? std::string() : f.substr(p + 1);
}

// A null or empty extension just strips the old one; "log" and ".log" both turn "/x/a.txt" into
// "/x/a.log".
std::string ChangeExtension(const std::string &path, const char *extension) {
    kvrf::RfTrace trace("Path::ChangeExtension");
    std::string out = path;
    if (HasExtension(out))
        out.erase(out.rfind('.'));
    if (extension && *extension) {
        out += ".";
        out += extension[0] == '.' ? extension + 1 : extension;
    }
    return out;
}

// The last part starting with '/' discards those before it: "/a", "/b", "c" gives "/b/c". Null and
// empty parts are skipped.
std::string Combine(size_t count, const char *const *parts) {
    kvrf::RfTrace trace("Path::Combine");
    size_t start = 0;
    for (size_t i = 0; i < count; ++i)
        if (parts[i] && parts[i][0] == '/')
            start = i;
    std::string out;
    for (size_t i = start; i < count; ++i) {
        if (!parts[i] || !*parts[i])
            continue;
        if (!out.empty() && out.back() != '/' && out.back() != ':' && out.back() != '\\')
            out += "/";
        out += parts[i];
    }
    return out;
}

std::string GetFullPath(const std::string &path) {
    kvrf::RfTrace trace("Path::GetFullPath");
    if (IsAbsolute(path))
        return path;
    const std::string here = kavri::platform::workingFolder();
    // With no working directory known, the path comes back still relative, which is why Normalize
    // checks again.
    if (here.empty())
        return path;
    const char *parts[] = {here.c_str(), path.c_str()};
    return Combine(2, parts);
}

// Resolves by text alone, without looking up links: "/a/./b//../c/" becomes "/a/c". At the root,
// ".." is dropped.
std::string Normalize(const std::string &path) {
    kvrf::RfTrace trace("Path::Normalize");
    std::string full = GetFullPath(path);
    bool absolute = IsAbsolute(full);
    std::vector<std::string> segs;
    size_t i = 0;
    while (i <= full.size()) {
        size_t e = full.find('/', i);
        if (e == std::string::npos)
            e = full.size();
        std::string s = full.substr(i, e - i);
        if (s == "..") {
            if (!segs.empty())
                segs.pop_back();
        } else if (!s.empty() && s != ".") {
            segs.push_back(s);
        }
        i = e + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < segs.size(); ++k) {
        if (k)
            out += "/";
        out += segs[k];
    }
    return out;
}

// An absolute name replaces the application directory, as Combine restarts there.
std::string GetApplicationFile(const std::string &name) {
    kvrf::RfTrace trace("Path::GetApplicationFile");
    std::string dir = GetApplicationDirectory();
    const char *parts[] = {dir.c_str(), name.c_str()};
    return Combine(2, parts);
}

} // namespace Path
} // namespace qarnsrv
