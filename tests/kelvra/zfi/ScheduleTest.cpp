// Schedule start times against the simulated firmware, which keeps them as
// seconds of local standard time since 2000-01-01, in two time zones.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "ADataZfi.h"
#include "SimRig.h"

namespace {

// Switches the process-wide time zone for as long as the object lives, so it has to be declared
// before any conversion that depends on it and stay in scope until the last one.
struct Zone {
    explicit Zone(const char *tz) {
        const char *old = std::getenv("TZ");
        had_ = old != nullptr;
        // The text is copied because the pointer from getenv may not survive the setenv below. An
        // unset TZ is remembered separately from an empty one, so the destructor can unset it
        // again.
        if (old)
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Zone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool had_;
    std::string old_;
};

// Takes the calendar year and a month from 1 to 12. The -1 leaves it to mktime to decide whether
// daylight time applies.
struct tm at(int y, int mon, int d, int h, int min) {
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = min;
    t.tm_isdst = -1;
    return t;
}

// Seconds between two wall-clock times counted without any shift.
long long plainSeconds(struct tm a, struct tm b) {
    // Both structs are copies, so the caller's flags stay as they were. timegm reads the fields as
    // UTC, which makes 2000-01-01 00:00 to 01:00 come out as 3600 in every zone.
    a.tm_isdst = b.tm_isdst = 0;
    return static_cast<long long>(timegm(&b)) - static_cast<long long>(timegm(&a));
}

class Schedule : public SimRig {
protected:
    // nextExec of the stored patrol-read record (bytes 196-199).
    long long storedNextExec() {
        std::string st = root.readFile("/parvelsim/state.json");
        size_t p = st.find("\"ctrl4096.pr\"");
        if (p == std::string::npos)
            return -1;
        // Steps past the key's colon to the first character inside the quoted hex value.
        p = st.find('"', st.find(':', p)) + 1;
        // Two hex digits per byte put byte 196 at character 392. The loop runs from the highest
        // byte down because the field is little-endian: "100e0000" gives 0x0E10, or 3600.
        std::string h = st.substr(p + 2 * 196, 8);
        long long v = 0;
        for (int k = 3; k >= 0; --k)
            v = v * 256 + std::stoi(h.substr(2 * k, 2), nullptr, 16);
        return v;
    }
    void roundTrip(const char *tz, struct tm wall) {
        Zone zone(tz);
        open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}}]})");
        {
            // The inner scope ends this adapter before reopen, so the value read back comes from a
            // new one.
            AdapterDataZfi adp(controller(0), nullptr);
            ASSERT_EQ(0, adp.setPrStartTime(&wall));
        }
        EXPECT_EQ(plainSeconds(at(2000, 1, 1, 0, 0), wall), storedNextExec()) << tz;
        reopen();
        AdapterDataZfi adp(controller(0), nullptr);
        struct tm back = {};
        ASSERT_EQ(0, adp.getPatrolReadSchedStartTime(&back));
        EXPECT_EQ(wall.tm_year, back.tm_year) << tz;
        EXPECT_EQ(wall.tm_mon, back.tm_mon) << tz;
        EXPECT_EQ(wall.tm_mday, back.tm_mday) << tz;
        EXPECT_EQ(wall.tm_hour, back.tm_hour) << tz;
        EXPECT_EQ(wall.tm_min, back.tm_min) << tz;
        close();
        // Without this, the next call in the same test would start from the record stored here.
        std::remove(root.at("/parvelsim/state.json").c_str());
    }
};

TEST_F(Schedule, StartTimeRoundTripsInUtc) {
    roundTrip("UTC", at(2000, 1, 1, 1, 0));
    roundTrip("UTC", at(2024, 7, 1, 2, 0));
}

TEST_F(Schedule, StartTimeInSummerIsStoredAsStandardTime) {
    // New York is on daylight time in July and on standard time in December, so the pair covers
    // both cases.
    roundTrip("America/New_York", at(2024, 7, 1, 2, 0));
    roundTrip("America/New_York", at(2024, 12, 24, 23, 30));
}

TEST_F(Schedule, StartTimeBeforeTheFirmwareEpochIsRefused) {
    Zone zone("UTC");
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}}]})");
    AdapterDataZfi adp(controller(0), nullptr);
    struct tm early = at(1999, 12, 31, 23, 0);
    EXPECT_EQ(-2, adp.setPrStartTime(&early));
    EXPECT_EQ(0u, journalCount("opcode=0x01070300"));
}

TEST_F(Schedule, ExcludedListBeyondTheShortRecordIsRefused) {
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}}]})");
    AdapterDataZfi adp(controller(0), nullptr);
    ArrayList<U16> ids(70);
    // The 65 ids must be refused as a whole, with no write sent, rather than cut to fit.
    for (U16 i = 0; i < 65; ++i)
        ids.add(i);
    EXPECT_EQ(-1, adp.setPRSchedExcludedLdList(&ids));
    EXPECT_EQ(0u, journalCount("opcode=0x01070300"));
    ArrayList<U16> few(4);
    few.add(3);
    few.add(9);
    ASSERT_EQ(0, adp.setPRSchedExcludedLdList(&few));
    ArrayList<U16> back(4);
    ASSERT_EQ(0, adp.getPRSchedExcludedLdList(&back));
    ASSERT_EQ(2, back.getCount());
    EXPECT_EQ(9, back.get(1));
}

} // namespace
