// "show" with the RAID library's controller and the IT library's two
// controllers: one table per kind, in list order, and the controller count.
#include <unistd.h>

#include "ItRoot.h"
#include "RunProgram.h"

namespace {

class ShowSystemIt : public itlib::ItRoot {
protected:
    // Builds the whole host before the run: the RAID library is linked to where the program looks
    // below the root, its scenario holds one controller, and the IT scenario holds two.
    testsupport::RunResult show(const std::vector<std::string> &args) {
        root.mkdirs("/opt/kelvra/lib64");
        symlink((testsupport::libDir() + "/libparvel.so").c_str(), root.at("/opt/kelvra/lib64/libparvel.so").c_str());
        root.writeFile("/parvelsim/scenario.json",
                       R"({"controllers": [{"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}}]})");
        // The second controller's chip (device id 0x8F) is not in the chip table.
        std::string other = itlib::standardPages();
        // The length 12 is that of "[14, 2, 230]", and 143 is 0x8F. If the standard pages lose
        // this text, find() gives npos and replace() throws.
        other.replace(other.find("[14, 2, 230]"), 12, "[14, 2, 143]");
        // The known chip comes first and the unknown one second, the order in which
        // RaidAndItTables expects the rows.
        scenario(itlib::instances({itlib::ioc(0, itlib::standardPages()), itlib::ioc(1, other)}));
        root.mkdirs("/work");
        testsupport::RunOptions opts;
        opts.env = root.env();
        opts.cwd = root.at("/work");
        opts.timeoutMs = 60000;
        return testsupport::runProgram(testsupport::binDir() + "/kelvra", args, opts);
    }
};

TEST_F(ShowSystemIt, RaidAndItTables) {
    testsupport::RunResult r = show({"show", "J"});
    EXPECT_EQ(r.signal, 0);
    // The opening quote is part of the key; without it the search could also match inside "IT
    // System Overview".
    size_t raid = r.out.find("&quot;System Overview&quot;");
    size_t it = r.out.find("&quot;IT System Overview&quot;");
    ASSERT_NE(raid, std::string::npos) << r.out;
    ASSERT_NE(it, std::string::npos) << r.out;
    EXPECT_LT(raid, it);
    EXPECT_NE(r.out.find("&quot;Model&quot; : &quot;SimHBA"), std::string::npos) << r.out;
    const size_t known = r.out.find("&quot;AdapterType&quot; : &quot;  HBA-8P(");
    const size_t unknown = r.out.find("&quot;AdapterType&quot; : &quot;  UNKNOWN(");
    ASSERT_NE(known, std::string::npos) << r.out;
    ASSERT_NE(unknown, std::string::npos) << r.out;
    EXPECT_LT(known, unknown);
    EXPECT_NE(r.out.find("&quot;Number of Controllers&quot; : 3"), std::string::npos) << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

// One RAID controller and two IT controllers make 3, and the chip missing from the table counts
// too.
TEST_F(ShowSystemIt, ControllerCountCountsEveryKind) {
    testsupport::RunResult r = show({"show", "ctrlcount", "J"});
    EXPECT_NE(r.out.find("&quot;Controller Count&quot; : 3"), std::string::npos) << r.out;
    EXPECT_EQ(r.exitCode, 0);
}

} // namespace
