// The walks of the SES Configuration and Element Descriptor pages: every
// enclosure descriptor and element descriptor is passed by its own length,
// and nothing is read past the bytes given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SesPages.h"

namespace {

namespace ses = kelvra::util::ses;
using Bytes = std::vector<uint8_t>;

// An enclosure descriptor with `types` type headers and `extra` bytes past its
// 36 fixed ones.
Bytes enclosure(uint8_t subId, uint8_t types, uint8_t extra) {
    Bytes d(40 + extra, 0);
    d[1] = subId;
    d[2] = types;
    d[3] = static_cast<uint8_t>(36 + extra);
    return d;
}

// A Configuration page: the head, the descriptors, then every header.
Bytes configPage(const std::vector<Bytes> &descriptors, const std::vector<ses::TypeHeader> &headers) {
    Bytes p(8, 0);
    p[0] = 0x01;
    p[1] = static_cast<uint8_t>(descriptors.size() - 1);
    for (const Bytes &d : descriptors)
        p.insert(p.end(), d.begin(), d.end());
    for (const ses::TypeHeader &h : headers)
        p.insert(p.end(), {h.type, h.possible, h.subEncl, h.textLen});
    p[2] = static_cast<uint8_t>((p.size() - 4) >> 8);
    p[3] = static_cast<uint8_t>(p.size() - 4);
    return p;
}

TEST(SesPages, ConfigurationHeadersFollowEveryEnclosureDescriptor) {
    const std::vector<ses::TypeHeader> two = {{23, 8, 0, 0}, {2, 2, 0, 0}};
    const std::vector<ses::TypeHeader> three = {{23, 8, 0, 0}, {2, 2, 0, 0}, {4, 3, 1, 0}};
    struct Case {
        const char *what;
        Bytes page;
        size_t cut; // bytes given; 0: the whole page
        size_t headersAt, headerCount, headersRead;
        uint8_t primaryTypes;
    } cases[] = {
        {"the primary only", configPage({enclosure(0, 2, 0)}, two), 0, 48, 2, 2, 2},
        {"a secondary with a type of its own, vendor bytes on the primary",
         configPage({enclosure(0, 2, 4), enclosure(1, 1, 0)}, three), 0, 92, 3, 3, 2},
        {"a secondary without types", configPage({enclosure(0, 2, 0), enclosure(1, 0, 8)}, two), 0, 96, 2, 2, 2},
        {"the page cut inside the secondary descriptor", configPage({enclosure(0, 2, 0), enclosure(1, 1, 0)}, three),
         60, 88, 3, 0, 2},
        {"the page cut inside the headers", configPage({enclosure(0, 2, 0), enclosure(1, 1, 0)}, three), 94, 88, 3, 1,
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t size = c.cut ? c.cut : c.page.size();
        const ses::Config cfg = ses::readConfig(c.page.data(), size);
        EXPECT_EQ(cfg.primaryTypes, c.primaryTypes);
        EXPECT_EQ(cfg.primaryLen, c.page[11] + 4u);
        EXPECT_EQ(cfg.headersAt, c.headersAt);
        EXPECT_EQ(cfg.headerCount, c.headerCount);
        EXPECT_EQ(cfg.textsAt, c.headersAt + 4 * c.headerCount);
        ASSERT_EQ(cfg.headers.size(), c.headersRead);
        const std::vector<ses::TypeHeader> primary = cfg.primaryHeaders();
        ASSERT_EQ(primary.size(), std::min<size_t>(c.headersRead, c.primaryTypes));
        for (size_t i = 0; i < primary.size(); ++i) {
            EXPECT_EQ(primary[i].type, three[i].type);
            EXPECT_EQ(primary[i].possible, three[i].possible);
        }
    }
    // Fewer descriptors than the count of secondaries says: the walk stops at the end.
    Bytes short1 = configPage({enclosure(0, 2, 0)}, {});
    short1[1] = 3;
    const ses::Config cfg = ses::readConfig(short1.data(), short1.size());
    EXPECT_EQ(cfg.secondaries, 3);
    EXPECT_TRUE(cfg.headers.empty());
    EXPECT_TRUE(ses::readConfig(short1.data(), 7).headers.empty());
    EXPECT_EQ(ses::readConfig(nullptr, 100).primaryLen, 0u);
}

TEST(SesPages, ElementDescriptorsArePassedByTheirLengths) {
    // A power supply type (overall "Power", element "PSU0") ahead of two
    // connectors (overall without text, elements "A" and "BB").
    const std::vector<ses::TypeHeader> headers = {{2, 1, 0, 0}, {25, 2, 0, 0}};
    Bytes page(8, 0);
    page[0] = 0x07;
    for (const std::string t : {"Power", "PSU0", "", "A", "BB"}) {
        page.insert(page.end(), {0, 0, 0, static_cast<uint8_t>(t.size())});
        page.insert(page.end(), t.begin(), t.end());
    }
    const struct {
        size_t header, element, size, at;
    } cases[] = {
        {0, 0, page.size(), 8},         {0, 1, page.size(), 17}, {1, 0, page.size(), 25},
        {1, 1, page.size(), 29},        {1, 2, page.size(), 34}, {1, 3, page.size(), ses::npos},
        {2, 0, page.size(), ses::npos}, {1, 1, 32, ses::npos},   {1, 1, 33, 29},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.header) + "/" + std::to_string(c.element) + " in " + std::to_string(c.size));
        EXPECT_EQ(ses::elementDescriptorAt(page.data(), c.size, headers, c.header, c.element), c.at);
    }
    // A length reaching far past the page.
    Bytes wide = page;
    wide[10] = 0xFF;
    EXPECT_EQ(ses::elementDescriptorAt(wide.data(), wide.size(), headers, 1, 1), ses::npos);
}

} // namespace
