#include "json/writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CtPrint.h"
#include "FailedReads.h"
#include "FileIO/FileIO.h"
#include "UserFile.h"
#include "XmlEncode.h"

namespace json {

std::string Writer::outstr;
char Writer::string_buff[2048];
U32 Writer::string_buff_len = 0;
U32 Writer::lines_per_page = 0;
U32 Writer::lines_done = 0;
std::string Writer::fileName;
bool Writer::is_log_file_option_selected = false;
bool Writer::rootOpen = false;
FileIO *Writer::FileObj = FileIO::getInstance();
FileHandle *Writer::fh = nullptr;
U32 Writer::answers = 0;
U32 Writer::failureAnswers = 0;
bool Writer::inDocument = false;
std::unique_ptr<Object> Writer::held;
bool Writer::heldPlain = false;
std::vector<std::function<void()>> Writer::deferred;

WriterType WriterFactory::type = LegacyWriter;
Writer *WriterFactory::jwriter = nullptr;
Writer *WriterFactory::lwriter = nullptr;
Writer *WriterFactory::uwriter = nullptr;

namespace {
const U32 kCacheMax = 2047;

// Picks the element of one kind out of a holder, without a cast failure.
template <typename T>
class KindOf : public ConstVisitor {
public:
    void Visit(const Array &v) override { take(v); }
    void Visit(const Object &v) override { take(v); }
    void Visit(const Number &v) override { take(v); }
    void Visit(const RealNumber &v) override { take(v); }
    void Visit(const String &v) override { take(v); }
    void Visit(const Boolean &v) override { take(v); }
    void Visit(const Null &v) override { take(v); }
    const T *found = nullptr;

private:
    void take(const T &v) { found = &v; }
    template <typename U>
    void take(const U &) {}
};

template <typename T>
const T *memberOf(const Object &object, const char *name) {
    Object::const_iterator it = object.Find(name);
    if (it == object.End())
        return nullptr;
    KindOf<T> kind;
    it->element.Accept(kind);
    return kind.found;
}

bool saysFailure(const Object &document) {
    const Object *status = memberOf<Object>(document, "Command Status");
    const String *text = status != nullptr ? memberOf<String>(*status, "Status") : nullptr;
    return text != nullptr && text->Value() == "Failure";
}

// A "Command Status" made to say "Failure": its "Status Code", where it has
// one, or else "ErrCd" `errCd` unless it has one; `description` when given.
void failStatus(Object &status, long errCd, const std::string &description) {
    status["Status"] = String("Failure");
    if (status.Find("Status Code") != status.End()) {
        status["Status Code"] = Number(errCd);
    } else if (status.Find("ErrCd") == status.End()) {
        Object::Member code;
        code.name = "ErrCd";
        code.element = Number(errCd);
        status.Insert(code, status.Find("Status")); // after it
    }
    if (!description.empty())
        status["Description"] = String(description);
}

// An answer that says Success while a read it rests on failed, and nothing
// answered for that failure, says Failure: the copy to write instead, or null.
// One that rests on an answer that cannot be so fails with what that answer
// contradicts, whatever it says, and one whose write or refusal a failed
// read stopped with that read. Whatever it says, the failures pending before
// it are its own.
std::unique_ptr<Object> failedByRead(const Object &document) {
    const Object *status = memberOf<Object>(document, "Command Status");
    if (status == nullptr)
        return nullptr;
    std::unique_ptr<Object> failed;
    const FailedRead *f = failedReads().pending();
    const String *text = memberOf<String>(*status, "Status");
    if (f != nullptr && text != nullptr && (text->Value() == "Success" || f->inconsistent || f->stoppedWrite)) {
        failed.reset(new Object(document));
        failStatus((*failed)["Command Status"], static_cast<long>(f->status), FailedReads::describe(*f));
    }
    failedReads().clear();
    return failed;
}

// Text accepted for the output file but not yet written (a failed write).
std::string pendingFile;
} // namespace

WriterFactory::WriterFactory(Writer *jsonWriter, Writer *legacyWriter, Writer *silentWriter) {
    jwriter = jsonWriter;
    lwriter = legacyWriter;
    uwriter = silentWriter;
}

Writer *WriterFactory::getWriter() {
    switch (type) {
    case JSONWriter:
        return jwriter;
    case LegacyWriter:
        return lwriter;
    default:
        return uwriter;
    }
}

// ---- entry points ---------------------------------------------------------

void Writer::writeDocument(const UnknownElement &document) {
    Writer *w = WriterFactory::getWriter();
    inDocument = true;
    if (w != nullptr)
        w->Write_i(document);
    inDocument = false;
    pageprint();
    outstr.clear();
}

void Writer::releaseHeldAnswer() {
    if (held == nullptr)
        return;
    // Text cached after a plain-text document follows it.
    if (heldPlain)
        flush_string_buff();
    std::unique_ptr<Object> doc = std::move(held);
    std::vector<std::function<void()>> after;
    after.swap(deferred);
    writeDocument(*doc);
    for (const std::function<void()> &write : after)
        write();
}

bool Writer::deferWhileHeld(const std::function<void()> &write) {
    if (held == nullptr || !heldPlain)
        return false;
    deferred.push_back(write);
    return true;
}

void Writer::Write(const Object &given) {
    const std::unique_ptr<Object> failed = failedByRead(given);
    const Object &object = failed != nullptr ? *failed : given;
    ++answers;
    if (saysFailure(object))
        ++failureAnswers;
    releaseHeldAnswer();
    const bool plain = WriterFactory::getWriterType() != JSONWriter;
    if (!plain || memberOf<Object>(object, "Command Status") != nullptr) {
        if (plain)
            flush_string_buff(); // the text before it goes first
        held.reset(new Object(object));
        heldPlain = plain;
        return;
    }
    writeDocument(object);
}

// Every other kind of document is written at once, after a held one.
void Writer::Write(const Array &array) { writeAtOnce(array); }
void Writer::Write(const String &string) { writeAtOnce(string); }
void Writer::Write(const Number &number) { writeAtOnce(number); }
void Writer::Write(const RealNumber &number) { writeAtOnce(number); }
void Writer::Write(const Boolean &boolean) { writeAtOnce(boolean); }
void Writer::Write(const Null &null) { writeAtOnce(null); }
void Writer::Write(const UnknownElement &unknown) { writeAtOnce(unknown); }

void Writer::writeAtOnce(const UnknownElement &document) {
    ++answers;
    releaseHeldAnswer();
    outstr.clear();
    writeDocument(document);
}

void Writer::beginAnswer() {
    held.reset();
    deferred.clear();
    outstr.clear();
    rootOpen = false;
    answers = 0;
    failureAnswers = 0;
}

void Writer::endAnswer() {
    releaseHeldAnswer();
    if (!rootOpen)
        return;
    rootOpen = false;
    const std::string tail = "\n]\n}\n";
    if (is_log_file_option_selected)
        writeToFile(tail);
    else
        emitScreen(tail);
}

bool Writer::failLastAnswer(long errCd, const std::string &description) {
    if (held == nullptr || memberOf<Object>(*held, "Command Status") == nullptr)
        return false;
    Object &status = (*held)["Command Status"];
    const String *text = memberOf<String>(status, "Status");
    if (text == nullptr || text->Value() != "Success")
        return false;
    failStatus(status, errCd, description);
    ++failureAnswers;
    return true;
}

int Writer::printf(const char *fmt, ...) {
    if (fmt == nullptr)
        return 0;
    // Most texts fit the stack buffer; longer ones are formatted again.
    char small[4096];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0)
        return 0;
    if (static_cast<size_t>(n) < sizeof small) {
        cache_string(small);
        return n;
    }
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    va_start(ap, fmt);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap);
    va_end(ap);
    cache_string(buf.data());
    return n;
}

int Writer::puts(const char *s) {
    if (s == nullptr)
        return 0;
    cache_string(s);
    return static_cast<int>(std::strlen(s));
}

int Writer::puts(const std::string &s) { return puts(s.c_str()); }

void Writer::putchar(char c) {
    char s[2] = {c, '\0'};
    cache_string(s);
}

void Writer::putchar(char c, int n) {
    if (n <= 0)
        return;
    std::string s(static_cast<size_t>(n), c);
    cache_string(s.c_str());
}

void Writer::xml_encode(const char *in, char *out) { ::xml_encode(in, out); }

// ---- cache ----------------------------------------------------------------

void Writer::cache_string(const char *str) {
    if (str == nullptr)
        return;
    if (WriterFactory::getWriterType() == JSONWriter) {
        // The JSON document is kept whole and printed by pageprint; text
        // outside a document is no part of the answer.
        if (inDocument)
            outstr += str;
        else
            printOutsideAnswer(str);
        return;
    }
    if (lines_per_page != 0) {
        for (const char *p = str; *p != '\0'; ++p) {
            string_buff[string_buff_len++] = *p;
            string_buff[string_buff_len] = '\0';
            if (*p == '\n')
                ++lines_done;
            bool pageFull = lines_done >= lines_per_page;
            if (string_buff_len >= kCacheMax || pageFull)
                flush_string_buff();
            if (pageFull) {
                std::fflush(stdout);
                Keyboard::getInstance()->getch();
                lines_done = 0;
            }
        }
        return;
    }
    size_t len = std::strlen(str);
    const char *p = str;
    while (len > 0) {
        size_t room = kCacheMax - string_buff_len;
        size_t n = len < room ? len : room;
        std::memcpy(string_buff + string_buff_len, p, n);
        string_buff_len += static_cast<U32>(n);
        string_buff[string_buff_len] = '\0';
        p += n;
        len -= n;
        if (string_buff_len >= kCacheMax)
            flush_string_buff();
    }
}

bool Writer::writeToFile(const std::string &text) {
    if (deferWhileHeld([text] { writeToFile(text); }))
        return true;
    if (FileObj == nullptr)
        FileObj = FileIO::getInstance();
    pendingFile += text;
    if (fh == nullptr)
        fh = openOutputAppend(fileName.c_str());
    if (fh == nullptr) {
        // Retried at the next flush; what could not be written is dropped.
        pendingFile.clear();
        return true;
    }
    if (pendingFile.empty())
        return true;
    size_t n = FileObj->fwrite(pendingFile.data(), 1, static_cast<unsigned int>(pendingFile.size()), fh);
    int f = FileObj->fflush(fh);
    if (n == pendingFile.size() && f == 0) {
        pendingFile.clear();
        return true;
    }
    // Keep the text for the next attempt; reopening drops stdio's copy.
    FileObj->fclose(fh);
    fh = nullptr;
    DriveFull = true;
    return false;
}

void Writer::emitScreen(const std::string &encoded) {
    if (encoded.empty() || deferWhileHeld([encoded] { emitScreen(encoded); }))
        return;
    std::fwrite(encoded.data(), 1, encoded.size(), stdout);
}

void Writer::flush_string_buff() {
    if (string_buff_len == 0)
        return;
    std::string text(string_buff, string_buff_len);
    if (!is_log_file_option_selected)
        emitScreen(::xml_encode(text));
    else
        writeToFile(text);
    std::memset(string_buff, 0, sizeof string_buff);
    string_buff_len = 0;
}

void Writer::pageprint() {
    if (WriterFactory::getWriterType() != JSONWriter) {
        flush_string_buff();
        return;
    }
    flush_string_buff();
    if (outstr.empty())
        return;
    // One root for the whole answer: the first document opens it, each
    // further one follows a separator, endAnswer closes it.
    std::string head = rootOpen ? ",\n" : "{\n\"Controllers\":[\n";
    rootOpen = true;

    if (is_log_file_option_selected) {
        writeToFile(head + outstr);
        return;
    }
    std::string screen = head + ::xml_encode(outstr);
    if (lines_per_page == 0) {
        emitScreen(screen);
        return;
    }
    // Paged: the same page rule as the cache, on the finished text.
    size_t start = 0;
    for (size_t i = 0; i < screen.size(); ++i) {
        if (screen[i] != '\n')
            continue;
        if (++lines_done >= lines_per_page) {
            emitScreen(screen.substr(start, i + 1 - start));
            start = i + 1;
            std::fflush(stdout);
            Keyboard::getInstance()->getch();
            lines_done = 0;
        }
    }
    emitScreen(screen.substr(start));
}

// ---- JSON writer ----------------------------------------------------------

namespace {
const std::string kSkipLegacy = "Legacy Message";
const std::string kBeginTable = "Begin Table";
const std::string kEndTable = "End Table";
} // namespace

void JWriter::tabs() { putchar('\t', m_nTabDepth); }

void JWriter::Write_i(const Object &object) {
    if (object.Empty()) {
        puts("{}");
        return;
    }
    puts("{\n");
    ++m_nTabDepth;
    bool first = true;
    for (Object::const_iterator it = object.Begin(); it != object.End(); ++it) {
        const Object::Member &m = *it;
        if (m.name == kSkipLegacy || m.name == kBeginTable || m.name == kEndTable)
            continue;
        if (!first)
            puts(",\n");
        first = false;
        tabs();
        std::string name = m.name;
        if (!name.empty() && name[name.size() - 1] == '&')
            name.erase(name.size() - 1);
        puts("\"");
        puts(name);
        puts("\" : ");
        Write_i(m.element);
    }
    if (!first)
        puts("\n");
    --m_nTabDepth;
    tabs();
    puts("}");
}

void JWriter::Write_i(const Array &array) {
    if (array.Empty()) {
        puts("[]");
        return;
    }
    puts("[\n");
    ++m_nTabDepth;
    Array::const_iterator it = array.Begin();
    while (it != array.End()) {
        tabs();
        Write_i(*it);
        ++it;
        if (it != array.End())
            puts(",");
        puts("\n");
    }
    --m_nTabDepth;
    tabs();
    puts("]");
}

void JWriter::Write_i(const String &string) {
    std::string out = "\"";
    for (char c : string.Value()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
            break;
        }
    }
    out += "\"";
    puts(out);
}

void JWriter::Write_i(const Number &number) {
    long v = number.Value();
    printf("%ld", v < 0 ? 255L : v);
}

void JWriter::Write_i(const RealNumber &number) { printf("%lld", static_cast<long long>(number.Value())); }

void JWriter::Write_i(const Boolean &boolean) { puts(boolean.Value() ? "true" : "false"); }

void JWriter::Write_i(const Null &) { puts("null"); }

void JWriter::Write_i(const UnknownElement &unknown) { unknown.Accept(*this); }

} // namespace json
