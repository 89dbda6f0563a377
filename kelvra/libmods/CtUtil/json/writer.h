#pragma once
// Writer base (shared output cache, paging, XML encoding, output file, JSON
// root wrapper), the JSON writer, the silent writer and the writer factory.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FileIO/FileIO.h"
#include "TolvTypes.h"
#include "json/elements.h"

namespace json {

class Writer {
public:
    virtual ~Writer() {}
    virtual void Write_i(const Object &object) = 0;
    virtual void Write_i(const Array &array) = 0;
    virtual void Write_i(const String &string) = 0;
    virtual void Write_i(const Number &number) = 0;
    virtual void Write_i(const RealNumber &number) = 0;
    virtual void Write_i(const Boolean &boolean) = 0;
    virtual void Write_i(const Null &null) = 0;
    virtual void Write_i(const UnknownElement &unknown) = 0;

    // A "Command Status" that says "Success" while a read of the answer
    // failed unanswered (FailedReads.h) is written as "Failure", with that
    // read's status and name.
    static void Write(const Object &object);
    static void Write(const Array &array);
    static void Write(const String &string);
    static void Write(const Number &number);
    static void Write(const RealNumber &number);
    static void Write(const Boolean &boolean);
    static void Write(const Null &null);
    static void Write(const UnknownElement &unknown);

    // Cached output; the format must be a literal of the caller's.
    static int printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
    static int puts(const char *s);
    static int puts(const std::string &s);
    static void putchar(char c);
    static void putchar(char c, int n);
    static void pageprint();
    // The answer of one command with JSON output: every document goes into
    // one root, opened by the first; the last is held back until the end,
    // so the command's outcome can still be told in it. In plain text the
    // last document with a "Command Status" is held the same way, and the
    // writers' text that follows it on the screen or in the output file
    // waits with it.
    static void beginAnswer();
    // Writes the held document and closes the root; nothing without one.
    static void endAnswer();
    // Makes the held document's "Command Status" say "Failure", with
    // "ErrCd" `errCd` unless it has one, and `description` when one is
    // given; false when none is held or its status is no success.
    static bool failLastAnswer(long errCd, const std::string &description = "");
    // Plain text: while a document is held, `write` (text that comes after
    // it) waits until the document is written; false when it may go now.
    static bool deferWhileHeld(const std::function<void()> &write);
    static void cache_string(const char *str);
    static void flush_string_buff();
    static void xml_encode(const char *in, char *out);

    // Unencoded text of the JSON document being written.
    static std::string outstr;
    static char string_buff[2048];
    static U32 string_buff_len;
    static U32 lines_per_page;
    static U32 lines_done;
    static std::string fileName;
    static bool is_log_file_option_selected;
    static bool rootOpen; // a JSON root was opened and not yet closed
    static FileIO *FileObj;
    static FileHandle *fh;
    // Documents of the command, and those whose "Command Status" says
    // "Status" : "Failure".
    static U32 answers;
    static U32 failureAnswers;

private:
    static void writeDocument(const UnknownElement &document);
    static void writeAtOnce(const UnknownElement &document);
    static void releaseHeldAnswer();
    static bool inDocument;              // a writer is rendering a document
    static std::unique_ptr<Object> held; // the last document, not yet written
    static bool heldPlain;               // held in plain text
    static std::vector<std::function<void()>> deferred;
    static bool writeToFile(const std::string &text);
    static void emitScreen(const std::string &encoded);
};

typedef enum { UnKnownWriter = 0, JSONWriter = 1, LegacyWriter = 2 } WriterType;

class WriterFactory {
public:
    WriterFactory(Writer *jsonWriter, Writer *legacyWriter, Writer *silentWriter);
    static void setWriterType(WriterType t) { type = t; }
    static WriterType getWriterType() { return type; }
    static Writer *getWriter();

    static WriterType type;
    static Writer *jwriter;
    static Writer *lwriter;
    static Writer *uwriter;
};

// A writer that visits a document: each element kind goes to its Write_i.
class VisitingWriter : public ConstVisitor, public Writer {
public:
    void Visit(const Array &array) override { Write_i(array); }
    void Visit(const Object &object) override { Write_i(object); }
    void Visit(const Number &number) override { Write_i(number); }
    void Visit(const RealNumber &number) override { Write_i(number); }
    void Visit(const String &string) override { Write_i(string); }
    void Visit(const Boolean &boolean) override { Write_i(boolean); }
    void Visit(const Null &null) override { Write_i(null); }
};

class JWriter : public VisitingWriter {
public:
    JWriter() : m_nTabDepth(0) {}
    ~JWriter() override {}

    void Write_i(const Object &object) override;
    void Write_i(const Array &array) override;
    void Write_i(const String &string) override;
    void Write_i(const Number &number) override;
    void Write_i(const RealNumber &number) override;
    void Write_i(const Boolean &boolean) override;
    void Write_i(const Null &null) override;
    void Write_i(const UnknownElement &unknown) override;

private:
    void tabs();
    int m_nTabDepth;
};

class UnknowWriter : public VisitingWriter {
public:
    ~UnknowWriter() override {}
    void Write_i(const Object &) override {}
    void Write_i(const Array &) override {}
    void Write_i(const String &) override {}
    void Write_i(const Number &) override {}
    void Write_i(const RealNumber &) override {}
    void Write_i(const Boolean &) override {}
    void Write_i(const Null &) override {}
    void Write_i(const UnknownElement &) override {}
};

} // namespace json
