// The openers every command uses for the files a user names: what each takes
// and refuses, and what reaches the name on commit, on discard and when the
// name changes in between.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FailedReads.h"
#include "FileIO/FileIO.h"
#include "UserFile.h"
#include "UserFileRig.h"

namespace userfiles {
namespace {

using testsupport::TempRoot;

struct InputCase {
    Kind kind;
    FileRefusal why;
};

// Only a regular file is read, through a link too; nothing blocks.
TEST(UserFileInput, TakesARegularFileOnly) {
    const InputCase cases[] = {
        {Kind::Fifo, FileRefusal::NotRegular},       {Kind::LinkToFile, FileRefusal::None},
        {Kind::DanglingLink, FileRefusal::Missing},  {Kind::Directory, FileRefusal::NotRegular},
        {Kind::CharDevice, FileRefusal::NotRegular}, {Kind::Missing, FileRefusal::Missing},
        {Kind::Empty, FileRefusal::Empty},           {Kind::OverBound, FileRefusal::TooLarge},
        {Kind::Regular, FileRefusal::None},
    };
    for (const InputCase &c : cases) {
        SCOPED_TRACE(kindName(c.kind));
        TempRoot root;
        const std::string path = root.at("/in");
        make(root, path, c.kind, "content", 9);
        InputFile in;
        EXPECT_EQ(in.open(path, 8), c.why == FileRefusal::None);
        EXPECT_EQ(in.refusal(), c.why);
        std::string text;
        FileRefusal why = FileRefusal::None;
        EXPECT_EQ(readInputFile(path, 8, text, &why), c.why == FileRefusal::None);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(text, c.why == FileRefusal::None ? "content" : "");
    }
}

// A link is resolved before the kind is judged: one to a FIFO or a folder is
// refused without blocking.
TEST(UserFileInput, LinkToOtherThanAFileIsRefused) {
    TempRoot root;
    ASSERT_EQ(::mkfifo(root.at("/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(root.at("/dir").c_str(), 0700), 0);
    for (const char *target : {"/fifo", "/dir"}) {
        SCOPED_TRACE(target);
        const std::string link = root.at("/link");
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(root.at(target).c_str(), link.c_str()), 0);
        InputFile in;
        EXPECT_FALSE(in.open(link));
        EXPECT_EQ(in.refusal(), FileRefusal::NotRegular);
    }
}

TEST(UserFileInput, SizeAndStream) {
    TempRoot root;
    root.writeFile("/in", "abcdef");
    InputFile in;
    EXPECT_FALSE(in.open(root.at("/in"), 5));
    EXPECT_EQ(in.refusal(), FileRefusal::TooLarge);
    ASSERT_TRUE(in.open(root.at("/in"), 6));
    EXPECT_EQ(in.size(), 6u);
    // The descriptor is blocking again.
    EXPECT_EQ(::fcntl(in.fd(), F_GETFL) & O_NONBLOCK, 0);
    char buf[4] = {};
    ASSERT_NE(in.stream(), nullptr);
    EXPECT_EQ(std::fread(buf, 1, 3, in.stream()), 3u);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // The whole file, wherever the stream stands.
    std::vector<uint8_t> all;
    EXPECT_TRUE(in.readAll(all));
    EXPECT_EQ(std::string(all.begin(), all.end()), "abcdef");
    char exact[6];
    EXPECT_FALSE(in.readAll(exact, 5));
    EXPECT_TRUE(in.readAll(exact, 6));
    // A file that grew since it was opened is not taken whole.
    root.writeFile("/in", "abcdefg");
    EXPECT_FALSE(in.readAll(all));
    EXPECT_TRUE(all.empty());
    // Empty only where asked.
    root.writeFile("/empty", "");
    EXPECT_FALSE(in.open(root.at("/empty")));
    EXPECT_EQ(in.refusal(), FileRefusal::Empty);
    EXPECT_TRUE(in.open(root.at("/empty"), InputFile::kNoLimit, true));
    EXPECT_TRUE(in.readAll(all));
}

// The outputs take a regular file or nothing at the name; every other kind is
// refused and left as it was, and so is a link's target.
TEST(UserFileOutput, TakesARegularOrANewFile) {
    const Kind kinds[] = {Kind::Fifo,       Kind::LinkToFile, Kind::DanglingLink, Kind::Directory,
                          Kind::CharDevice, Kind::Missing,    Kind::Empty,        Kind::Regular};
    struct Opener {
        const char *name;
        bool (*open)(const std::string &path);
    };
    const Opener openers[] = {
        {"replace",
         [](const std::string &p) {
             ReplaceFile f;
             return f.open(p) && f.write("new", 3) && f.commit();
         }},
        {"replace appending",
         [](const std::string &p) {
             ReplaceFile f;
             return f.openAppend(p) && f.write("new", 3) && f.commit();
         }},
        {"append",
         [](const std::string &p) {
             FileHandle *h = openOutputAppend(p.c_str());
             bool ok = h != nullptr && FileIO::getInstance()->fwrite("new", 1, 3, h) == 3;
             return h != nullptr && FileIO::getInstance()->fclose(h) == 0 && ok;
         }},
        {"read and append",
         [](const std::string &p) {
             FileHandle *h = openOutputReadAppend(p.c_str());
             bool ok = h != nullptr && FileIO::getInstance()->fwrite("new", 1, 3, h) == 3;
             return h != nullptr && FileIO::getInstance()->fclose(h) == 0 && ok;
         }},
        {"private append",
         [](const std::string &p) {
             FileHandle *h = openPrivateAppend(p.c_str());
             bool ok = h != nullptr && FileIO::getInstance()->fwrite("new", 1, 3, h) == 3;
             return h != nullptr && FileIO::getInstance()->fclose(h) == 0 && ok;
         }},
    };
    for (const Opener &o : openers)
        for (Kind kind : kinds) {
            SCOPED_TRACE(std::string(o.name) + ", " + kindName(kind));
            TempRoot root;
            const std::string path = root.at("/out");
            make(root, path, kind, "old", 0);
            const PathState before = stateOf(path);
            const PathState target = stateOf(root.at("/elsewhere/target"));
            const bool takes = kind == Kind::Missing || kind == Kind::Empty || kind == Kind::Regular;
            EXPECT_EQ(o.open(path), takes);
            EXPECT_EQ(stateOf(root.at("/elsewhere/target")), target);
            EXPECT_EQ(listing(root.at("/elsewhere")), std::vector<std::string>{"target"});
            for (const std::string &name : listing(root.path()))
                EXPECT_EQ(name.rfind("out.", 0), std::string::npos) << "left behind: " << name;
            if (!takes) {
                EXPECT_EQ(stateOf(path), before);
                continue;
            }
            const bool appends = std::string(o.name) != "replace";
            const std::string old = kind == Kind::Regular ? "old" : "";
            EXPECT_EQ(root.readFile("/out"), (appends ? old : std::string()) + "new");
        }
}

TEST(UserFileOutput, ReplacedOnCommitOnly) {
    TempRoot root;
    root.writeFile("/out", "old", 0600);
    {
        ReplaceFile f;
        ASSERT_TRUE(f.open(root.at("/out")));
        ASSERT_TRUE(f.write("new", 3));
        EXPECT_EQ(root.readFile("/out"), "old");
        EXPECT_EQ(listing(root.path()).size(), 3u); // the temporary file beside it
        // Dropped without a commit: the old file stays, nothing is left.
    }
    EXPECT_EQ(root.readFile("/out"), "old");
    EXPECT_EQ(listing(root.path()).size(), 2u);
    ReplaceFile f;
    ASSERT_TRUE(f.open(root.at("/out")));
    ASSERT_TRUE(f.write("new", 3));
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(root.readFile("/out"), "new");
    struct stat st;
    ASSERT_EQ(::stat(root.at("/out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replaced file keeps its permissions";
    ASSERT_TRUE(f.open(root.at("/new"), 0600));
    ASSERT_TRUE(f.commit());
    ASSERT_EQ(::stat(root.at("/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A name that became a link before the commit is not replaced.
    ASSERT_TRUE(f.open(root.at("/out")));
    ASSERT_TRUE(f.write("third", 5));
    root.writeFile("/elsewhere/target", "theirs");
    ASSERT_EQ(::unlink(root.at("/out").c_str()), 0);
    ASSERT_EQ(::symlink(root.at("/elsewhere/target").c_str(), root.at("/out").c_str()), 0);
    EXPECT_FALSE(f.commit());
    EXPECT_EQ(root.readFile("/elsewhere/target"), "theirs");
    EXPECT_EQ(stateOf(root.at("/out")).linkTarget, root.at("/elsewhere/target"));
}

// What an answer writes rests on its reads: while one of them failed and
// nothing answered for it, the file is not put in place and the answer fails
// with that read; a read the answer does not rest on, one answered for
// (handled), or none at all, leaves the commit free.
TEST(UserFileOutput, NotCommittedOverAFailedReadTheAnswerRestsOn) {
    const struct {
        const char *what;
        bool fails;
        bool named;   // the answer names the objects it rests on (not the failed one)
        bool handled; // the caller gives a value of its own for the failure
        bool committed;
    } cases[] = {
        {"no failed read", false, false, false, true},
        {"a failed read of an answer resting on every read", true, false, false, false},
        {"a failed read the answer does not rest on", true, true, false, true},
        {"a failed read its caller answers itself", true, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot root;
        root.writeFile("/out", "old", 0600);
        failedReads().clear();
        FailedReads::Open open;
        if (c.named)
            failedReads().restsOn({ReadObject::record(ReadObject::kFlash)});
        const auto read = [&c] {
            if (c.fails)
                failedReads().note(1, 45, "drive information", ReadObject::device(10));
            return c.fails ? 45 : 0;
        };
        if (c.handled)
            handledRead(read);
        else
            read();
        ReplaceFile f;
        ASSERT_TRUE(f.open(root.at("/out")));
        ASSERT_TRUE(f.write("new", 3));
        EXPECT_EQ(f.commit(), c.committed);
        EXPECT_EQ(root.readFile("/out"), c.committed ? "new" : "old");
        EXPECT_EQ(listing(root.path()).size(), 2u) << "no temporary file is left";
        const FailedRead *pending = failedReads().pending();
        EXPECT_EQ(pending != nullptr && pending->stoppedWrite, !c.committed);
        failedReads().clear();
    }
}

// An appending writer reads back what the old file held and adds to its end.
TEST(UserFileOutput, AppendingHandleReadsTheOldContent) {
    TempRoot root;
    root.writeFile("/out", "line one\n");
    ReplaceFile f;
    ASSERT_TRUE(f.openAppend(root.at("/out")));
    FileHandle *h = f.handle();
    ASSERT_NE(h, nullptr);
    FileIO *io = FileIO::getInstance();
    ASSERT_EQ(io->fseek(h, 0, FileIO::FILE_IO_SEEK_SET), 0u);
    char line[32];
    ASSERT_NE(io->fgets(line, sizeof line, h), nullptr);
    EXPECT_EQ(std::string(line), "line one\n");
    ASSERT_EQ(io->fseek(h, 0, FileIO::FILE_IO_SEEK_SET), 0u);
    EXPECT_EQ(io->fprintf(h, "line %s\n", "two"), 9);
    EXPECT_TRUE(f.write("line three\n", 11));
    EXPECT_EQ(root.readFile("/out"), "line one\n");
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(root.readFile("/out"), "line one\nline two\nline three\n");
}

} // namespace
} // namespace userfiles
