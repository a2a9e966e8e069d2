// The customer-call classifier without the network: keys, learning, applying its stores to
// meetings, the user's marks, roles, names and companies, and how the stores keep their bounds.
#include "calendar/CallClassifier.h"
#include "foundation/Analytics.h"
#include "support/TestEnvironment.h"

#include "ClassifierKit.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumaret {
// Drives the classifier through its public calls and through the user defaults it loads its stores
// from, without any request to a network. Tests put values into the defaults, call restart() so
// that a new classifier reads them, then check the meetings that apply() returns, what is stored,
// and the fixture's count of change callbacks. The order matters: a value written to the defaults
// after a classifier was made is not seen until the next restart. The probe here copies the
// analytics queue, so that a test can look at queued events without taking them out.
struct AnalyticsProbe {
    static std::vector<AnalyticsEvent> queued(const Analytics& a) { return {a.queue_.begin(), a.queue_.end()}; }
};
} // namespace lumaret

using namespace lumaret;
using namespace lumaret::testing;

namespace {


// The explicit pair type lets callers nest plain braces with mixed value types. A key given twice
// keeps its last value, since insert() replaces.
QVariantMap mapOf(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap map;
    for (const auto& [k, v] : entries)
        map.insert(k, v);
    return map;
}

// A QSet iterates in no defined order, so its addresses are sorted before they are compared with a
// literal list.
QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// GoogleTest makes a new object for each test, so the fixture's constructor empties the defaults
// and signs in before the body runs, and its destructor drops the classifier and signs out
// afterwards.
class ClassifierTest : public ::testing::Test, public ClassifierFixture {
public:
    // Restarting destroys the classifier, so a reference kept from an earlier call dangles after
    // restart() or storeVerdict(). Call this again instead of holding on to the result.
    CallClassifier& c() { return *classifier; }

    // Stores a verdict for the meeting as an earlier answer left it, then restarts.
    void storeVerdict(const CustomerCall& call, double p)
    {
        // Reads, adds and writes back, so verdicts stored before stay. The key comes from the
        // present classifier and depends on which guests it counts as the user's side: change
        // teammates or colleagues before this call, or the verdict lands under a key the meeting
        // no longer has.
        QVariantMap verdicts = Defaults::shared().map(CallClassifier::kVerdictsKey).value_or(QVariantMap());
        verdicts.insert(c().key(call), p);
        Defaults::shared().set(CallClassifier::kVerdictsKey, verdicts);
        restart();
    }
};

} // namespace

TEST_F(ClassifierTest, KeyHashesSeriesTitleAndSortedGuestsWithTheirSide)
{
    // Literal keys pin the exact way a key is built. Stored verdicts are looked up by it, so a
    // build that computes it differently would no longer find what an earlier run saved.
    EXPECT_EQ(c().key(meeting("abc", "Sync", {})), "35787f543277cc8c5ad42ec9");
    EXPECT_EQ(c().key(meeting("", "", {})), "9a1c217f07342111dd3518c1");

    // The calendar may hand over the same guests in another order; without the sort, the same
    // meeting would lose its verdict.
    const CustomerCall two = meeting("s", "Pricing", {ann, bob});
    const CustomerCall swapped = meeting("s", "Pricing", {bob, ann});
    EXPECT_EQ(c().key(two), c().key(swapped));
    EXPECT_EQ(c().key(two).size(), 24);

    // Names, times and the rule play no part.
    CustomerCall renamed = two;
    renamed.guests[0].name = QStringLiteral("Someone Else");
    renamed.start = kNine.addDays(3);
    renamed.isCustomer = false;
    EXPECT_EQ(c().key(renamed), c().key(two));

    // A guest who becomes one of the user's side changes it, as a teammate or as a colleague.
    const QString before = c().key(two);
    // The coworker role puts ann among the teammates, and the key holds each guest's side, so it
    // changes although her address and the meeting do not.
    c().setRole(ann, PersonRole::coworker, two);
    const QString asTeammate = c().key(two);
    EXPECT_NE(asTeammate, before);
    c().setRole(ann, PersonRole::customer, two); // out of the teammates again
    EXPECT_EQ(c().key(two), before);
    // Listed as a colleague instead of a teammate, ann gives the very same key: it records which
    // side a guest is on, not which list said so.
    c().setOrganization(std::nullopt, QStringList{"ann@client.io"});
    EXPECT_EQ(c().key(two), asTeammate);
}

TEST_F(ClassifierTest, LearningCountsSeriesAndTakesTheUsersSideOfFrequentMeetings)
{
    // Three occurrences make "weekly" frequent, while the two of "rare" do not, so cy is not
    // learnt. The meeting without a series is not counted at all, and di stays out too. Of the
    // weekly guests, ann is left out because her address belongs to another company.
    const CustomerCall weekly = meeting("weekly", "Standup", {bob, gus, ann});
    const CustomerCall rare = meeting("rare", "Retro", {colleague("cy@acme.com")});
    std::vector<CustomerCall> calls{weekly, weekly, weekly, rare, rare, meeting("", "Ad hoc", {colleague("di@acme.com")})};

    signInAs(std::nullopt); // learning runs signed out too
    c().classify(calls, std::nullopt);
    EXPECT_EQ(c().perWeek(), (std::map<QString, int>{{"weekly", 3}, {"rare", 2}}));
    // Internal guests and personal mail of the frequent series; not the company's outside guest.
    EXPECT_EQ(sorted(c().teammates()), (QStringList{"bob@acme.com", "gus@gmail.com"}));
    EXPECT_EQ(Defaults::shared().list(CallClassifier::kTeammatesKey)->size(), 2);
    // Learning updates the stores silently; a callback here would announce a change the user did
    // not make.
    EXPECT_EQ(changes, 0);

    // Rebuilt from scratch each time.
    c().classify({rare}, std::nullopt);
    // Counts are replaced, not added up: "rare" is now 1 rather than 3, and "weekly" is gone
    // because this batch does not hold it.
    EXPECT_EQ(c().perWeek(), (std::map<QString, int>{{"rare", 1}}));
    EXPECT_FALSE(c().asking());
}

TEST_F(ClassifierTest, ApplyDecidesFromRuleVerdictRolesAndMarks)
{
    struct Case {
        const char* what;
        // Runs after the stores were emptied and may fill them or restart the classifier. It gets
        // the test object and not a classifier, because a restart inside it would leave a
        // classifier reference dangling.
        std::function<CustomerCall(ClassifierTest&)> setup; // returns the meeting to apply
        bool isCustomer;
        QString source;
        QString participant;
        // nullopt expects that no company is shown, which differs from an empty string.
        std::optional<QString> company;
    };
    const std::vector<Case> cases = {
        {"the rule: an outside guest", [](auto&) { return meeting("s", "Pricing", {ann, bob}); }, true, "rule", "Ann Lee",
         "Client"},
        {"the reader said no and there is no verdict",
         [](auto&) {
             // The guests still include an outsider, so a result of false shows that apply() keeps
             // the reader's answer and does not work the rule out again from the guests.
             CustomerCall m = meeting("s", "Pricing", {ann, bob});
             m.isCustomer = false;
             return m;
         },
         false, "rule", "Ann Lee", "Client"},
        {"a verdict of exactly 0.5 is a customer call",
         [](ClassifierTest& t) {
             // The reader's answer is turned to false first, so that true can come from nothing
             // but the verdict; 0.5 itself lies on the customer side.
             CustomerCall m = meeting("s", "Pricing", {ann, bob});
             m.isCustomer = false;
             t.storeVerdict(m, 0.5);
             return m;
         },
         true, "classifier", "Ann Lee", "Client"},
        {"a verdict of 0.4999 is not",
         [](ClassifierTest& t) {
             // The reverse of the case before: the rule says true for ann, so false shows that a
             // verdict just under one half overrules it.
             const CustomerCall m = meeting("s", "Pricing", {ann, bob});
             t.storeVerdict(m, 0.4999);
             return m;
         },
         false, "classifier", "Ann Lee", "Client"},
        {"no outside guest: a verdict of 0.9 does not count",
         [](ClassifierTest& t) {
             // The source stays "rule" as well: with nobody from outside, the verdict is passed
             // over entirely, not merely outvoted.
             const CustomerCall m = meeting("s", "Planning", {bob});
             t.storeVerdict(m, 0.9);
             return m;
         },
         false, "rule", "bob", "Acme"},
        {"a mark on the series covers another occurrence",
         [](ClassifierTest& t) {
             // The mark is stored under the series, so the occurrence a week later finds it
             // although its start differs.
             t.c().set(meeting("s", "Planning", {bob}, kNine.addDays(-7)), true);
             return meeting("s", "Planning", {bob});
         },
         true, "user", "bob", "Acme"},
        {"without a series a mark covers the same key",
         [](ClassifierTest& t) {
             // With no series the mark is stored under the hashed key, which leaves out the start;
             // the same title and guests a day later give the same key.
             t.c().set(meeting("", "Planning", {ann}), false);
             return meeting("", "Planning", {ann}, kNine.addDays(1));
         },
         false, "user", "Ann Lee", "Client"},
        {"without a series a mark covers nothing else",
         [](ClassifierTest& t) {
             t.c().set(meeting("", "Other title", {ann}), false);
             return meeting("", "Planning", {ann});
         },
         true, "rule", "Ann Lee", "Client"},
        {"a prospect among coworkers makes a customer call",
         [](ClassifierTest& t) {
             // cy is on the user's side by address, yet the prospect role makes the call a
             // customer call and makes cy the participant in place of bob. No company is shown,
             // since cy's own domain is the user's.
             const CustomerCall m = meeting("s", "Planning", {bob, colleague("cy@acme.com")});
             t.c().setRole(m.guests[1], PersonRole::prospect, m);
             return m;
         },
         true, "user", "cy", std::nullopt},
        {"the only outside guest is other",
         [](ClassifierTest& t) {
             const CustomerCall m = meeting("s", "Pricing", {ann, bob});
             t.c().setRole(ann, PersonRole::other, m);
             return m;
         },
         false, "user", "Ann Lee", "Client"},
        {"any role entry decides, even one that is no role",
         [](ClassifierTest& t) {
             // bob's entry is no valid role, but its presence turns the source from "classifier"
             // to "user". The outcome still follows the verdict: ann has no role, and 0.2 is below
             // 0.5.
             const CustomerCall m = meeting("s", "Pricing", {ann, bob});
             t.storeVerdict(m, 0.2);
             Defaults::shared().set(CallClassifier::kRolesKey, mapOf({{"bob@acme.com", "boss"}}));
             t.restart();
             return m;
         },
         false, "user", "Ann Lee", "Client"},
        {"an invalid role counts as none: the verdict's outside guest still counts",
         [](ClassifierTest& t) {
             // ann's unreadable role neither makes her a customer nor rules her out. She counts as
             // an outside guest without a role, and 0.7 decides for a customer call.
             const CustomerCall m = meeting("s", "Pricing", {ann, bob});
             t.storeVerdict(m, 0.7);
             Defaults::shared().set(CallClassifier::kRolesKey, mapOf({{"ann@client.io", "boss"}}));
             t.restart();
             return m;
         },
         true, "user", "Ann Lee", "Client"},
        {"an internal meeting shows the organisation",
         [](ClassifierTest& t) {
             t.c().setOrganization(QStringLiteral("Acme Inc"), QStringList{});
             return meeting("s", "Planning", {bob});
         },
         false, "rule", "bob", "Acme Inc"},
        {"an outside teammate is passed over for the company",
         [](ClassifierTest& t) {
             // pat comes first in the guest list, so picking the first outside address would name
             // partner.com. The coworker role moves pat to the user's side, and both participant
             // and company come from ann.
             const CustomerCall m = meeting("s", "Pricing", {guest("pat@partner.com"), ann});
             t.c().setRole(m.guests[0], PersonRole::coworker, m);
             return m;
         },
         true, "user", "Ann Lee", "Client"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Emptying must come before the restart: the other way round, the new classifier would
        // already have loaded what the case before left behind.
        resetDefaults();
        restart();
        const CustomerCall call = test.setup(*this);
        const CustomerCall out = c().apply({call}).front();
        EXPECT_EQ(out.isCustomer, test.isCustomer);
        EXPECT_EQ(out.customerSource, test.source);
        EXPECT_EQ(out.participant, test.participant);
        EXPECT_EQ(out.company, test.company);
        // This is the meeting's own key, made of series and start, not the classifier's hash;
        // apply() has to leave it alone so that callers can match results to their meetings.
        EXPECT_EQ(out.key, call.key);
    }
}

TEST_F(ClassifierTest, ApplyNamesGuestsTypedThenLearntThenOwn)
{
    // Each address tests one step. a has a typed name, which beats the learnt one and the
    // calendar's. b has no proper name, so the learnt "Bee" is used. c has empty entries in both
    // stores and falls back to "c". d has a proper name from the calendar, so "Learnt D" is
    // ignored.
    Defaults::shared().set(CallClassifier::kNamesKey, mapOf({{"a@client.io", "Learnt A"},
                                                             {"b@client.io", "Bee"},
                                                             {"c@client.io", ""},
                                                             {"d@client.io", "Learnt D"}}));
    Defaults::shared().set(CallClassifier::kTypedNamesKey, mapOf({{"a@client.io", "Typed A"}, {"c@client.io", ""}}));
    restart();
    const CustomerCall m = meeting("s", "Pricing",
                                   {guest("a@client.io", true, true, "Own A"), guest("b@client.io", true, false, "b"),
                                    guest("c@client.io", true, false, "c"), guest("d@client.io", true, true, "Own D")});

    const CustomerCall out = c().apply({m}).front();
    QStringList names;
    for (const auto& g : out.guests)
        names << g.name;
    // A learnt name only for a guest the calendar gave no proper name; empty entries count as none.
    EXPECT_EQ(names, (QStringList{"Typed A", "Bee", "c", "Own D"}));
    EXPECT_EQ(out.participant, "Typed A, Bee, c, Own D");

    EXPECT_FALSE(c().nameIsGuessed(m.guests[0]));
    EXPECT_TRUE(c().nameIsGuessed(m.guests[1]));  // learnt names stay guesses
    EXPECT_TRUE(c().nameIsGuessed(m.guests[2]));  // an empty typed name is none
    // Renaming writes a typed name, which outranks the learnt "Bee" and, unlike it, is no longer a
    // guess.
    c().rename(m.guests[1], QStringLiteral("Beatrice"));
    EXPECT_FALSE(c().nameIsGuessed(m.guests[1]));
    EXPECT_EQ(c().apply({m}).front().guests[1].name, "Beatrice");
}

TEST_F(ClassifierTest, ANoticedCallPassesUnchanged)
{
    const CustomerCall noticed = CustomerCall::detected(QStringLiteral("us.zoom.xos"), kNine);
    // A mark is stored for this very call, so equality shows that apply() returns a noticed call
    // before it looks at the stores, and not just that it found nothing to change.
    Defaults::shared().set(CallClassifier::kOverridesKey, mapOf({{c().overrideKey(noticed), true}}));
    restart();
    EXPECT_EQ(c().apply({noticed}).front(), noticed);
}

TEST_F(ClassifierTest, TypedCompaniesAreFoundByDomainAndSeries)
{
    const CustomerCall pricing = meeting("pricing", "Pricing", {ann, bob});
    // Surrounding spaces and the newline are cut off. One typed name is stored twice, under the
    // outside guest's domain and under the series, yet it counts as one change.
    c().setCompany(QStringLiteral("  Client Corp \n"), pricing);
    EXPECT_EQ(c().companies(), (std::map<QString, QString>{{"client.io", "Client Corp"}, {"meeting pricing", "Client Corp"}}));
    EXPECT_EQ(changes, 1);

    // Another meeting with a guest of the same domain; another occurrence of the series.
    const CustomerCall demo = meeting("demo", "Demo", {guest("zoe@client.io")});
    EXPECT_EQ(c().apply({demo}).front().company, "Client Corp");
    // bob is the only guest here, so the domain client.io cannot match and the name must come from
    // the series entry.
    EXPECT_EQ(c().apply({meeting("pricing", "Pricing", {bob})}).front().company, "Client Corp");

    // A personal-mail guest keys by address; an empty name shows no company at all.
    const CustomerCall gusCall = meeting("", "Catch-up", {gus});
    // An empty name is kept as an entry and not treated as a removal; without it, apply() would
    // fall back to a company worked out by itself. With no series, the second entry uses the
    // hashed key after "meeting ".
    c().setCompany(QString(), gusCall);
    EXPECT_TRUE(c().companies().count("gus@gmail.com"));
    EXPECT_TRUE(c().companies().count("meeting " + c().key(gusCall)));
    EXPECT_EQ(c().apply({gusCall}).front().company, std::nullopt);

    // A guest whose domain names a company is preferred over personal mail for the key.
    const CustomerCall mixed = meeting("mixed", "Mixed", {gus, guest("lou@vendor.com")});
    // gus stands first in the list, so this shows that the choice goes by the kind of address and
    // not by position.
    c().setCompany(QStringLiteral("Vendor"), mixed);
    EXPECT_EQ(c().companies().at("vendor.com"), "Vendor");
}

TEST_F(ClassifierTest, MarkingAMeetingMovesTeammatesAndRoles)
{
    const CustomerCall call = meeting("s", "Pricing", {ann, bob, gus});
    c().setRole(ann, PersonRole::coworker, call); // ann joins the teammates
    c().setOrganization(std::nullopt, QStringList{"gus@gmail.com"});
    // The two calls above reported changes of their own; counting starts again so that the mark
    // alone is measured.
    changes = 0;

    c().set(call, true);
    EXPECT_EQ(c().overrides(), (std::map<QString, bool>{{"s", true}}));
    EXPECT_FALSE(c().teammates().contains("ann@client.io")); // outside and no colleague
    EXPECT_TRUE(systemLog().contains("calendar: a meeting marked a customer call by the user"));
    EXPECT_EQ(changes, 1);

    c().setRole(ann, PersonRole::customer, call);
    c().setRole(gus, PersonRole::prospect, call);
    CustomerCall repeating = meeting("r", "Pricing", {ann, bob, gus});
    repeating.repeats = true;
    changes = 0;
    // Marking as not a customer call removes ann's customer and gus's prospect role, since either
    // would contradict the mark. bob and gus join the teammates, while ann stays out because her
    // address belongs to another company. All of it reports one change.
    c().set(repeating, false);
    EXPECT_EQ(c().overrides().at("r"), false);
    EXPECT_TRUE(c().roles().empty()); // customer and prospect roles went
    EXPECT_EQ(Defaults::shared().map(CallClassifier::kRolesKey)->size(), 0);
    EXPECT_EQ(sorted(c().teammates()), (QStringList{"bob@acme.com", "gus@gmail.com"}));
    EXPECT_TRUE(systemLog().contains("calendar: a meeting marked other by the user"));
    EXPECT_EQ(changes, 1);

    const auto events = AnalyticsProbe::queued(Analytics::shared());
    std::vector<QJsonObject> reclassified;
    for (const auto& e : events)
        if (e.event == "norvane_meeting_reclassified")
            reclassified.push_back(e.properties.toObject());
    ASSERT_GE(reclassified.size(), 2u);
    // The analytics object is shared by the whole program and may hold events from tests that ran
    // earlier, so the last two are read from the end instead of expecting exactly two.
    const QJsonObject toCustomer = reclassified[reclassified.size() - 2];
    const QJsonObject toInternal = reclassified.back();
    EXPECT_EQ(toCustomer.value("to"), "customer");
    EXPECT_EQ(toCustomer.value("repeats"), false);
    EXPECT_EQ(toInternal.value("to"), "internal");
    EXPECT_EQ(toInternal.value("repeats"), true);
}

// Marking moves guests in or out of the teammates, which changes the key of a meeting without
// series; the mark must still find the meeting it was made on.
TEST_F(ClassifierTest, AMarkOnAMeetingWithoutSeriesHoldsForThatMeeting)
{
    const CustomerCall catchUp = meeting("", "Catch-up", {gus, bob});
    c().set(catchUp, false);
    EXPECT_TRUE(c().teammates().contains("gus@gmail.com"));
    CustomerCall out = c().apply({catchUp}).front();
    // gus is an outside guest, so the meeting arrives as a customer call by the rule; false can
    // come only from the mark, found although gus has changed sides since.
    EXPECT_FALSE(out.isCustomer);
    EXPECT_EQ(out.customerSource, "user");

    c().setRole(gus, PersonRole::coworker, catchUp); // no change of key: the mark stays
    // This mark takes gus out of the teammates again and so moves the key back; it must be found
    // under the key as it is after that move.
    c().set(meeting("", "Catch-up", {gus, bob}), true);
    EXPECT_FALSE(c().teammates().contains("gus@gmail.com"));
    out = c().apply({catchUp}).front();
    EXPECT_TRUE(out.isCustomer);
    EXPECT_EQ(out.customerSource, "user");
}

TEST_F(ClassifierTest, GivingARoleReconcilesTheMark)
{
    const CustomerCall call = meeting("s", "Pricing", {ann, bob});

    // A mark of "not a customer call" goes when a guest becomes a customer or prospect.
    c().set(call, false);
    // "Other" does not contradict "not a customer call", so the mark survives this role and falls
    // only with the prospect role below.
    c().setRole(bob, PersonRole::other, call);
    EXPECT_TRUE(c().overrides().count("s"));
    c().setRole(bob, PersonRole::prospect, call);
    EXPECT_FALSE(c().overrides().count("s"));
    EXPECT_FALSE(Defaults::shared().map(CallClassifier::kOverridesKey)->contains("s"));

    // A customer mark stays while an unknown outside guest or a customer remains.
    Defaults::shared().remove(CallClassifier::kRolesKey);
    // Removing the stored roles does not touch the copy in memory; the restart makes the
    // classifier forget them.
    restart();
    c().set(call, true);
    // ann has no role yet and is from outside, so she may still be a customer and the mark holds.
    // Once she becomes "other" below, nobody is left to support it and it goes, with a single
    // change reported.
    c().setRole(bob, PersonRole::coworker, call);
    EXPECT_TRUE(c().overrides().count("s"));
    EXPECT_TRUE(c().teammates().contains("bob@acme.com"));
    changes = 0;
    c().setRole(ann, PersonRole::other, call);
    EXPECT_FALSE(c().overrides().count("s"));
    EXPECT_EQ(changes, 1);

    // A customer role takes the guest out of the teammates; "other" leaves them alone.
    c().setRole(bob, PersonRole::customer, call);
    EXPECT_FALSE(c().teammates().contains("bob@acme.com"));
    EXPECT_EQ(c().roles().at("bob@acme.com"), "customer");
}

TEST_F(ClassifierTest, RoleOfAGuest)
{
    struct Case {
        const char* what;
        CustomerCall::Guest guest;
        // Matters just for an outside guest who has no valid role and is no teammate: customer
        // when true, other when false.
        bool onCustomerCall;
        PersonRole expected;
    };
    // Both entries are for outside guests: "prospect" is a valid role and wins outright, while
    // "boss" is not, so zed is judged by side and by the kind of call.
    Defaults::shared().set(CallClassifier::kRolesKey, mapOf({{"ann@client.io", "prospect"}, {"zed@client.io", "boss"}}));
    Defaults::shared().set(CallClassifier::kTeammatesKey, QStringList{"pat@partner.com"});
    restart();
    const std::vector<Case> cases = {
        {"stored role", ann, false, PersonRole::prospect},
        {"internal guest", bob, true, PersonRole::coworker},
        {"outside teammate", guest("pat@partner.com"), true, PersonRole::coworker},
        {"outside on a customer call, invalid role", guest("zed@client.io"), true, PersonRole::customer},
        {"outside elsewhere", guest("zed@client.io"), false, PersonRole::other},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(c().role(test.guest, test.onCustomerCall), test.expected);
    }
}

TEST_F(ClassifierTest, OrganisationIsTakenOnlyWithAList)
{
    // Without a list the name is dropped too, and no change is reported. An empty list is
    // different: it is an answer, and clears what was held.
    c().setOrganization(QStringLiteral("Acme"), std::nullopt);
    EXPECT_EQ(c().organizationName(), std::nullopt);
    EXPECT_EQ(changes, 0);

    // Three entries here and 600 below make 603. The bound applies before the check for "@": the
    // first 500 are these three and p0 to p496, and dropping "no-address" leaves 499. Addresses
    // are trimmed and lowercased.
    QStringList emails{" Bob@Acme.com\t", "no-address", "\tcy@acme.com "};
    for (int i = 0; i < 600; ++i)
        emails << QStringLiteral("p%1@acme.com").arg(i);
    c().setOrganization(QStringLiteral("  Acme Inc\n"), emails);
    EXPECT_EQ(c().organizationName(), "Acme Inc");
    EXPECT_EQ(c().colleagues().size(), 2 + 497); // the first 500 handed over, one without "@"
    EXPECT_TRUE(c().colleagues().contains("bob@acme.com"));
    EXPECT_TRUE(c().colleagues().contains("cy@acme.com"));
    EXPECT_FALSE(c().colleagues().contains("p497@acme.com"));
    EXPECT_EQ(Defaults::shared().string(CallClassifier::kOrganizationKey), "Acme Inc");
    EXPECT_EQ(Defaults::shared().list(CallClassifier::kColleaguesKey)->size(), 499);
    EXPECT_EQ(changes, 1);

    // The name differs from the first call by its spaces alone, so it is compared after trimming
    // and nothing is reported.
    c().setOrganization(QStringLiteral("Acme Inc"), emails); // the same
    EXPECT_EQ(changes, 1);

    // Local sign-out hands over no name and an empty list, through the sign-in session's hook.
    SignOutHooks::shared().organization(std::nullopt, QStringList{});
    EXPECT_TRUE(c().colleagues().isEmpty());
    EXPECT_EQ(c().organizationName(), std::nullopt);
    EXPECT_FALSE(Defaults::shared().contains(CallClassifier::kOrganizationKey));
    EXPECT_EQ(changes, 2);

    // A classifier that is gone leaves the hook to the session's own stand-in.
    classifier.reset();
    // The hook must stay callable after the classifier is destroyed, and no longer reach into it;
    // the organisation is still written to the defaults for the next classifier to load.
    SignOutHooks::shared().organization(QStringLiteral("Other"), QStringList{"a@other.com"});
    EXPECT_EQ(Defaults::shared().string(CallClassifier::kOrganizationKey), "Other");
}

TEST_F(ClassifierTest, CreationReadsWhatIsReadableAndDropsTheOldLayout)
{
    Defaults& d = Defaults::shared();
    // A whole number is accepted where a fraction is expected and reads as 1.0, so one such value
    // does not cost the map.
    d.set(CallClassifier::kVerdictsKey, mapOf({{"k1", 0.7}, {"k2", qint64(1)}}));
    d.set(CallClassifier::kNamesKey, mapOf({{"a@x.io", "A"}, {"b@x.io", 3}})); // one mistyped value
    d.set(CallClassifier::kOverridesKey, QStringLiteral("not a map"));
    d.set(CallClassifier::kTeammatesKey, QVariantList{"a@x.io", 5});
    d.set(CallClassifier::kColleaguesKey, QStringList{"c@x.io"});
    d.set(CallClassifier::kOrganizationKey, QStringLiteral("Org"));
    d.set(QStringLiteral("calendarFrequentSeries"), QStringList{"s"});
    // The old teammates are deleted, not carried over, which is why the teammates are expected to
    // be empty below.
    d.set(QStringLiteral("calendarTeammates"), QStringList{"old@x.io"});
    restart();

    EXPECT_EQ(c().verdicts(), (std::map<QString, double>{{"k1", 0.7}, {"k2", 1.0}}));
    EXPECT_TRUE(c().names().empty());
    EXPECT_TRUE(c().overrides().empty());
    EXPECT_TRUE(c().teammates().isEmpty());
    EXPECT_EQ(c().colleagues(), QSet<QString>{"c@x.io"});
    EXPECT_EQ(c().organizationName(), "Org");
    EXPECT_FALSE(d.contains(QStringLiteral("calendarFrequentSeries")));
    EXPECT_FALSE(d.contains(QStringLiteral("calendarTeammates")));
    EXPECT_FALSE(c().asking());
    EXPECT_LT(c().nextTry(), time->now());
}

TEST_F(ClassifierTest, TeammatesPastTheirBoundAreEmptied)
{
    // Exactly 500 are still within the bound. The next one empties the set instead of pushing out
    // an old entry, in memory and in the defaults; teammates can be learnt again from the
    // calendar.
    QStringList many;
    for (int i = 0; i < 500; ++i)
        many << QStringLiteral("t%1@acme.com").arg(i);
    Defaults::shared().set(CallClassifier::kTeammatesKey, many);
    restart();
    const CustomerCall call = meeting("s", "Pricing", {colleague("new@acme.com")});
    c().setRole(call.guests[0], PersonRole::coworker, call);
    EXPECT_TRUE(c().teammates().isEmpty());
    EXPECT_EQ(Defaults::shared().list(CallClassifier::kTeammatesKey)->size(), 0);
}

// The user's own entries give up their oldest when full, in the order they were written (a
// rewrite counts as new), across restarts; entries an older version stored without an order are
// the oldest of all.
TEST_F(ClassifierTest, HandFilledStoresEvictTheirOldestEntries)
{
    struct Case {
        const char* what;
        QString key;
        QString orderKey;
        int limit;
        QVariant value; // of the prefilled entries
        // Writes one entry under the given name through the same call the user's action makes, so
        // that eviction and order are tested on the real path.
        std::function<void(CallClassifier&, const QString&)> write;
    };
    const std::vector<Case> cases = {
        {"overrides", CallClassifier::kOverridesKey, CallClassifier::kOverridesOrderKey, 500, true,
         [](CallClassifier& c, const QString& k) { c.set(meeting(k, "T", {}), false); }},
        {"roles", CallClassifier::kRolesKey, CallClassifier::kRolesOrderKey, 2000, "other",
         [](CallClassifier& c, const QString& k) { c.setRole(guest(k), PersonRole::other, meeting("s", "T", {})); }},
        {"typed names", CallClassifier::kTypedNamesKey, CallClassifier::kTypedNamesOrderKey, 2000, "Name",
         [](CallClassifier& c, const QString& k) { c.rename(guest(k), QStringLiteral("Typed")); }},
    };
    // Zero padding makes the order by text the same as the order by number, so k0100 sorts before
    // k0200.
    const auto name = [](int i) { return QStringLiteral("k%1").arg(i, 4, 10, QLatin1Char('0')); };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        resetDefaults();
        // Full: every entry listed newest-first except k0100 and k0200, which no order names.
        QVariantMap stored;
        QStringList order;
        for (int i = 0; i < test.limit; ++i) {
            stored.insert(name(i), test.value);
            // The order list runs from oldest to newest, and prepending puts the highest number in
            // front as the oldest. Age therefore runs against the order of the names, and evicting
            // by name would be caught.
            if (i != 100 && i != 200)
                order.prepend(name(i));
        }
        Defaults::shared().set(test.key, stored);
        Defaults::shared().set(test.orderKey, order);
        restart();

        test.write(c(), "new1");
        const auto held = [&] { return Defaults::shared().map(test.key).value_or(QVariantMap()); };
        EXPECT_EQ(held().size(), test.limit);
        // Of the two entries without an order, the one that sorts first goes; k0200 is the next in
        // line.
        EXPECT_FALSE(held().contains(name(100)));
        EXPECT_TRUE(held().contains(name(200)));
        EXPECT_TRUE(held().contains("new1"));

        // Rewriting moves this entry from oldest to newest. After the restart, new2 pushes out
        // k0200, the last without an order, and new3 pushes out the entry numbered limit - 2,
        // which is now the oldest listed. With a limit of 500, k0498 goes and k0499 stays.
        test.write(c(), name(test.limit - 1)); // the oldest listed, written again
        restart();
        test.write(c(), "new2");
        test.write(c(), "new3");
        EXPECT_EQ(held().size(), test.limit);
        EXPECT_FALSE(held().contains(name(200)));
        EXPECT_FALSE(held().contains(name(test.limit - 2)));
        EXPECT_TRUE(held().contains(name(test.limit - 1)));
        EXPECT_TRUE(held().contains("new1"));
        // The two entries that had no order are gone by now, so the list names as many entries as
        // the store holds.
        EXPECT_EQ(Defaults::shared().list(test.orderKey)->size(), test.limit);
        EXPECT_EQ(Defaults::shared().list(test.orderKey)->constLast().toString(), "new3");
        EXPECT_EQ(held().value("new3").typeId(), test.value.typeId()); // the stored shape stays
    }
}

TEST_F(ClassifierTest, BothKeysOfATypedCompanyFitAFullStore)
{
    // The store is exactly full and has no order list, so entries go by name. One typed company
    // needs two places: c0000 and c0001 go, c0002 stays, and writing the second key must not push
    // out the first.
    QVariantMap stored;
    for (int i = 0; i < 2000; ++i)
        stored.insert(QStringLiteral("c%1").arg(i, 4, 10, QLatin1Char('0')), "Co");
    Defaults::shared().set(CallClassifier::kCompaniesKey, stored);
    restart();

    c().setCompany(QStringLiteral("Client"), meeting("s", "Pricing", {ann}));
    EXPECT_EQ(c().companies().size(), 2000u);
    EXPECT_EQ(c().companies().at("client.io"), "Client");
    EXPECT_EQ(c().companies().at("meeting s"), "Client");
    EXPECT_FALSE(c().companies().count("c0000"));
    EXPECT_FALSE(c().companies().count("c0001"));
    EXPECT_TRUE(c().companies().count("c0002"));

    restart();
    EXPECT_EQ(c().companies().size(), 2000u);
    // Both keys exist already, so the size stays at 2000 and no room has to be made.
    c().setCompany(QStringLiteral("Client Two"), meeting("s", "Pricing", {ann})); // rewrites: nothing goes
    EXPECT_TRUE(c().companies().count("c0002"));
}
