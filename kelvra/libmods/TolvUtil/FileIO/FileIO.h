/*
 * Callers take the shared object from getInstance(), open a FileHandle through it, and pass that
 * handle to the stream calls until fclose() ends it. The handle shows nothing of the stream behind
 * it.
 */
#pragma once
// Process-wide file access; the one implementation forwards to libc stdio.
#include <cstddef>

class FileHandle {
public:
    // Being virtual, this also makes the type polymorphic, which the implementation's dynamic_cast
    // on handles requires.
    virtual ~FileHandle() {}
};

class FileIO {
public:
    // Negative, so they stay apart from stdio's own whence values, which fseek() also takes.
    enum { FILE_IO_SEEK_SET = -2, FILE_IO_SEEK_END = -1 };

    virtual FileHandle *fopen(const char *fName, const char *mode) = 0;
    virtual unsigned int fclose(FileHandle *fHandle) = 0;
    virtual size_t fread(void *ptr, unsigned int size, unsigned int nitems, FileHandle *fHandle) = 0;
    virtual size_t fwrite(const void *ptr, unsigned int size, unsigned int nitems, FileHandle *fHandle) = 0;
    virtual size_t fseek(FileHandle *fHandle, long offset, int whence) = 0;
    virtual long ftell(FileHandle *fHandle) = 0;
    // The attribute counts the hidden `this` as argument 1, so the format is 3.
    virtual int fprintf(FileHandle *fHandle, const char *format, ...) __attribute__((format(printf, 3, 4))) = 0;
    virtual char *fgets(char *str, int num, FileHandle *fHandle) = 0;
    virtual int ferror(FileHandle *fHandle) = 0;
    virtual int fscanf(FileHandle *fHandle, const char *format, ...) __attribute__((format(scanf, 3, 4))) = 0;
    virtual int feof(FileHandle *fHandle) = 0;
    virtual int remove(const char *path) = 0;
    virtual int rename(const char *afilename, const char *newname) = 0;
    virtual int fflush(FileHandle *fHandle) = 0;
    virtual ~FileIO() {}

    static FileIO *getInstance();
};
