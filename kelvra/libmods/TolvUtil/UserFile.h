#pragma once
// The one way in and the one way out for a file that a user names.
//
// In: `InputFile` takes a regular file only, a symbolic link resolved to one
// too, and never opens a FIFO, a device or a folder (so nothing can block);
// the size may be bounded.
//
// Out: `ReplaceFile` writes a new file beside the named one and renames it
// over the name on commit, so the name always holds the old file or the whole
// new one; `openOutputAppend` and its kin append in place. Both refuse a
// symbolic link and anything but a regular file at the name; a missing file is
// created.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class FileHandle;

// Why a user's file was not taken.
enum class FileRefusal { None, Missing, NotRegular, Empty, TooLarge, Unreadable };

class InputFile {
public:
    static const uint64_t kNoLimit = ~static_cast<uint64_t>(0);

    InputFile() {}
    ~InputFile() { close(); }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Opens `path` for reading when it is a regular file of 1 to `limit`
    // bytes (0 bytes too with `allowEmpty`); false otherwise, with refusal().
    bool open(const std::string &path, uint64_t limit = kNoLimit, bool allowEmpty = false);
    FileRefusal refusal() const { return refusal_; }
    uint64_t size() const { return size_; }
    int fd() const { return fd_; }
    // A stdio stream over the open file, owned by this object.
    std::FILE *stream();
    // The whole file from its start; false when fewer or more bytes than
    // size() are there.
    bool readAll(std::vector<uint8_t> &out);
    bool readAll(std::string &out);
    // The same into the caller's buffer of exactly size() bytes.
    bool readAll(void *buffer, size_t size);
    void close();

private:
    template <typename Buffer>
    bool readWhole(Buffer &out);

    int fd_ = -1;
    std::FILE *stream_ = nullptr;
    uint64_t size_ = 0;
    FileRefusal refusal_ = FileRefusal::None;
};

// The whole of a regular file of 1 to `limit` bytes; false (and `out` empty)
// when it is refused or cannot be read whole.
bool readInputFile(const std::string &path, uint64_t limit, std::vector<uint8_t> &out, FileRefusal *why = nullptr);
bool readInputFile(const std::string &path, uint64_t limit, std::string &out, FileRefusal *why = nullptr);

class ReplaceFile {
public:
    ReplaceFile() {}
    ~ReplaceFile() { discard(); }
    ReplaceFile(const ReplaceFile &) = delete;
    ReplaceFile &operator=(const ReplaceFile &) = delete;

    // False when the name is refused or no temporary file can be made. A new
    // file gets `newMode` less the umask; a replaced one keeps its permissions.
    // The temporary is hidden beside the name, marked as kelvra's and locked
    // while it is written; the stale ones of the same name, that no writer
    // holds, are removed first.
    bool open(const std::string &path, mode_t newMode = 0666);
    // The same, with the old file's content copied in first: what is written
    // is appended to it on commit.
    bool openAppend(const std::string &path, mode_t newMode = 0666);
    // False when not every byte was stored.
    bool write(const void *data, size_t size);
    // A stdio handle on the new file for `FileIO` writers, owned by this
    // object: open for reading too ("a+"), so an appending writer can read
    // back what the old file held. Null when the file is not open.
    FileHandle *handle();
    // Puts the file in place; false (and nothing replaced) on failure, or
    // while a read the running answer rests on failed and nothing answered
    // for it (FailedReads.h): the answer then fails with that read.
    bool commit();
    // Drops the temporary file; the old file stays as it was.
    void discard();
    bool isOpen() const { return fd_ >= 0; }

private:
    bool start(const std::string &path, mode_t newMode, bool keepContent);

    int fd_ = -1;
    FileHandle *handle_ = nullptr;
    std::string path_, tmp_;
};

// Opens `name` for appending in place, without following a symbolic link,
// creating it with mode 0600; refuses anything but a regular file with a
// single link. `truncate` empties the file first. Null when refused or on
// failure.
FileHandle *openPrivateAppend(const char *name, bool truncate = false);

// Opens a user-named output file for appending in place: a symbolic link and
// anything but a regular file (a FIFO, a device, a folder) are refused, a
// missing file is created. The open cannot block. Null when refused or on
// failure.
FileHandle *openOutputAppend(const char *name);
// The same, also open for reading ("a+").
FileHandle *openOutputReadAppend(const char *name);
