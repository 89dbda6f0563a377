#include "redfish/Url.h"

#include <gtest/gtest.h>

using qarnsrv::URL;

namespace {

struct ParseCase {
    const char *text;
    bool ok;
    const char *scheme, *user, *password, *host;
    unsigned port;
    const char *path, *query, *fragment;
};

TEST(UrlTest, ParseTable) {
    const ParseCase cases[] = {
        {"https://admin:s3cret@bmc.example:8443/redfish/v1?$expand=.#top", true, "https", "admin", "s3cret",
         "bmc.example", 8443, "/redfish/v1", "?$expand=.", "#top"},
        {"host:443/x", true, "", "", "", "host", 443, "/x", "", ""},
        {"host", true, "", "", "", "host", 0, "", "", ""},
        {"https://user@h/", true, "https", "user", "", "h", 0, "/", "", ""},
        {"http://h?a=1", true, "http", "", "", "h", 0, "", "?a=1", ""},
        {"https://h:00080/", true, "https", "", "", "h", 80, "/", "", ""},
        {"https://h:4294967377/", false, "", "", "", "", 0, "", "", ""},
        {":80", false, "", "", "", "", 0, "", "", ""},
        {"https://host:0/", false, "", "", "", "", 0, "", "", ""},
        {"https://host:65536/", false, "", "", "", "", 0, "", "", ""},
        {"https://host:/", false, "", "", "", "", 0, "", "", ""},
        {"https://host:8a/", false, "", "", "", "", 0, "", "", ""},
        {"https://[fe80::1]/", false, "", "", "", "", 0, "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        URL u;
        ASSERT_EQ(u.Parse(c.text), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(u.scheme, c.scheme);
        EXPECT_EQ(u.userName, c.user);
        EXPECT_EQ(u.password, c.password);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.path, c.path);
        EXPECT_EQ(u.query, c.query);
        EXPECT_EQ(u.fragment, c.fragment);
    }
}

TEST(UrlTest, PrintsBackWhatItParsed) {
    for (const char *t :
         {"https://admin:s3cret@bmc.example:8443/redfish/v1?$expand=.#top", "https://h/x", "http://u@h:80/p?q#f"}) {
        URL u;
        ASSERT_TRUE(u.Parse(t));
        EXPECT_EQ(u.ToString(), t);
    }
    URL onlyQuery;
    onlyQuery.scheme = "https";
    onlyQuery.query = "a=1";
    EXPECT_EQ(onlyQuery.ToString(), "");
    URL built;
    built.host = "h";
    built.query = "a=1";
    built.fragment = "f";
    EXPECT_EQ(built.ToString(), "//h?a=1#f");
}

TEST(UrlTest, RequestPath) {
    URL a, b;
    ASSERT_TRUE(a.Parse("https://host"));
    ASSERT_TRUE(b.Parse("https://host?a=1"));
    EXPECT_EQ(a.GetRequestPath(), "/");
    EXPECT_EQ(b.GetRequestPath(), "/?a=1");
}

TEST(UrlTest, Encode) {
    EXPECT_EQ(URL::Encode("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(URL::Encode("\xE9"), "%E9");
    EXPECT_EQ(URL::Encode("~\x7F"), "~\x7F");
    EXPECT_FALSE(URL::NeedsEncoding("abc~\x7F"));
    EXPECT_TRUE(URL::NeedsEncoding("a=b"));
    EXPECT_EQ(URL::Encode("!*'();:@&=+$,/?%#[]"), "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
}

TEST(UrlTest, NumericAddresses) {
    EXPECT_TRUE(qarnsrv::IsNumericIPv4Address("1.2.3"));
    EXPECT_FALSE(qarnsrv::IsNumericIPv4Address("1234"));
    EXPECT_FALSE(qarnsrv::IsNumericIPv4Address(""));
    EXPECT_TRUE(qarnsrv::IsNumericIPv6Address("fe80::1"));
    EXPECT_TRUE(qarnsrv::IsNumericIPv6Address("[fe80::1%2]"));
    EXPECT_FALSE(qarnsrv::IsNumericIPv6Address("host"));
    EXPECT_FALSE(qarnsrv::IsNumericAddress(""));
    EXPECT_EQ(qarnsrv::GetApplicationDirectory(), ".");
    EXPECT_EQ(qarnsrv::GetApplicationPath(), "");
}

} // namespace
