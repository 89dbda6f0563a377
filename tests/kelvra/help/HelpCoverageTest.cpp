// Every command the help names has its processor: only the entries of
// commands this build has no processor for are hidden, and no entry reaches a
// processor of a family not in this build (which answers "This command is not
// available in this build"). The families still waiting in open work are
// listed below; the list shrinks as they land, and the test fails both for a
// new gap and for a listed family that has become real.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "CmdObject.h"
#include "CpController.h"
#include "CpFactory.h"
#include "HelpTestSupport.h"
#include "PendingCp.h"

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

// Processor ids, by controller type, that help entries name and that still
// reach a processor of a family not in this build. Drop an id when its
// family lands.
const std::map<U16, std::set<unsigned int>> kStillPending = {};

std::string pendingName(CommandProcessor *cp) {
    PendingCpBase *pending = dynamic_cast<PendingCpBase *>(cp);
    return pending != nullptr ? pending->className() : std::string();
}

TEST(HelpCoverage, EveryHelpedCommandHasItsProcessor) {
    reg_cli_cp();
    initITCmdSubPro();
    initCmdSubPro();
    CpSubFactory *factory = CpSubFactory::getInstance();
    std::map<U16, std::set<unsigned int>> pending;
    std::set<unsigned int> hidden;
    for (const helptest::Entry &e : helptest::table()) {
        if (e.proc == 0)
            continue;
        // The factory answers true for an id that no processor serves.
        if (e.proc >= CpSubFactory::MAX_PROCESSOR_IDS || factory->isRegistered(static_cast<U16>(e.proc))) {
            hidden.insert(e.proc);
            continue;
        }
        for (U16 type : {U16(7), U16(15)}) {
            TypedController wrapper(type);
            CmdObject cmd;
            cmd.setCmdProcessorID(static_cast<U16>(e.proc));
            CommandProcessor *cp = factory->create(&wrapper, &cmd);
            const std::string name = pendingName(cp);
            delete cp;
            if (!name.empty()) {
                pending[type].insert(e.proc);
                EXPECT_TRUE(kStillPending.count(type) && kStillPending.at(type).count(e.proc))
                    << "help entry " << e.number << " reaches " << name << " (id " << e.proc << ", type " << type
                    << "), not in this build:\n"
                    << helptest::printed(e.text);
            }
        }
    }
    // Hidden are exactly the entries of the manufacturing and factory
    // commands, whose processors this build does not have.
    std::set<unsigned int> unregistered;
    for (const helptest::Entry &e : helptest::table())
        if (e.proc != 0 && helptest::registeredInStandardBuild().count(e.proc) == 0)
            unregistered.insert(e.proc);
    EXPECT_EQ(hidden, unregistered);
    for (const auto &t : kStillPending)
        for (unsigned int id : t.second)
            EXPECT_TRUE(pending[t.first].count(id)) << "processor id " << id << " of type " << t.first
                                                    << " is listed as still pending but is real now, or no help "
                                                       "entry names it: drop it from the list";
}

} // namespace
