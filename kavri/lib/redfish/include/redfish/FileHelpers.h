#pragma once
// Whole-file readers, file listing, temporary names and path helpers.
#include <string>
#include <vector>

namespace qarnsrv {

// Files above this size are not loaded.
constexpr size_t kMaxLoadSize = 0x8000000;

class TextFileReader {
public:
    TextFileReader() = default;
    ~TextFileReader() { Close(); }
    TextFileReader(const TextFileReader &) = delete;
    TextFileReader &operator=(const TextFileReader &) = delete;
    bool Load(const char *path);
    void Close();
    // Next line (inside the loaded text, line ends removed), or null at the end.
    char *ReadLine();
    static bool Split(char *line, char **name, char **value, char separator);

private:
    char *text_ = nullptr;
    char *end_ = nullptr;
    char *cursor_ = nullptr;
};

class FileData {
public:
    explicit FileData(const char *mode = "rb") : mode_(mode) {}
    bool Load(const char *path);
    bool LoadAndAppend(const char *path);
    const unsigned char *data() const { return bytes_.data(); }
    size_t size() const { return length_; }

private:
    bool read(const char *path, bool append);
    std::vector<unsigned char> bytes_; // data, then two NUL bytes
    size_t length_ = 0;
    std::string mode_;
};

std::vector<std::string> GetFileList(const std::string &pattern);
std::string GetFirstFile(const std::string &pattern);
std::string GenerateTempFileName();
bool FileExists(const std::string &path);
bool IsRegularFile(const std::string &path);
bool IsDirectory(const std::string &path);

namespace Path {
bool IsAbsolute(const std::string &path);
bool HasExtension(const std::string &path);
void SplitPath(const std::string &path, std::string *directory, std::string *fileName);
std::string GetDirectory(const std::string &path);
std::string GetFileName(const std::string &path);
std::string GetFileNameWithoutExtension(const std::string &path);
std::string GetExtension(const std::string &path);
std::string ChangeExtension(const std::string &path, const char *extension);
std::string Combine(size_t count, const char *const *parts);
std::string GetFullPath(const std::string &path);
std::string Normalize(const std::string &path);
std::string GetApplicationFile(const std::string &name);
} // namespace Path

} // namespace qarnsrv
