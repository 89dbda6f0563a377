#pragma once
// A small JSON reader and writer for the scenario and state files.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace parvelsim {

struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double num = 0;
    std::string str;
    std::vector<Json> arr;
    std::vector<std::pair<std::string, Json>> obj;

    const Json *get(const std::string &key) const;
    bool has(const std::string &key) const { return get(key) != nullptr; }
    uint64_t u(const std::string &key, uint64_t dflt = 0) const;
    std::string s(const std::string &key, const std::string &dflt = "") const;
    bool flag(const std::string &key, bool dflt = false) const;
    const std::vector<Json> &list(const std::string &key) const;
};

// Parses text; on error returns false and describes it in `error`.
bool parseJson(const std::string &text, Json &out, std::string &error);
std::string writeJson(const Json &value);

// Values, and an object's members: the one under `key` (null when missing),
// set (replaced or added), and the array under `key`, made one (empty) where
// it is missing or not an array.
Json jsonNumber(double v);
Json jsonString(const std::string &v);
Json *member(Json &obj, const std::string &key);
void setMember(Json &obj, const std::string &key, const Json &value);
Json *arrayMember(Json &obj, const std::string &key);

// Whole-file read, and a write that replaces the file only once all is written.
bool readFile(const std::string &path, std::string &out);
bool writeFileAtomic(const std::string &path, const std::string &content);

// Bytes as lower-case hex digits, and back (a trailing odd digit is dropped).
std::string hexOf(const uint8_t *p, size_t n);
std::vector<uint8_t> unhex(const std::string &s);

} // namespace parvelsim
