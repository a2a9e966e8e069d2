/*
 * Checks what a bounded buffer of call audio, speaker texts and controls holds on to and what it
 * lets go. Each row of the main table fills a fresh KeptAudio and then looks at what is left.
 * Frames go in through append, which adds to their channel's seconds and applies the limits; texts
 * and controls are pushed straight into items, so they count against a limit only at the next
 * append or trim. Over a limit the oldest item that is not a control goes, whatever its channel.
 */
#include "session/KeptAudio.h"

#include "AudioFrame.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lumaret;
using lumaret::testing::frame;

namespace {

// The number makes each text distinct, so a check can tell which ones went.
KeptAudio::Item text(int n)
{
    return KeptAudio::Text{QByteArray("{\"type\":\"speakers\",\"n\":") + QByteArray::number(n) + "}"};
}

// The JSON is the same for each control; only the time tells two of them apart.
KeptAudio::Item control(double at)
{
    return KeptAudio::Control{QByteArray(R"({"action":"pause","type":"control"})"), at, std::nullopt};
}

// The first byte of a frame is its channel. Texts and controls give a null pointer here, so their
// bytes are not read.
int countAudio(const KeptAudio& k, quint8 channel)
{
    int n = 0;
    for (const auto& item : k.items)
        if (const auto* a = std::get_if<KeptAudio::Audio>(&item); a && quint8(a->frame.at(0)) == channel)
            ++n;
    return n;
}

// The index is the position in the Item variant: the rows use 1 for texts and 2 for controls, so
// reordering the alternatives would change what they count.
int countKind(const KeptAudio& k, size_t index)
{
    int n = 0;
    for (const auto& item : k.items)
        n += item.index() == index ? 1 : 0;
    return n;
}

// One channel byte, then two-byte samples at 24000 a second; a leftover odd byte adds nothing. 962
// bytes: 961 / 2 = 480 whole samples, 0.02 s, the same as 961 bytes.
TEST(KeptAudio, DurationOfAFrame)
{
    const struct {
        int bytes;
        double seconds;
    } cases[] = {
        {961, 0.02}, {962, 0.02}, {963, 0.02 + 1.0 / 24000}, {1, 0}, {2, 0}, {3, 1.0 / 24000}, {48001, 1.0}, {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(KeptAudio::duration(QByteArray(c.bytes, '\0')), c.seconds) << c.bytes << " bytes";
}

struct Case {
    const char* name;
    std::function<void(KeptAudio&)> fill;
    std::function<void(const KeptAudio&)> check;
};

TEST(KeptAudio, Limits)
{
    const Case cases[] = {
        {"eleven seconds of microphone keep the newest ten (500 frames)",
         [](KeptAudio& k) {
             for (int i = 0; i < 550; ++i)
                 k.append(frame(0, i));
         },
         [](const KeptAudio& k) {
             // A failed ASSERT leaves only this lambda, which is enough to keep front() from being
             // read on an empty list.
             ASSERT_EQ(k.items.size(), 500u);
             EXPECT_EQ(std::get<KeptAudio::Audio>(k.items.front()).frame, frame(0, 50));
             EXPECT_NEAR(k.seconds.at(0), 10.0, 1e-9);
         }},
        {"advertised: eleven seconds all stay",
         [](KeptAudio& k) {
             k.advertised = true;
             for (int i = 0; i < 550; ++i)
                 k.append(frame(0, i));
         },
         [](const KeptAudio& k) {
             EXPECT_EQ(k.items.size(), 550u);
             EXPECT_NEAR(k.seconds.at(0), 11.0, 1e-9);
         }},
        {"advertised: up to thirty seconds a channel",
         [](KeptAudio& k) {
             // 1600 frames are 32 s, so the oldest 100 go. The 1500 left are more than the 1200
             // items of the rows below: that limit does not cut in here.
             k.advertised = true;
             for (int i = 0; i < 1600; ++i)
                 k.append(frame(1, i));
         },
         [](const KeptAudio& k) {
             EXPECT_EQ(k.items.size(), 1500u);
             EXPECT_NEAR(k.seconds.at(1), 30.0, 1e-9);
         }},
        {"25 s while advertised is cut to 10 s when the advertised state ends",
         [](KeptAudio& k) {
             k.advertised = true;
             for (int i = 0; i < 1250; ++i)
                 k.append(frame(0, i));
             k.advertised = false;
             // Changing the flag drops nothing by itself; trim applies the shorter limit. 1250 -
             // 500 = 750 is the first frame left.
             k.trim();
         },
         [](const KeptAudio& k) {
             EXPECT_EQ(k.items.size(), 500u);
             EXPECT_EQ(std::get<KeptAudio::Audio>(k.items.front()).frame, frame(0, 750));
         }},
        {"two channels of 6 s plus 700 speaker messages fit into 1200 items, oldest first",
         [](KeptAudio& k) {
             for (int i = 0; i < 700; ++i)
                 k.items.push_back(text(i));
             // 6 s a channel stays under the 10 s limit, so only the item count can push anything
             // out: 700 + 600 = 1300, 100 too many.
             for (int i = 0; i < 300; ++i) {
                 k.append(frame(0, i));
                 k.append(frame(1, i));
             }
         },
         [](const KeptAudio& k) {
             EXPECT_EQ(k.items.size(), 1200u);
             // 100 messages went, all of them speaker texts, the oldest.
             EXPECT_EQ(countKind(k, 1), 600);
             EXPECT_EQ(k.items.front(), text(100));
             EXPECT_EQ(countAudio(k, 0), 300);
             EXPECT_EQ(countAudio(k, 1), 300);
         }},
        {"item limit takes audio and texts alike",
         [](KeptAudio& k) {
             for (int i = 0; i < 400; ++i) {
                 k.append(frame(0, i));
                 k.items.push_back(text(i));
                 k.trim();
                 k.append(frame(1, i));
             }
         },
         [](const KeptAudio& k) {
             EXPECT_EQ(k.items.size(), 1200u);
             EXPECT_EQ(countAudio(k, 0) + countAudio(k, 1) + countKind(k, 1), 1200);
             // The running seconds must stay in step with the frames still in the list.
             EXPECT_NEAR(k.seconds.at(0), countAudio(k, 0) * 0.02, 1e-9);
             EXPECT_NEAR(k.seconds.at(1), countAudio(k, 1) * 0.02, 1e-9);
         }},
        {"a channel over its limit drops the oldest item even of the other channel",
         [](KeptAudio& k) {
             for (int i = 0; i < 10; ++i)
                 k.append(frame(1, i));
             for (int i = 0; i < 495; ++i)
                 k.append(frame(0, i));
             // 495 frames are 9.9 s, so this makes about 10.02 s. Dropping channel 1's ten frames
             // does not shorten channel 0; one of its own 0.02 s frames must go too, which leaves
             // 494 short frames and this long one.
             k.append(frame(0, 100, 961 * 6)); // 0.12 s: channel 0 now over by 0.02 s
         },
         [](const KeptAudio& k) {
             // The oldest (channel 1) goes first, then channel 0's oldest until it is within.
             EXPECT_LE(k.seconds.at(0), 10.0001);
             EXPECT_EQ(countAudio(k, 1), 0);
             EXPECT_NEAR(k.seconds.at(1), 0, 1e-9);
             EXPECT_EQ(countAudio(k, 0), 495);
         }},
        {"within the tolerance is not over",
         [](KeptAudio& k) {
             for (int i = 0; i < 500; ++i)
                 k.append(frame(0, i));
             // The zero first byte puts it in channel 0, just past 10 s.
             k.append(QByteArray(5, '\0')); // + 2/24000 s = 0.0000833 s
         },
         [](const KeptAudio& k) {
             EXPECT_EQ(k.items.size(), 501u);
         }},
        {"controls are never dropped, however old",
         [](KeptAudio& k) {
             k.items.push_back(control(1));
             k.items.push_back(control(2));
             // 650 frames a channel are 13 s each, so trimming has to reach past the two controls
             // at the front to find audio.
             for (int i = 0; i < 1300; ++i)
                 k.append(frame(i % 2, i));
         },
         [](const KeptAudio& k) {
             EXPECT_EQ(k.items[0], control(1));
             EXPECT_EQ(k.items[1], control(2));
             EXPECT_EQ(countKind(k, 2), 2);
             EXPECT_EQ(countAudio(k, 0) + countAudio(k, 1), 1000); // 10 s each
         }},
        {"a buffer of controls only is never trimmed",
         [](KeptAudio& k) {
             for (int i = 0; i < 1500; ++i)
                 k.items.push_back(control(i));
             // Over 1200 items with nothing that may go: trim must still end.
             k.trim();
         },
         [](const KeptAudio& k) {
             EXPECT_EQ(k.items.size(), 1500u);
         }},
        {"an empty frame is not kept",
         [](KeptAudio& k) {
             // Without a first byte there is no channel, so no entry in seconds may appear either.
             k.append(QByteArray());
         },
         [](const KeptAudio& k) {
             EXPECT_TRUE(k.items.empty());
             EXPECT_TRUE(k.seconds.empty());
         }},
        {"clear empties everything",
         [](KeptAudio& k) {
             k.advertised = true;
             k.append(frame(0));
             k.items.push_back(control(1));
             k.clear();
         },
         [](const KeptAudio& k) {
             EXPECT_TRUE(k.items.empty());
             EXPECT_TRUE(k.seconds.empty());
             EXPECT_FALSE(k.advertised);
             EXPECT_EQ(k.longestChannel(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeptAudio kept;
        c.fill(kept);
        c.check(kept);
    }
}

// The longest single channel, not the sum: 0.06 s and 0.1 s give 0.1, and an empty buffer gives 0.
TEST(KeptAudio, LongestChannel)
{
    KeptAudio kept;
    EXPECT_EQ(kept.longestChannel(), 0);
    for (int i = 0; i < 3; ++i)
        kept.append(frame(0, i));
    for (int i = 0; i < 5; ++i)
        kept.append(frame(1, i));
    EXPECT_NEAR(kept.longestChannel(), 0.1, 1e-12);
}

} // namespace
