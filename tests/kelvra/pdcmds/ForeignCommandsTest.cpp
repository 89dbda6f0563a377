// Foreign configurations through the program: the simulated firmware's
// foreign model is put on free drives with simctl.
#include "PdCmdRig.h"

namespace {

using namespace pdtest;

class ForeignCommands : public PdCommandRig {
protected:
    // Drives 18 and 19 (slots 8 and 9) carry a foreign RAID 0.
    void stageForeign(const std::string &json = scenario()) {
        // Staging comes first because simctl changes the simulated state that stage() sets up.
        // Tests that need untouched foreign drives call this helper again.
        stage(json);
        // The arguments are the controller id and then the device ids that become one foreign
        // configuration. ASSERT_EQ needs a function returning void, so the helper returns nothing.
        ASSERT_EQ(simctl({"foreign", "4096", "18", "19"}), 0);
    }
};

// Both show and show all print this text between the NoVDs line and the totals. It contains words
// such as Frgn and Msng, so a search for a state in a whole answer has to be told apart from the
// legend.
const char *const kLegend = "DG=Disk Group Index|Arr=Array Index|Row=Row Index|EID=Enclosure Device ID\n"
                            "DID=Device ID|Type=Drive or RAID Type|Onln=Online|Rbld=Rebuild|Optl=Optimal\n"
                            "Dgrd=Degraded|Pdgd=Partially degraded|Offln=Offline|BT=Background Task Active\n"
                            "PDC=PD Cache|PI=Protection Info|SED=Self Encrypting Drive|Frgn=Foreign\n"
                            "DS3=Ambrel 3|dflt=Default|Msng=Missing|FSpace=Free Space Present\n"
                            "TR=Transport Ready\n";

TEST_F(ForeignCommands, NothingForeignAnswersEveryVerbTheSame) {
    stage();
    // One stage is enough for the four commands, since none of them has anything to change. Delete
    // and import with nothing to work on count as success, with exit code 0.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"/c0/fall", "show"}, {"/c0/fall", "del"}, {"/c0/fall", "import"}, {"/c0/fall", "import", "preview"}}) {
        fe::Run r = run(args);
        EXPECT_EQ(body(r), "Status = Success\nDescription = Couldn&apos;t find any foreign Configuration\n\n"
                           "Total Foreign PDs = 0\n\n")
            << args[1];
        EXPECT_EQ(r.r.exitCode, 0);
    }
    // These are the import and delete opcodes, as the import and delete test further down shows.
    // Checked after the loop, they cover the four runs together.
    EXPECT_TRUE(journal("0x04060400").empty());
    EXPECT_TRUE(journal("0x04060500").empty());
}

TEST_F(ForeignCommands, ShowAndShowAll) {
    stageForeign();
    fe::Run r = run({"/c0/fall", "show"});
    EXPECT_EQ(r.r.exitCode, 0);
    // The group's size is the sum of its two drives: 2 x 976.562 MB is about 1953.125 MB, and
    // divided by 1024 that gives 1.907 GB.
    EXPECT_EQ(body(r), std::string("Status = Success\nDescription = Operation on foreign configuration Succeeded\n\n\n"
                                   "FOREIGN CONFIGURATION :\n=====================\n\n"
                                   "---------------------------------------\n"
                                   "DG EID:Slot Type  State     Size NoVDs \n"
                                   "---------------------------------------\n"
                                   " 0 -        RAID0 Frgn  1.907 GB     1 \n"
                                   "---------------------------------------\n\n"
                                   "NoVDs - Number of VD in Drive Group\n") +
                           kLegend +
                           "\nTotal foreign Drive Groups = 1\nTotal Foreign PDs = 2\nTotal Locked Foreign PDs = 0\n\n");

    fe::Run all = run({"/c0/fall", "show", "all"});
    // The topology goes from the group row to the array row to one row per drive. The first two
    // carry the RAID size of 1.907 GB, the drive rows their own 976.562 MB.
    EXPECT_EQ(body(all),
              std::string("Status = Success\nDescription = Operation on foreign configuration Succeeded\n\n\n"
                          "Foreign Topology :\n================\n\n"
                          "-----------------------------------------------------------------------------\n"
                          "DG Arr Row EID:Slot DID Type  State BT       Size PDC  PI SED DS3  FSpace TR \n"
                          "-----------------------------------------------------------------------------\n"
                          " 0 -   -   -        -   RAID0 Frgn  N    1.907 GB dflt N  N   dflt N      N  \n"
                          " 0 0   -   -        -   RAID0 Frgn  N    1.907 GB dflt N  N   dflt N      N  \n"
                          " 0 0   0   252:8    18  DRIVE Frgn  N  976.562 MB dflt N  N   dflt -      N  \n"
                          " 0 0   1   252:9    19  DRIVE Frgn  N  976.562 MB dflt N  N   dflt -      N  \n"
                          "-----------------------------------------------------------------------------\n\n\n"
                          "Foreign VD List :\n===============\n\n"
                          "-----------------------------\n"
                          "DG VD     Size Type  Name    \n"
                          "-----------------------------\n"
                          " 0  0 1.907 GB RAID0 foreign \n"
                          "-----------------------------\n\n"
                          "NoVDs - Number of VD in Drive Group\n") +
                  kLegend +
                  "\nTotal foreign Drive Groups = 1\nTotal Foreign PDs = 2\nTotal Locked Foreign PDs = 0\n\n");
    // Shown, not changed.
    EXPECT_TRUE(journal("0x04060400").empty());
    EXPECT_TRUE(journal("0x04060500").empty());
}

// The steps build on one another in a single staged state: the preview must leave the
// configuration for the import, the import must leave nothing foreign, and the delete then works
// on a newly added foreign drive.
TEST_F(ForeignCommands, PreviewChangesNothingThenImportAndDelete) {
    stageForeign();
    fe::Run preview = run({"/c0/fall", "import", "preview"});
    std::string b = body(preview);
    EXPECT_NE(b.find("FOREIGN PREVIEW :"), std::string::npos) << b;
    EXPECT_NE(b.find(" 0 -   -   -        -   RAID0 Optl  N    1.907 GB"), std::string::npos) << b;
    // The drives show the state their elements hold, as after the import.
    EXPECT_NE(b.find(" 0 0   0   252:8    18  DRIVE Onln  N  976.562 MB dflt N  N   dflt -      N  \n"
                     " 0 0   1   252:9    19  DRIVE Onln  N  976.562 MB dflt N  N   dflt -      N  \n"),
              std::string::npos)
        << b;
    // The trailing space matters: a state cell is followed by a space, while the legend has
    // Frgn=Foreign. Without it the search would hit the legend.
    EXPECT_EQ(b.find("Frgn "), std::string::npos) << b;
    // The preview's totals have no line for locked drives, unlike those of show, so the blank line
    // follows the drive count directly.
    EXPECT_NE(b.find("Total foreign Drive Groups = 1\nTotal Foreign PDs = 2\n\n"), std::string::npos) << b;
    // No import has been sent up to here, so the single request counted below belongs to the real
    // import.
    EXPECT_TRUE(journal("0x04060400").empty());

    fe::Run imported = run({"/c0/fall", "import"});
    // The total is the one after the import, 0 instead of the preview's 2.
    EXPECT_EQ(body(imported), "Status = Success\nDescription = Operation on foreign configuration Succeeded\n\n"
                              "Total Foreign PDs = 0\n\n");
    EXPECT_EQ(journal("0x04060400").size(), 1u);
    fe::Run after = run({"/c0/fall", "show"});
    EXPECT_EQ(body(after), "Status = Success\nDescription = Couldn&apos;t find any foreign Configuration\n\n"
                           "Total Foreign PDs = 0\n\n");
    fe::Run drives = run({"/c0/e252/s8,9", "show"});
    // The 1 after Onln is the drive group. The scenario already has a configured volume in group
    // 0, so the imported one gets the next number; without that volume it becomes group 0, as a
    // later test shows.
    EXPECT_NE(body(drives).find("252:8    18 Onln   1"), std::string::npos) << body(drives);

    // Drive 21 is made foreign in the running state, without staging again, so the delete meets a
    // controller that has already done an import.
    ASSERT_EQ(simctl({"foreign", "4096", "21"}), 0);
    fe::Run deleted = run({"/c0/fall", "delete"});
    EXPECT_EQ(body(deleted), "Status = Success\nDescription = Operation on foreign configuration Succeeded\n\n"
                             "Total Foreign PDs = 0\n\n");
    // An ASSERT, because the next line reads element 0 of the list.
    ASSERT_EQ(journal("0x04060500").size(), 1u);
    // The first mailbox byte ff is 255, the same index that ForeignCountTest passes to
    // clearFrnCfg() to clear the foreign configuration.
    EXPECT_EQ(field(journal("0x04060500")[0], "mbox"), "ff0100000000000000000000");
}

// A foreign drive whose information cannot be read keeps its row in the
// preview and in the detailed view, by its drive list entry (not shown as a
// missing drive), and the view fails with that read's status; the other
// drive keeps its row as read, and nothing is imported.
TEST_F(ForeignCommands, ViewOfADriveThatCannotBeReadFails) {
    const struct {
        std::vector<std::string> args;
        // Drive 19 appears as Onln in the preview, which shows the state after an import, and as
        // Frgn in the plain view.
        const char *other; // the readable drive's state
    } views[] = {{{"/c0/fall", "import", "preview"}, "Onln"}, {{"/c0/fall", "show", "all"}, "Frgn"}};
    // Both views run under both rules. With "times": 1 the fault strikes once and a repeated read
    // would succeed; the view must still report the failure it met.
    for (const auto &view : views)
        for (const char *rule : {R"("status": 45)", R"("status": 45, "times": 1)"}) {
            SCOPED_TRACE(view.args[1] + " " + rule);
            // 33685504 is 0x02020000, and the mailbox text 1200 is the device id 18 (0x12) with
            // its low byte first. The fault therefore hits drive 18 and leaves drive 19 readable.
            stageForeign(
                scenario("", std::string(R"(, "faults": [{"opcode": 33685504, "mbox": "1200", )") + rule + "}]"));
            fe::Run r = run(view.args);
            const std::string b = body(r);
            EXPECT_NE(r.r.exitCode, 0) << b;
            // rfind with position 0 tests that the answer starts with this text. The 45 is the
            // status injected by the fault, carried through to the user.
            EXPECT_EQ(b.rfind("Status = Failure\nErrCd = 45\n", 0), 0u) << b;
            // Drive 18 keeps its group, array, row, slot and device id, while state, background
            // task and size become dashes. Drive 19's row is complete.
            EXPECT_NE(
                b.find(std::string(" 0 0   0   252:8    18  DRIVE -     -           - dflt N  N   dflt -      N  \n"
                                   " 0 0   1   252:9    19  DRIVE ") +
                       view.other + "  N  976.562 MB dflt N  N   dflt -      N  \n"),
                std::string::npos)
                << b;
            // Equal positions mean that the first Msng in the answer is the legend's own, so no
            // row before the legend shows a missing drive.
            EXPECT_EQ(b.find("Msng"), b.find("Msng=Missing")) << b;
            EXPECT_TRUE(journal("0x04060400").empty());
        }
}

TEST_F(ForeignCommands, SingleConfigurationAndKeyWithoutSecurityRefused) {
    stageForeign();
    // The refusal concerns the display of one index. The configuration is still there, as the
    // total of 2 shows.
    fe::Run one = run({"/c0/f0", "show"});
    EXPECT_EQ(body(one), "Status = Failure\nDescription = Individual foreign configuration display not supported. "
                         "Use /fall\n\nTotal Foreign PDs = 2\n\n");
    EXPECT_NE(one.r.exitCode, 0);
    const std::string key = "Fr0gn-Key-Text!";
    // The security check comes before the import: with a key given on a controller without
    // security, no import request may be sent.
    fe::Run keyed = run({"/c0/fall", "import", "securitykey=" + key});
    EXPECT_EQ(body(keyed), "Status = Failure\nDescription = Security is not enabled on Controller\n\n"
                           "Total Foreign PDs = 2\n\n");
    EXPECT_TRUE(journal("0x04060400").empty());
    // The key must not turn up in what the two runs leave behind, so the list of traces has to be
    // empty.
    EXPECT_EQ(tracesOf(key, {one, keyed}), std::vector<std::string>());
}

TEST_F(ForeignCommands, ImportWithASecurityKey) {
    // Here the controller gets past the "Security is not enabled" refusal of the test above, so
    // the pass phrase does reach the firmware.
    stageForeign(secureScenario());
    const std::string key = "Esc-Phrase-77";
    fe::Run r = run({"/c0/fall", "import", "securitykey=" + key});
    std::vector<std::string> escrow = journal("0x01150800");
    std::string b = body(r);
    // No key is stored: the firmware refuses the pass phrase with its own words.
    EXPECT_EQ(b, "Status = Failure\nDescription = Backup securitykey/passphrase from escrow cannot be used\n\n"
                 "Total Foreign PDs = 2\n\n");
    // Exactly one request: a refused pass phrase is not sent a second time, and the import must
    // not follow it.
    EXPECT_EQ(escrow.size(), 1u);
    EXPECT_TRUE(journal("0x04060400").empty());
    EXPECT_EQ(tracesOf(key, {r}), std::vector<std::string>());
}

TEST_F(ForeignCommands, FailedScanIsAFailure) {
    // 67502336 is 0x04060100, the foreign scan. There is no "times" in the rule, so a repeated
    // scan fails too, and the answer must be a failure rather than "Couldn&apos;t find any foreign
    // Configuration".
    stageForeign(scenario("", R"(, "faults": [{"opcode": 67502336, "status": 3}])"));
    fe::Run r = run({"/c0/fall", "show"});
    EXPECT_NE(r.r.exitCode, 0);
    std::string b = body(r);
    EXPECT_EQ(b.rfind("Status = Failure\n", 0), 0u) << b;
    EXPECT_EQ(b.find("FOREIGN CONFIGURATION"), std::string::npos) << b;
}

// The scenario without a configured volume: drives 10 and 11 unconfigured,
// no array, no virtual drive, no spare; `top` as scenario()'s.
std::string noVolume(const std::string &top = "") {
    // The edits below search for exact pieces of scenario()'s text. If that text changes, find()
    // returns npos and replace() or erase() throws std::out_of_range, so the helper cannot
    // silently return an unedited scenario.
    std::string json = scenario("", top);
    for (const std::string drive : {R"("deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online")",
                                    R"("deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online")"}) {
        std::string free = drive;
        // 6 is the length of "Online". The new word is one character shorter, which shifts the
        // rest of the text, so later positions are searched for afresh.
        free.replace(free.find("Online"), 6, "UGood");
        json.replace(json.find(drive), drive.size(), free);
    }
    // The match starts at the comma before "arrays" and includes the line break and indentation.
    // Cutting the comma as well keeps the remaining JSON valid.
    const size_t from = json.find(R"(,
     "arrays")");
    // 13 is the length of the end marker, from its comma to the closing bracket, so the cut
    // includes the marker itself.
    json.erase(from, json.find(R"(, "type": 4}])") + 13 - from);
    return json;
}

// With no configured volume the first foreign volume's reads ask about a
// volume the controller does not have yet: they fail no view. A failed read
// of the foreign configuration still fails both views. The import then
// makes the controller's first volume.
TEST_F(ForeignCommands, ViewsAndImportWithoutAConfiguredVolume) {
    // The foreign view shows its drives foreign; the preview, as after the import.
    auto drives = [](const char *state) {
        return std::string(" 0 0   0   252:8    18  DRIVE ") + state + "  N  976.562 MB dflt N  N   dflt -      N  \n" +
               " 0 0   1   252:9    19  DRIVE " + state + "  N  976.562 MB dflt N  N   dflt -      N  \n";
    };
    const struct {
        std::vector<std::string> args;
        // 67502848 is 0x04060300, the read of the foreign configuration. The scan has a different
        // opcode and still finds something, so the failure arises while the view is being built.
        const char *faults;
        bool succeeds;
    } cases[] = {
        {{"/c0/fall", "import", "preview"}, "", true},
        {{"/c0/fall", "show", "all"}, "", true},
        {{"/c0/fall", "import", "preview"}, R"(, "faults": [{"opcode": 67502848, "status": 3}])", false},
        {{"/c0/fall", "show", "all"}, R"(, "faults": [{"opcode": 67502848, "status": 3}])", false},
    };
    for (const auto &c : cases) {
        // Text and JSON output are both checked, with a new stage per run so that no state carries
        // over.
        for (bool isJson : {false, true}) {
            SCOPED_TRACE(c.args[1] + " " + c.args[2] + (isJson ? " J" : "") + c.faults);
            stageForeign(noVolume(c.faults));
            std::vector<std::string> args = c.args;
            if (isJson)
                args.push_back("J");
            fe::Run r = run(args);
            const std::string text = fe::unescape(r.r.out);
            // The envelope is checked on the raw output, whereas the searches below use the
            // unescaped text.
            EXPECT_EQ(fe::checkEnvelope(r.r.out, isJson), "");
            if (!c.succeeds) {
                EXPECT_EQ(r.r.exitCode, 3) << text;
                EXPECT_NE(text.find(isJson ? "\"Status\" : \"Failure\"" : "Status = Failure\n"), std::string::npos)
                    << text;
                // When the configuration itself cannot be read, no drive rows appear. That differs
                // from a single unreadable drive, which keeps its row.
                EXPECT_EQ(text.find("252:8"), std::string::npos) << text;
                continue;
            }
            EXPECT_EQ(r.r.exitCode, 0) << text;
            if (isJson) {
                EXPECT_NE(text.find("\"Status\" : \"Success\""), std::string::npos) << text;
                // The search spans two neighbouring JSON members, so slot 252:9 and device id 19
                // must stand in the same object.
                EXPECT_NE(text.find("\"EID:Slot\" : \"252:9\",\n\t\t\t\t\"DID\" : \"19\""), std::string::npos) << text;
            } else {
                EXPECT_NE(text.find("Status = Success\nDescription = Operation on foreign configuration Succeeded\n"),
                          std::string::npos)
                    << text;
                EXPECT_NE(text.find(drives(c.args[2] == "preview" ? "Onln" : "Frgn")), std::string::npos) << text;
            }
        }
    }
    // Staged again without faults, because the last case above left a rule that fails the
    // configuration read.
    stageForeign(noVolume());
    fe::Run imported = run({"/c0/fall", "import"});
    EXPECT_EQ(body(imported), "Status = Success\nDescription = Operation on foreign configuration Succeeded\n\n"
                              "Total Foreign PDs = 0\n\n");
    EXPECT_EQ(journal("0x04060400").size(), 1u);
    const std::string group = body(run({"/c0/dall", "show"}));
    // The leading 0 is the drive group: with no configured volume before it, the imported one is
    // the first.
    EXPECT_NE(group.find(" 0 0   0   252:8    18  DRIVE Onln  N  976.562 MB dflt N  N   dflt -      N  \n"),
              std::string::npos)
        << group;
}

// The foreign section of the controller's show-all report.
TEST_F(ForeignCommands, ControllerShowAllHasTheForeignSection) {
    const std::string section = "FOREIGN CONFIGURATION :\n=====================\n\n"
                                "---------------------------------------\n"
                                "DG EID:Slot Type  State     Size NoVDs \n"
                                "---------------------------------------\n"
                                " 0 -        RAID0 Frgn  1.907 GB     1 \n"
                                "---------------------------------------\n\n"
                                "NoVDs - Number of VD in Drive Group\n";
    stageForeign();
    fe::Run r = run({"/c0", "show", "all"});
    // The section is searched for in the raw output, since the show-all report contains much more
    // than this table.
    EXPECT_NE(std::string::npos, r.r.out.find(section)) << r.r.out;
    EXPECT_NE(std::string::npos, r.r.out.find("Total foreign Drive Groups = 1\n"));
    EXPECT_EQ(std::string::npos, r.r.out.find("Failed to get Foreign configuration"));
    // Nothing foreign: no section, no failure; also with a drive locked by
    // a foreign key (security bits 3 and 4), which the section does not count.
    std::string locked = scenario();
    const std::string slot11 = R"("slot": 11, "state": "UGood", "size": 2000000)";
    // The matched text ends just before the drive object's closing brace, so the extra member
    // lands inside that object. 24 is 8 + 16, that is bits 3 and 4.
    locked.replace(locked.find(slot11), slot11.size(), slot11 + R"(, "security": 24)");
    // Neither scenario is given foreign drives by simctl, so a locked drive by itself must not
    // bring up the section or a failure.
    for (const std::string &json : {scenario(), locked}) {
        stage(json);
        r = run({"/c0", "show", "all"});
        EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
        EXPECT_EQ(std::string::npos, r.r.out.find("FOREIGN CONFIGURATION"));
        EXPECT_EQ(std::string::npos, r.r.out.find("Failed to get Foreign configuration")) << r.r.out;
    }
}

} // namespace
