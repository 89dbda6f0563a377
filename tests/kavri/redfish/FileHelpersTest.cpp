#include "TempRoot.h"
#include "redfish/FileHelpers.h"
#include "redfish/TpmLog.h"
#include "redfish/RfBase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace qarnsrv;
using testsupport::TempRoot;

namespace {

TEST(TextFileReaderTest, LinesAndSplit) {
    TempRoot root;
    const std::string f = root.writeFile("/t.txt", "a=1\r\nb = two words \n# c\nx\ry\nlast");
    TextFileReader r;
    ASSERT_TRUE(r.Load(f.c_str()));
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> lines;
    while (char *line = r.ReadLine()) {
        lines.push_back(line);
        char *n, *v;
        if (TextFileReader::Split(line, &n, &v, '='))
            pairs.emplace_back(n, v);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a=1", "b = two words ", "# c", "x", "last"}));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1], std::make_pair(std::string("b"), std::string("two words")));
    EXPECT_FALSE(r.Load(root.at("/missing").c_str()));
    EXPECT_EQ(r.ReadLine(), nullptr);
    // A FIFO or a folder is refused, not waited on.
    ASSERT_EQ(mkfifo(root.at("/fifo").c_str(), 0600), 0);
    EXPECT_FALSE(r.Load(root.at("/fifo").c_str()));
    EXPECT_FALSE(r.Load(root.at("/").c_str()));
    FileData d;
    EXPECT_FALSE(d.Load(root.at("/fifo").c_str()));
    // A link is followed to a regular file, never to a FIFO.
    ASSERT_EQ(symlink(f.c_str(), root.at("/t.link").c_str()), 0);
    EXPECT_TRUE(d.Load(root.at("/t.link").c_str()));
    EXPECT_EQ(d.size(), 32u);
    ASSERT_EQ(symlink(root.at("/fifo").c_str(), root.at("/fifo.link").c_str()), 0);
    EXPECT_FALSE(r.Load(root.at("/fifo.link").c_str()));
}

TEST(FileDataTest, SizeLimit) {
    TempRoot root;
    const std::string f = root.at("/big");
    ASSERT_EQ(truncate(root.writeFile("/big", "").c_str(), (off_t)kMaxLoadSize), 0);
    FileData d;
    EXPECT_TRUE(d.Load(f.c_str()));
    EXPECT_EQ(d.size(), kMaxLoadSize);
    ASSERT_EQ(truncate(f.c_str(), (off_t)kMaxLoadSize + 1), 0);
    EXPECT_FALSE(d.Load(f.c_str()));
    EXPECT_EQ(d.size(), 0u);
    FileData small;
    const std::string s = root.writeFile("/s", "abc");
    ASSERT_TRUE(small.Load(s.c_str()));
    ASSERT_TRUE(small.LoadAndAppend(s.c_str()));
    EXPECT_EQ(std::string((const char *)small.data()), "abcabc");
}

TEST(PathTest, Table) {
    auto combine = [](std::vector<const char *> parts) { return Path::Combine(parts.size(), parts.data()); };
    EXPECT_EQ(combine({"/a", "b", "/c", "d"}), "/c/d");
    EXPECT_EQ(combine({"a:", "b"}), "a:b");
    EXPECT_EQ(combine({"", "x"}), "x");
    EXPECT_EQ(combine({"a/", nullptr, "b"}), "a/b");
    EXPECT_EQ(Path::Normalize("/a//b/./../c/"), "/a/c");
    EXPECT_EQ(Path::Normalize("/.."), "/");
    EXPECT_EQ(Path::Normalize("/a/./../b"), "/b");
    EXPECT_EQ(Path::GetExtension("/x/archive.tar.gz"), "gz");
    EXPECT_EQ(Path::GetFileNameWithoutExtension("/x/archive.tar.gz"), "archive.tar");
    EXPECT_EQ(Path::GetFileNameWithoutExtension("/x/.rc"), "");
    EXPECT_EQ(Path::ChangeExtension("/x.d/file", "txt"), "/x.d/file.txt");
    EXPECT_EQ(Path::ChangeExtension("/x/file.log", ".txt"), "/x/file.txt");
    EXPECT_EQ(Path::ChangeExtension("/x/file.log", nullptr), "/x/file");
    EXPECT_EQ(Path::GetDirectory("/a/b"), "/a/");
    EXPECT_EQ(Path::GetFileName("/a/"), "");
    EXPECT_TRUE(Path::HasExtension("a.b"));
    EXPECT_FALSE(Path::HasExtension("a.b/c"));
    EXPECT_EQ(Path::GetApplicationFile("f"), "./f");
    EXPECT_EQ(Path::GetFullPath("/abs"), "/abs");
}

TEST(FileListTest, PatternsIgnoreCase) {
    TempRoot root;
    root.writeFile("/logs/a.log", "");
    root.writeFile("/logs/B.LOG", "");
    root.writeFile("/logs/c.txt", "");
    auto list = GetFileList(root.at("/logs") + "/*.LOG");
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{root.at("/logs/B.LOG"), root.at("/logs/a.log")}));
    EXPECT_TRUE(GetFileList("*.log").empty());
    EXPECT_EQ(GetFirstFile(root.at("/logs") + "/*.txt"), root.at("/logs/c.txt"));
    EXPECT_TRUE(IsDirectory(root.at("/logs")));
    EXPECT_TRUE(IsRegularFile(root.at("/logs/c.txt")));
    EXPECT_FALSE(FileExists(root.at("/nope")));
    root.mkdirs("/tmp");
    const std::string t = GenerateTempFileName();
    EXPECT_EQ(t.rfind(root.at("/tmp/dunmar"), 0), 0u);
    EXPECT_TRUE(FileExists(t));
}

TEST(TpmLogTest, RecordsAndResponseChecks) {
    TempRoot root;
    kvrf::RfDebugInit(root.at("/debug.log"), 4);
    TPMLogEntry("ab", "VNIC", "Op").Write(2, "bad");
    TPMLogEntry("0123456789", "VNIC", "Op").Write(1, "careful");
    TPMLogEntry("0123456789", "VNIC", "Op").Write(0, "hidden at this level");
    kvrf::RfDebugReset();
    const std::string l = root.readFile("/debug.log");
    EXPECT_NE(l.find("TPMLOG VNIC::Op : hostAppId:\"XXab\", ErrorMessage:\"bad\"\n"), std::string::npos) << l;
    EXPECT_NE(l.find("TPMLOG VNIC::Op : hostAppId:\"XX6789\", WarnMessage:\"careful\"\n"), std::string::npos) << l;
    EXPECT_EQ(l.find("hidden"), std::string::npos);
    EXPECT_EQ(l.find("012345"), std::string::npos);

    struct Case {
        const char *contentType;
        int status;
        bool json;
        int valid;
    } cases[] = {{"APPLICATION/JSON; charset=utf-8", 200, true, 0},
                 {"application/json", 206, true, 0},
                 {"application/json", 207, true, -12},
                 {"application/jsonx", 200, false, -3},
                 {nullptr, 200, false, -3},
                 {"text/html", 500, false, -3}};
    for (const auto &c : cases) {
        HttpResponse r;
        r.statusCode = c.status;
        if (c.contentType)
            r.headers.Add("Content-Type", c.contentType);
        EXPECT_EQ(Zuv::VNIC::IsJsonResponse(r), c.json) << (c.contentType ? c.contentType : "none");
        EXPECT_EQ(Zuv::VNIC::IsValidRedfishResponse("x", r), c.valid) << c.status;
    }
    HttpResponse r;
    r.headers.Add("Content-Type", "application/json ");
    rapidjson::Document d;
    r.body = "null";
    EXPECT_FALSE(Zuv::VNIC::GetJSON(r, d));
    r.body = "";
    EXPECT_FALSE(Zuv::VNIC::GetJSON(r, d));
    r.body = "{\"a\":1} x";
    EXPECT_FALSE(Zuv::VNIC::GetJSON(r, d));
    r.body = " {\"a\":1} ";
    EXPECT_TRUE(Zuv::VNIC::GetJSON(r, d));
}

} // namespace
