/*
 * Finds the FILE behind each FileHandle and passes the call on to the stdio function of the same
 * name. fopen() allocates the handle and fclose() deletes it, so a handle must not be used after
 * closing. Stream calls given a null handle do no I/O and return 0, or null from fgets().
 */
#include "FileIOLibStdC.h"

namespace {
FILE *streamOf(FileHandle *h) {
    // The cast gives null both for a null handle and for one of another class, so a single test
    // covers both.
    FileHandleLibStdC *f = dynamic_cast<FileHandleLibStdC *>(h);
    return f == nullptr ? nullptr : f->getFp();
}
} // namespace

FileIO *FileIO::getInstance() { return FileIOLibStdC::getInstance(); }

FileIOLibStdC *FileIOLibStdC::getInstance() {
    // Built on the first call; C++11 makes that initialization safe between threads.
    static FileIOLibStdC instance;
    return &instance;
}

FileHandle *FileIOLibStdC::fopen(const char *fName, const char *mode) {
    if (fName == nullptr || mode == nullptr)
        return nullptr;
    FILE *fp = std::fopen(fName, mode);
    if (fp == nullptr)
        return nullptr;
    // Allocated only once the stream is open, so a failed open leaves nothing to free.
    FileHandleLibStdC *h = new FileHandleLibStdC();
    h->setFp(fp);
    return h;
}

unsigned int FileIOLibStdC::fclose(FileHandle *fHandle) {
    FileHandleLibStdC *f = dynamic_cast<FileHandleLibStdC *>(fHandle);
    if (f == nullptr)
        return 0;
    // A handle that has no stream is still deleted and reports 0.
    int rc = f->getFp() != nullptr ? std::fclose(f->getFp()) : 0;
    delete f;
    // EOF (-1) turns into the largest unsigned value, so test for non-zero, not for a negative.
    return static_cast<unsigned int>(rc);
}

size_t FileIOLibStdC::fread(void *ptr, unsigned int size, unsigned int nitems, FileHandle *fHandle) {
    FILE *fp = streamOf(fHandle);
    // Counts whole items, not bytes: with size 4 and 10 bytes left, the result is 2.
    return fp == nullptr ? 0 : std::fread(ptr, size, nitems, fp);
}

size_t FileIOLibStdC::fwrite(const void *ptr, unsigned int size, unsigned int nitems, FileHandle *fHandle) {
    FILE *fp = streamOf(fHandle);
    return fp == nullptr ? 0 : std::fwrite(ptr, size, nitems, fp);
}

size_t FileIOLibStdC::fseek(FileHandle *fHandle, long offset, int whence) {
    FILE *fp = streamOf(fHandle);
    if (fp == nullptr)
        return 0;
    // Other values, such as SEEK_CUR, reach stdio unchanged.
    if (whence == FILE_IO_SEEK_SET)
        whence = SEEK_SET;
    else if (whence == FILE_IO_SEEK_END)
        whence = SEEK_END;
    // A failed seek (-1) comes back as the largest size_t.
    return static_cast<size_t>(static_cast<long>(std::fseek(fp, offset, whence)));
}

long FileIOLibStdC::ftell(FileHandle *fHandle) {
    FILE *fp = streamOf(fHandle);
    return fp == nullptr ? 0 : std::ftell(fp);
}

int FileIOLibStdC::fprintf(FileHandle *fHandle, const char *format, ...) {
    FILE *fp = streamOf(fHandle);
    if (fp == nullptr || format == nullptr)
        return 0;
    va_list ap;
    va_start(ap, format);
    int n = std::vfprintf(fp, format, ap);
    va_end(ap);
    return n;
}

char *FileIOLibStdC::fgets(char *str, int num, FileHandle *fHandle) {
    FILE *fp = streamOf(fHandle);
    return fp == nullptr ? nullptr : std::fgets(str, num, fp);
}

int FileIOLibStdC::ferror(FileHandle *fHandle) {
    FILE *fp = streamOf(fHandle);
    return fp == nullptr ? 0 : std::ferror(fp);
}

// Takes a va_list because a variadic function can't hand its `...` on to another one.
int vfscanf_(FileHandle *fHandle, const char *format, va_list ap) {
    FILE *fp = streamOf(fHandle);
    if (fp == nullptr || format == nullptr)
        return 0;
    return std::vfscanf(fp, format, ap);
}

int FileIOLibStdC::fscanf(FileHandle *fHandle, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    // The null tests happen inside the call, so va_end() runs on every path.
    int n = vfscanf_(fHandle, format, ap);
    va_end(ap);
    return n;
}

int FileIOLibStdC::feof(FileHandle *fHandle) {
    FILE *fp = streamOf(fHandle);
    return fp == nullptr ? 0 : std::feof(fp);
}

int FileIOLibStdC::remove(const char *path) { return std::remove(path); }

int FileIOLibStdC::rename(const char *afilename, const char *newname) { return std::rename(afilename, newname); }

int FileIOLibStdC::fflush(FileHandle *fHandle) {
    FILE *fp = streamOf(fHandle);
    return fp == nullptr ? 0 : std::fflush(fp);
}
