// Every command the help names has its processor: only the entries of the
// commands this build has no processor for are hidden, and every other entry
// reaches a processor for at least one kind of controller.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "CmdObject.h"
#include "CpController.h"
#include "CpFactory.h"
#include "HelpTestSupport.h"

void reg_cli_cp();
void initITCmdSubPro();
void initCmdSubPro();

namespace {

// A controller wrapper of a given controller type.
class TypedController : public CpController {
public:
    explicit TypedController(U16 type) : CpController(nullptr, nullptr), type_(type) {}
    U16 getCpControllerType() override { return type_; }

private:
    U16 type_;
};

TEST(HelpCoverage, EveryHelpedCommandHasItsProcessor) {
    reg_cli_cp();
    initITCmdSubPro();
    initCmdSubPro();
    CpSubFactory *factory = CpSubFactory::getInstance();
    std::set<unsigned int> hidden;
    for (const helptest::Entry &e : helptest::table()) {
        if (e.proc == 0)
            continue;
        // The factory answers true for an id that no processor serves.
        if (e.proc >= CpSubFactory::MAX_PROCESSOR_IDS || factory->isRegistered(static_cast<U16>(e.proc))) {
            hidden.insert(e.proc);
            continue;
        }
        bool served = false;
        for (U16 type : {U16(0), U16(7), U16(15), U16(16)}) {
            TypedController wrapper(type);
            CmdObject cmd;
            cmd.setCmdProcessorID(static_cast<U16>(e.proc));
            CommandProcessor *cp = factory->create(&wrapper, &cmd);
            served = served || cp != nullptr;
            delete cp;
        }
        EXPECT_TRUE(served) << "help entry " << e.number << " names processor " << e.proc
                            << ", which serves no kind of controller:\n"
                            << helptest::printed(e.text);
    }
    // Hidden are exactly the entries of the manufacturing and factory
    // commands, whose processors this build does not have.
    std::set<unsigned int> unregistered;
    for (const helptest::Entry &e : helptest::table())
        if (e.proc != 0 && helptest::registeredInStandardBuild().count(e.proc) == 0)
            unregistered.insert(e.proc);
    EXPECT_EQ(hidden, unregistered);
}

} // namespace
