// The legacy version processor: its banner and the legacy help word rules.
// The legacy parser hands it only the forms it accepts, so it is driven here
// as the token-keyed factory serves it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CpFactory.h"
#include "CtPrint.h"
#include "GlobalOutput.h"
#include "HelpTestSupport.h"
#include "KlvTokens.h"
#include "ParserFactory.h"
#include "univercp.h"
#include "json/writer.h"

namespace {

const std::string kBanner = "\n      Kelvra SAS Customization Utility Ver 007.3210.0000.0000 Mar 19, 2025\n\n"
                            "    Copyright (c) 2025 Kelvra project. All rights reserved.\n";

struct Outcome {
    int result;
    std::string out;
};

Outcome run(U16 token, const std::string &word) {
    reg_cli_cp();
    DISABLE_FILE_OUTPUT();
    AppVersionParsedObject parsed(token, word, 0);
    CommandProcessor *cp = CpFactory::getInstance()->create(nullptr, &parsed);
    EXPECT_NE(dynamic_cast<AppVersionCp *>(cp), nullptr);
    if (cp == nullptr)
        return {-2, ""};
    testing::internal::CaptureStdout();
    int rc = cp->process(nullptr, &parsed);
    CtPrint::getInstance()->print("", true);
    json::Writer::flush_string_buff();
    std::fflush(stdout);
    delete cp;
    return {rc, helptest::xmlDecode(testing::internal::GetCapturedStdout())};
}

std::string invalid(const std::string &word) {
    return kBanner + "Invalid input at or near token     " + word + "\nUse -help to know command name\n";
}

TEST(AppVersion, LegacyHelpWords) {
    const std::string longWord(120, 'q');
    const struct {
        U16 token;
        std::string word;
        std::string out;
    } cases[] = {
        // the version request prints the banner whatever follows
        {TOKEN_APPVERSION, "", kBanner},
        {TOKEN_APPVERSION, "xyzw", kBanner},
        {TOKEN_HELP, "", kBanner},
        {TOKEN_HELP, "-xyzw", invalid("XYZW")},
        {TOKEN_HELP_SHT, "Abcd", invalid("ABCD")},
        {TOKEN_Q_MARK, "-aDd5", invalid("ADD5")},
        {TOKEN_HELP, "default", kBanner},
        {TOKEN_HELP, "-default", kBanner},
        {TOKEN_HELP_SHT, "DEFAULT", kBanner},
        {TOKEN_Q_MARK, "DeFaUlT", kBanner},
        {TOKEN_HELP, "a0", kBanner},
        {TOKEN_HELP, "-A1", kBanner},
        {TOKEN_HELP, "abc", kBanner},
        {TOKEN_HELP, "-abc", kBanner},
        {TOKEN_HELP, "-", kBanner},
        {TOKEN_HELP, "--", kBanner},
        {TOKEN_HELP, "--abcd", invalid("-ABCD")},
        {TOKEN_HELP, "defaults", invalid("DEFAULTS")},
        // a word longer than the working copy is cut to its first 49 characters
        {TOKEN_HELP, longWord, invalid(std::string(49, 'Q'))},
        {TOKEN_HELP, "-" + longWord, invalid(std::string(48, 'Q'))},
        {TOKEN_HELP, std::string(49, 'x'), invalid(std::string(49, 'X'))},
        // a word that only looks like DEFAULT within the copy is not cut to it
        {TOKEN_HELP, std::string("default") + std::string(60, 'z'), invalid("DEFAULT" + std::string(42, 'Z'))},
        // a word holding format marks is printed as it stands
        {TOKEN_HELP, "%s%n%d", invalid("%S%N%D")},
    };
    for (const auto &c : cases) {
        Outcome o = run(c.token, c.word);
        EXPECT_EQ(o.result, 0) << c.token << " " << c.word;
        EXPECT_EQ(o.out, c.out) << c.token << " " << c.word;
    }
}

TEST(AppVersion, NoCommandPrintsNothing) {
    AppVersionCp cp;
    testing::internal::CaptureStdout();
    int rc = cp.process(nullptr, nullptr);
    CtPrint::getInstance()->print("", true);
    std::fflush(stdout);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(AppVersion, RegisteredUnderTheLegacyTokens) {
    ArrayList<unsigned short> *ids = AppVersionCp::getSupportedTokenId();
    ASSERT_EQ(ids->getCount(), 4);
    EXPECT_EQ(ids->get(0), 1);
    EXPECT_EQ(ids->get(1), 134);
    EXPECT_EQ(ids->get(2), 155);
    EXPECT_EQ(ids->get(3), 164);
    delete ids;
    reg_cli_cp();
    const U16 tokens[] = {TOKEN_APPVERSION, TOKEN_HELP, TOKEN_HELP_SHT, TOKEN_Q_MARK};
    for (U16 t : tokens)
        EXPECT_EQ(CpFactory::getInstance()->getCount(t), 1) << t;
    AppVersionCp *cp = AppVersionCp::create(15);
    EXPECT_NE(cp, nullptr);
    delete cp;
}

} // namespace
