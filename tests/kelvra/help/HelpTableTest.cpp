// The help table as built into the program: layout, tags, editions,
// processors and the fixed texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "CpFactory.h"
#include "HelpTestSupport.h"
#include "KlvTokens.h"
#include "RunProgram.h"
#include "TempRoot.h"

namespace {

using helptest::Entry;
using helptest::hasTag;
using helptest::table;

TEST(HelpTable, UsageDetailedAndClosingKinds) {
    ASSERT_EQ(table().size(), 963u);
    for (const Entry &e : table()) {
        bool usage = hasTag(e, TOKEN_TAG_CMDSYTX), detailed = hasTag(e, TOKEN_TAG_DETAILED);
        if (e.number <= 480)
            EXPECT_TRUE(usage && !detailed) << "entry " << e.number;
        else if (e.number <= 962)
            EXPECT_TRUE(detailed && !usage) << "entry " << e.number;
        else
            EXPECT_TRUE(usage && detailed) << "entry " << e.number;
    }
}

TEST(HelpTable, EditionCodes) {
    std::map<unsigned int, int> counts;
    for (const Entry &e : table()) {
        ++counts[e.oem];
        if (e.oem != 0) {
            EXPECT_NE(e.proc, 0u) << "entry " << e.number << " has an edition code but no processor";
        }
    }
    EXPECT_EQ(counts, (std::map<unsigned int, int>{{0, 819}, {2, 32}, {3, 59}, {255, 53}}));
}

TEST(HelpTable, ProcessorIds) {
    const std::map<unsigned int, int> expected = {
        {2, 17},  {3, 8},    {4, 4},   {5, 2},   {11, 25}, {14, 3},  {17, 3},   {18, 4},  {21, 2},  {26, 36},
        {29, 1},  {31, 6},   {34, 9},  {40, 4},  {42, 16}, {43, 2},  {45, 1},   {53, 2},  {54, 2},  {55, 2},
        {57, 4},  {58, 4},   {59, 2},  {60, 4},  {61, 2},  {62, 2},  {63, 4},   {64, 4},  {65, 2},  {67, 2},
        {68, 4},  {69, 2},   {70, 4},  {71, 4},  {78, 4},  {81, 2},  {82, 2},   {83, 2},  {86, 2},  {87, 2},
        {91, 2},  {93, 4},   {94, 4},  {95, 2},  {96, 4},  {97, 2},  {98, 4},   {99, 4},  {100, 2}, {101, 8},
        {102, 8}, {104, 12}, {105, 2}, {106, 2}, {108, 2}, {110, 8}, {111, 22}, {112, 6}, {113, 10}};
    std::map<unsigned int, int> counts;
    int named = 0;
    for (const Entry &e : table())
        if (e.proc != 0) {
            ++counts[e.proc];
            ++named;
        }
    EXPECT_EQ(named, 315);
    EXPECT_EQ(counts, expected);
}

TEST(HelpTable, TagListsOfTellingEntries) {
    const struct {
        int number;
        std::vector<unsigned int> tags;
    } cases[] = {
        {1, {TOKEN_TAG_CMDSYTX, TOKEN_TAG_IT, TOKEN_TAG_IR3}},
        {6, {TOKEN_TAG_GET, TOKEN_RTTDUMP, TOKEN_TAG_CMDSYTX}},
        {8, {TOKEN_ADD, TOKEN_VD, TOKEN_TAG_CTRL, TOKEN_TAG_CMDSYTX}},
        {155, {TOKEN_TAG_CTRL, TOKEN_TAG_IT, TOKEN_TAG_IR3, TOKEN_TAG_SHOW, TOKEN_TAG_CMDSYTX}},
        {288, {TOKEN_TAG_CTRL, TOKEN_TAG_FLUSH, TOKEN_TAG_CMDSYTX}},
        {317, {TOKEN_TAG_BBU, TOKEN_SET, TOKEN_MFG, TOKEN_TAG_CMDSYTX}},
        {481, {TOKEN_TAG_CTRL, TOKEN_MAINTENANCE, TOKEN_TAG_SHOW, TOKEN_TAG_DETAILED}},
        {963, {TOKEN_HELP, TOKEN_Q_MARK, TOKEN_HELP_SHT, TOKEN_TAG_CMDSYTX, TOKEN_TAG_DETAILED}},
    };
    ASSERT_EQ(table().size(), 963u);
    for (const auto &c : cases) {
        std::vector<unsigned int> got = table()[c.number - 1].tags, want = c.tags;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "entry " << c.number;
    }
    EXPECT_EQ(table()[5].proc, 94u);
    EXPECT_EQ(table()[6].proc, 94u);
}

TEST(HelpTable, FixedTexts) {
    const struct {
        int number;
        const char *text;
    } cases[] = {
        {1, "%s -v \n%s [verbose] -h| -help| ? \n"},
        {8, "%s /cx add vd r[0|1|5|6|00|10|50|60]\n"
            "\t[Size=<VD1_Sz>,<VD2_Sz>,..|remaining] [name=<VDNAME1>,..] \n"
            "\tdrives=[e:]s|[e:]s-x|[e:]s-x,y [PDperArray=x][SED]\n"
            "\t[pdcache=on|off|default][pi][WT|WB|AWB][nora|ra]\n"
            "\t[direct|cached] [cachevd] [unmap][Strip=<8|16|32|64|128|256|512|1024>]\n"
            "\t [AfterVd=X] [EmulationType=0|1|2] [Spares = [e:]s|[e:]s-x|[e:]s-x,y]\n"
            "\t[force][ExclusiveAccess] [Cbsize=0|1|2 Cbmode=0|1|2|3|4|7] \n"},
        {24, "%s /cx show events [ [type= <sincereboot| sinceshutdown| includedeleted|\n"
             "\t\tlatest=x| ccincon vd=<0,1,...>] [filter=<[info],[warning],[critical],[fatal]>]\n"
             "\t\t[file=<filepath>] [logfile[=filename]] ]\n"},
        {481, "NAME: Show maintenance\n\nSYNTAX: %s /cx show maintenance\n\n"
              "DESCRIPTION:Displays the maintenance mode of the controller.\nCONVENTION:\n"
              "/cx - specifies the controller where X is the controller index\n"},
        {963, "\n\nNote:\n"
              "     1. Use 'page[=x]'as the last option in all the commands to set the page break.\n"
              "        X=lines per page. E.g. '%s help page=10'\n"
              "     2. Use 'nolog' option to disable debug logging. E.g. '%s show nolog'\n\n"},
    };
    ASSERT_EQ(table().size(), 963u);
    for (const auto &c : cases)
        EXPECT_EQ(table()[c.number - 1].text, c.text) << "entry " << c.number;
}

// Texts are printed piece by piece between the "%s" marks, each piece one
// writer call of at most 4096 bytes.
TEST(HelpTable, TextsEndTheirLinesAndHoldOnlyTheNameMark) {
    for (const Entry &e : table()) {
        ASSERT_FALSE(e.text.empty()) << "entry " << e.number;
        EXPECT_EQ(e.text.back(), '\n') << "entry " << e.number;
        for (size_t p = e.text.find('%'); p != std::string::npos; p = e.text.find('%', p + 1))
            EXPECT_EQ(e.text.compare(p, 2, "%s"), 0) << "entry " << e.number << " at " << p;
        size_t from = 0;
        for (;;) {
            size_t mark = e.text.find("%s", from);
            size_t len = (mark == std::string::npos ? e.text.size() : mark) - from;
            EXPECT_LT(len, 4096u) << "entry " << e.number;
            if (mark == std::string::npos)
                break;
            from = mark + 2;
        }
    }
}

// The entries that name a processor are shown only while one is registered
// for it; the standard build registers exactly these.
TEST(HelpTable, RegisteredProcessorsAreThoseOfTheStandardBuild) {
    std::set<unsigned int> named;
    for (const Entry &e : table())
        if (e.proc != 0)
            named.insert(e.proc);
    CpSubFactory *f = CpSubFactory::getInstance();
    auto registered = [&] {
        std::set<unsigned int> ids;
        for (unsigned int id : named)
            if (!f->isRegistered(static_cast<U16>(id)))
                ids.insert(id);
        return ids;
    };
    // A command without a controller runs with the RAID set alone.
    reg_cli_cp();
    initCmdSubPro();
    EXPECT_EQ(registered(), helptest::registeredInStandardBuild());
    initITCmdSubPro();
    EXPECT_EQ(registered(), helptest::registeredInStandardBuild());
}

// Naming one command exactly ("/c0 show jbodwritecache help") turns the request
// into a detailed one; some detailed entry must then answer it, else the user
// gets "Could not find help" for a command the usage list holds. The query is
// what typing the entry's words gives: its tags without the platform tags and
// without the phy word tag (a typed /cx/px path carries the phy object tag only).
TEST(HelpTable, NamingOneCommandFindsItsDetails) {
    std::vector<int> deadEnds;
    for (const Entry &u : table()) {
        if (u.number > 480 || !helptest::shownInStandardBuild(u))
            continue;
        std::vector<unsigned int> query;
        for (unsigned int t : u.tags)
            if (t != TOKEN_TAG_IT && t != TOKEN_TAG_IR3 && t != TOKEN_PHY)
                query.push_back(t);
        std::vector<int> hits;
        for (const Entry &e : table())
            if (helptest::shownInStandardBuild(e) && helptest::matches(e, query))
                hits.push_back(e.number);
        if (hits != std::vector<int>{u.number})
            continue;
        std::replace(query.begin(), query.end(), static_cast<unsigned int>(TOKEN_TAG_CMDSYTX),
                     static_cast<unsigned int>(TOKEN_TAG_DETAILED));
        const bool found = std::any_of(table().begin(), table().end(), [&](const Entry &e) {
            return helptest::shownInStandardBuild(e) && helptest::matches(e, query);
        });
        if (!found)
            deadEnds.push_back(u.number);
    }
    EXPECT_TRUE(deadEnds.empty()) << "usage entries whose detailed request finds nothing: "
                                  << testing::PrintToString(deadEnds);
}

// The checked-in table must be what the generator makes from the entry files.
TEST(HelpTable, GeneratedTableIsCurrent) {
    testsupport::RunResult r = testsupport::runProgram(
        "/usr/bin/python3", {testsupport::sourceDir() + "/kelvra/tools/kelvra-help/gen_helpdb.py", "--check"});
    EXPECT_EQ(r.exitCode, 0) << r.err << "run tools/kelvra-help/gen_helpdb.py";
}

// The help table and the keyword tables of the program hold no pointers: the
// loader writes nothing into them when the program starts, so their pages
// are only read, and only when they are used.
TEST(HelpTable, ConstantTablesNeedNoRelocation) {
    const std::string program = testsupport::binDir() + "/kelvra";
    testsupport::RunResult symbols = testsupport::runProgram("/usr/bin/nm", {"-C", "-S", program});
    ASSERT_EQ(symbols.exitCode, 0) << symbols.err;
    struct Range {
        std::string name;
        unsigned long long first = 0, size = 0;
    };
    std::vector<Range> tables = {
        {"HelpCp::CreateHelpDB()::db"}, {"reserve_word_list_cli"}, {"reserve_word_list_mwcli"}};
    std::istringstream lines(symbols.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream row(line);
        std::string address, size, kind, name;
        if (!(row >> address >> size >> kind) || !std::getline(row >> std::ws, name))
            continue;
        for (Range &t : tables)
            if (name == t.name) {
                t.first = std::stoull(address, nullptr, 16);
                t.size = std::stoull(size, nullptr, 16);
            }
    }
    testsupport::RunResult relocations = testsupport::runProgram("/usr/bin/readelf", {"-r", "-W", program});
    ASSERT_EQ(relocations.exitCode, 0) << relocations.err;
    for (const Range &t : tables) {
        ASSERT_GT(t.size, 0u) << t.name << " not found in the program";
        size_t inside = 0;
        std::istringstream rows(relocations.out);
        for (std::string line; std::getline(rows, line);) {
            size_t end = 0;
            unsigned long long at = 0;
            try {
                at = std::stoull(line, &end, 16);
            } catch (const std::exception &) {
                continue;
            }
            if (end >= 8 && at >= t.first && at < t.first + t.size)
                ++inside;
        }
        EXPECT_EQ(inside, 0u) << t.name;
    }
}

// The program's one library of the build (the hypervisor stand-in) is named by
// its full path and the program has no run path: at every start the loader
// opens each library at once instead of trying the run path's folders first.
TEST(HelpTable, ProgramNeedsNoRunPath) {
    const std::string program = testsupport::binDir() + "/kelvra";
    testsupport::RunResult dynamic = testsupport::runProgram("/usr/bin/readelf", {"-d", "-W", program});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
    EXPECT_EQ(dynamic.out.find("(RUNPATH)"), std::string::npos) << dynamic.out;
    EXPECT_EQ(dynamic.out.find("(RPATH)"), std::string::npos) << dynamic.out;
    EXPECT_NE(dynamic.out.find("Shared library: [/"), std::string::npos) << dynamic.out;
    EXPECT_NE(dynamic.out.find("/libvmkusersim.so]"), std::string::npos) << dynamic.out;
}

} // namespace
