/*
 * Checks the chart model types: the defaults of a new birth input, star and palace, and the
 * lookups that find a palace by branch or by name. The lookup tests each build a fresh
 * twelve-palace chart by hand, so a test may alter its own copy without touching another. They
 * cover successful, duplicate and failed searches.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/error.hpp"
#include "core/calendar.hpp"
#include "core/constants.hpp"
#include "core/models.hpp"

using namespace ziwei::core;

namespace {

// Records built field by field, as the program's own code builds them.
BirthInput input_at(LocalDateTime clock) {
    BirthInput inp;
    inp.solar_datetime = clock;
    return inp;
}

// Sets just four fields and leaves the rest as constructed, which is what lets the defaults test
// inspect them.
Palace palace_at(int index, ziwei::base::PlainText branch, ziwei::base::PlainText stem, ziwei::base::PlainText name) {
    Palace p;
    p.index = index;
    p.branch = branch;
    p.stem = stem;
    p.name = name;
    return p;
}

// A chart whose twelve palaces sit on the branches of a life palace on 寅.
Chart twelve_palace_chart() {
    Chart c;
    // Branch index of 寅, the same 2 that the loop counts down from.
    c.ming_index = 2;
    for (int i = 0; i < 12; ++i) {
        Palace p;
        p.index = i;
        // Branches run backwards from 寅: i = 2 gives 0 (子), i = 3 gives -1, which wraps to 11 (亥),
        // and i = 11 gives -9, which wraps to 3 (卯).
        p.branch = DI_ZHI[mod(2 - i, 12)];
        // There are ten stems for twelve palaces, so palaces 10 and 11 reuse the first two.
        p.stem = TIAN_GAN[i % 10];
        p.name = PALACE_NAMES[i];
        c.palaces.push_back(p);
    }
    return c;
}

// Returns the text of the lookup error, copied before the exception goes away. The fallback text
// contains none of the keys searched for, so a lookup that fails to throw also fails the message
// check.
std::string lookup_message(const Chart& c, std::string_view key, bool by_branch) {
    try {
        if (by_branch) c.palace_by_branch(key);
        else c.palace(key);
    } catch (const ziwei::LookupError& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace

TEST(Models, BirthInputDefaults) {
    BirthInput a = input_at(make_datetime(2024, 2, 10, 12, 0));
    EXPECT_EQ(a.gender, "male");
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.longitude, 120.0);
    EXPECT_EQ(a.city, "");
    EXPECT_EQ(a.tz_offset, 8);
    EXPECT_EQ(a.config.brightness_display, BrightnessDisplay::hengyao);
    EXPECT_EQ(a.config.sihua_mode, SihuaMode::birth_year_only);
    EXPECT_EQ(a.config.year_boundary, YearBoundary::lunar_newyear);
    EXPECT_EQ(a.config.midnight_rule, MidnightRule::zi_zheng);
    EXPECT_EQ(a.config.leap_month_rule, LeapMonthRule::next_month);
    EXPECT_TRUE(a.config.include_minor_stars);

    // Each input owns its configuration.
    BirthInput b = input_at(make_datetime(2024, 2, 10, 12, 0));
    // Both inputs use the same clock time, so the later inequality can come only from the changed
    // leap month rule.
    EXPECT_EQ(a, b);
    b.config.leap_month_rule = LeapMonthRule::split;
    EXPECT_EQ(a.config.leap_month_rule, LeapMonthRule::next_month);
    EXPECT_NE(a, b);
}

TEST(Models, NewStarAndPalaceDefaults) {
    Star s;
    s.name = "紫微";
    EXPECT_EQ(s.brightness, "");
    EXPECT_EQ(s.sihua, "");
    EXPECT_EQ(s.kind, "major");

    const Palace p = palace_at(0, "寅", "丙", "命宫");
    EXPECT_TRUE(p.major_stars.empty());
    EXPECT_TRUE(p.minor_stars.empty());
    EXPECT_FALSE(p.daxian_seq.has_value());
    EXPECT_FALSE(p.daxian_start.has_value());
    EXPECT_FALSE(p.daxian_end.has_value());
    EXPECT_FALSE(p.is_body_palace);
    EXPECT_EQ(p.ganzhi(), "丙寅");
}

TEST(Models, LookupByBranchAndName) {
    Chart c = twelve_palace_chart();
    EXPECT_EQ(c.palace_by_branch("子").index, 2);
    EXPECT_EQ(c.palace_by_branch("子").branch, "子");
    // Comparing addresses shows that the lookup returns the stored element, not a copy.
    EXPECT_EQ(&c.palace("命宫"), &c.palaces[0]);
    EXPECT_EQ(c.palace("父母").branch, "卯");

    // The mutable lookups hand back the palace itself.
    c.palace("财帛").is_body_palace = true;
    EXPECT_TRUE(c.palaces[4].is_body_palace);
    c.palace_by_branch("寅").stem = "甲";
    EXPECT_EQ(c.palaces[0].stem, "甲");
}

TEST(Models, LookupReturnsTheFirstMatchInListOrder) {
    Chart c = twelve_palace_chart();
    c.palaces[7].branch = "亥";  // now 子女 (index 3) and 仆役 both claim 亥
    c.palaces[9].name = "兄弟";
    // The const reference selects the const lookups.
    const Chart& view = c;
    EXPECT_EQ(view.palace_by_branch("亥").index, 3);
    EXPECT_EQ(view.palace("兄弟").index, 1);
}

TEST(Models, FailedLookupsCarryTheTextAskedFor) {
    const Chart c = twelve_palace_chart();
    EXPECT_THROW(c.palace_by_branch(""), ziwei::LookupError);
    for (const char* bad : {"甲", "zi", "子丑"}) {
        EXPECT_THROW(c.palace_by_branch(bad), ziwei::LookupError);
        EXPECT_NE(lookup_message(c, bad, true).find(bad), std::string::npos) << bad;
    }
    // A prefix, an unlisted name and a trailing space must all fail, so names match only in full.
    for (const char* bad : {"命", "身宫", "官禄 "}) {
        EXPECT_THROW(c.palace(bad), ziwei::LookupError);
        EXPECT_NE(lookup_message(c, bad, false).find(bad), std::string::npos) << bad;
    }
    // A lookup error is a program error like any other.
    EXPECT_THROW(c.palace("无"), ziwei::Error);
}
