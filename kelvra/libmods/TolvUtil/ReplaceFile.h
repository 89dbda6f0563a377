#pragma once
// A user-named output file that replaces the old one only when complete:
// written into a new temporary file beside it (never through a link) and
// renamed over it. A symbolic link or anything but a regular file at the
// name is refused.
#include <cstddef>
#include <string>

class ReplaceFile {
public:
    ReplaceFile() : fd_(-1) {}
    ~ReplaceFile() { discard(); }
    ReplaceFile(const ReplaceFile &) = delete;
    ReplaceFile &operator=(const ReplaceFile &) = delete;

    // False when the name is refused or no temporary file can be made.
    bool open(const std::string &path);
    // False when not every byte was stored.
    bool write(const void *data, size_t size);
    // Puts the file in place; false (and nothing replaced) on failure.
    bool commit();
    // Drops the temporary file; the old file stays as it was.
    void discard();

private:
    int fd_;
    std::string path_, tmp_;
};
