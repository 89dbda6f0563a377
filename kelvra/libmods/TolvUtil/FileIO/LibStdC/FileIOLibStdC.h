/*
 * Declares the stdio-backed handle and the FileIO that works on it. A handle is created empty,
 * receives its stream through setFp(), and is read back through getFp() for each operation.
 */
#pragma once
// libc stdio implementation of FileIO.
#include <cstdarg>
#include <cstdio>

#include "../FileIO.h"

// Doesn't own the stream in the C++ sense: deleting the handle leaves the FILE open, so
// FileIOLibStdC::fclose() closes it first.
class FileHandleLibStdC : public FileHandle {
public:
    FileHandleLibStdC() : _fp(nullptr) {}
    FILE *getFp() const { return _fp; }
    // Replaces the pointer without closing a stream set earlier.
    void setFp(FILE *fp) { _fp = fp; }

private:
    FILE *_fp;
};

class FileIOLibStdC : public FileIO {
public:
    FileHandle *fopen(const char *fName, const char *mode) override;
    unsigned int fclose(FileHandle *fHandle) override;
    size_t fread(void *ptr, unsigned int size, unsigned int nitems, FileHandle *fHandle) override;
    size_t fwrite(const void *ptr, unsigned int size, unsigned int nitems, FileHandle *fHandle) override;
    size_t fseek(FileHandle *fHandle, long offset, int whence) override;
    long ftell(FileHandle *fHandle) override;
    int fprintf(FileHandle *fHandle, const char *format, ...) override __attribute__((format(printf, 3, 4)));
    char *fgets(char *str, int num, FileHandle *fHandle) override;
    int ferror(FileHandle *fHandle) override;
    int fscanf(FileHandle *fHandle, const char *format, ...) override __attribute__((format(scanf, 3, 4)));
    int feof(FileHandle *fHandle) override;
    int remove(const char *path) override;
    int rename(const char *afilename, const char *newname) override;
    int fflush(FileHandle *fHandle) override;

    // Hides the base's static function of the same name, which forwards here; both give the same
    // object.
    static FileIOLibStdC *getInstance();
};

// Formatted input on a handle's stream.
int vfscanf_(FileHandle *fHandle, const char *format, va_list ap);
