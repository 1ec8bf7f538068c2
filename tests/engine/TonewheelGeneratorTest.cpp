/*
 * Tests of the tone-wheel generator and its scanner, checked against numbers rebuilt by hand. Most
 * tests use the PreparedTonewheel fixture's generator g, which they treat as running at 48 kHz.
 * Each expected sample is built from wheelOutput, the key's envelope, velocity and drawbar level,
 * times the 0.08 mix scale; sums start from 0.0f to keep the generator's order of additions, so
 * exact equality holds. Each note-on draws random contact timing, so two generators stay in step
 * only if they are prepared alike and take the same number of note-ons in the same order. Block
 * processing is checked against one sample at a time.
 */
#include "InstructionSets.h"
#include "Scanner.h"
#include "TonewheelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

using namespace tonewheeltest;

TEST_F (PreparedTonewheel, NotesOutsideTheKeyboardChangeNothing)
{
    // The copy is the reference: its keys and random draws are untouched, so any change made by
    // the out-of-range notes below would show up as a difference.
    TonewheelGenerator untouched = g;

    // 35 and 97 sit just past each end of the 36 to 96 range the other tests play; -1 and 128 are
    // outside MIDI.
    for (int note : { 35, 97, -1, 128 })
    {
        g.noteOn (note, 1.0f);
        g.noteOff (note);
    }

    for (const auto& key : g.getKeys())
        EXPECT_FALSE (key.active);

    // No random draws were used up: the same note now gets the same contacts.
    g.noteOn (60, 1.0f);
    // Both generators now take their first draws for key 60, so equal delays prove the ignored
    // notes consumed none.
    untouched.noteOn (60, 1.0f);
    for (int j = 0; j < 9; ++j)
        EXPECT_EQ (keyOf (g, 60).contactDelay[j], keyOf (untouched, 60).contactDelay[j]);

    // All nine drawbars are out, so any leftover key state would be heard.
    const auto s = withDrawbars ({ 0, 1, 2, 3, 4, 5, 6, 7, 8 });
    for (int n = 0; n < 500; ++n)
        ASSERT_EQ (renderSample (g, s), renderSample (untouched, s));
}

TEST_F (PreparedTonewheel, ContactTimingIsRandomWithinTwoAndAHalfMsAndRepeatable)
{
    // A second generator prepared at the same rate draws the same sequence, so every press must
    // give identical delays on both.
    TonewheelGenerator twin;
    twin.prepare (48000.0);

    int longest = 0;
    int shortest = 1000;
    for (int i = 0; i < 200; ++i)
    {
        // 7 and 61 share no factor, so this walks over all 61 keys from 36 to 96; the 200 presses
        // revisit keys and each re-press draws again.
        const int note = 36 + (i * 7) % 61;
        g.noteOn (note, 0.5f);
        twin.noteOn (note, 0.5f);

        for (int j = 0; j < 9; ++j)
        {
            const auto& key = keyOf (g, note);
            EXPECT_EQ (key.contactDelay[j], keyOf (twin, note).contactDelay[j]);
            EXPECT_GE (key.bounce[j], 0.25f);
            EXPECT_LE (key.bounce[j], 0.5f);
            longest = std::max (longest, key.contactDelay[j]);
            shortest = std::min (shortest, key.contactDelay[j]);
        }
    }
    // 2.5 ms at 48 kHz is 120 samples, so delays run 0 to 119; the 110 and 10 bounds check that
    // the draws reach both ends of the range.
    EXPECT_LE (longest, 119);
    EXPECT_GE (longest, 110) << "delays should spread over the whole 2.5 ms";
    EXPECT_GE (shortest, 0);
    EXPECT_LE (shortest, 10);
}

TEST (TonewheelKeys, EveryNoteOnUsesTheSameNumberOfDrawsAndPrepareDoesNotReseed)
{
    // Both start fresh; a presses key 40 and b key 90, then both press 60, and equal delays show
    // the number of draws does not depend on the key.
    TonewheelGenerator a, b;
    a.prepare (48000.0);
    b.prepare (48000.0);

    a.noteOn (40, 1.0f);
    b.noteOn (90, 1.0f); // another key, the same number of draws
    a.noteOn (60, 1.0f);
    b.noteOn (60, 1.0f);
    for (int j = 0; j < 9; ++j)
        EXPECT_EQ (keyOf (a, 60).contactDelay[j], keyOf (b, 60).contactDelay[j]);

    // Snapshot of key 60's delays, compared after prepare: a second prepare must not bring the
    // earlier contact delays back.
    int before[9];
    std::copy (std::begin (keyOf (a, 60).contactDelay), std::end (keyOf (a, 60).contactDelay), before);
    a.prepare (48000.0);
    a.noteOn (60, 1.0f);
    EXPECT_FALSE (std::equal (std::begin (before), std::end (before), std::begin (keyOf (a, 60).contactDelay)));
}

TEST (TonewheelGenerator, ResetStartsOverLikeAFreshGenerator)
{
    // Wheels, keys, percussion, scanner and output filters all in motion, then
    // reset; against a generator that has drawn the same contact timings and
    // never sounded. Only wheels without a pickup filter are heard afterwards:
    // the pickup filters carry their state across prepare and reset alike.
    for (const double rate : { 8000.0, 48000.0 })
    {
        auto played = std::make_unique<TonewheelGenerator>();
        auto fresh = std::make_unique<TonewheelGenerator>();
        played->prepare (rate);
        fresh->prepare (rate);
        // Both press the same two notes so they draw the same contact timings before one is played
        // and reset.
        for (auto* g : { played.get(), fresh.get() })
        {
            g->noteOn (48, 1.0f);
            g->noteOn (84, 0.5f);
        }

        Settings loud = withDrawbars ({ 0, 1, 2, 3, 4, 5, 6, 7, 8 });
        loud.percussion = true;
        loud.keyClick = 1.0f;
        loud.chorus = 0.6f;
        std::vector<float> a (700), b (700);
        played->process (a, withScannerMode (loud));
        played->noteOff (84);
        played->process (a, withScannerMode (loud));

        // The played generator is reset while the fresh one is prepared again; from here the two
        // must agree sample for sample.
        played->reset();
        fresh->prepare (rate);
        Settings s = withDrawbars ({ bar16 }); // key 60's wheel 25 and its neighbours: no pickup filter
        s.keyClick = 1.0f;
        s.chorus = 0.6f;
        played->process (a, withScannerMode (s));
        // Keys 48 and 84 sounded before the reset; afterwards nothing is heard until a new
        // note-on.
        EXPECT_TRUE (std::all_of (a.begin(), a.end(), [] (float x) { return x == 0.0f; })) << rate << " Hz: silent until a key goes down";
        fresh->process (b, withScannerMode (s));

        // Each generator has taken two note-ons before this one, so key 60 gets the same contact
        // delays on both.
        played->noteOn (60, 0.8f);
        fresh->noteOn (60, 0.8f);
        for (int round = 0; round < 3; ++round)
        {
            played->process (a, withScannerMode (s));
            fresh->process (b, withScannerMode (s));
            ASSERT_EQ (a, b) << rate << " Hz, round " << round;
        }
    }
}

TEST_F (PreparedTonewheel, OneFullDrawbarSoundsExactlyItsWheelUnderTheEnvelope)
{
    const auto s = withDrawbars ({ bar8 });
    g.noteOn (69, 0.75f);
    // Samples the 8' contact waits before it closes; until then the mix is exactly zero.
    const int delay = keyOf (g, 69).contactDelay[bar8];

    int attackSamples = 0;
    for (int n = 1; n <= 400; ++n)
    {
        // Note 69's 8' drawbar sounds wheel 46 (note minus 23), scaled by the envelope, the 0.75
        // velocity and the 0.08 mix scale.
        const float mix = renderKeys (g, s);
        const auto& key = keyOf (g, 69);

        if (n <= delay)
            ASSERT_EQ (mix, 0.0f) << "contact still open at sample " << n;
        else
            ASSERT_EQ (mix, (0.0f + wheelOutput (g, 46) * key.envelope * 0.75f) * 0.08f) << "sample " << n;

        if (attackSamples == 0 && key.envelope == 1.0f)
            attackSamples = n;
    }
    // First sample at which the envelope reaches 1.0: 5 ms at 48 kHz is 240 samples.
    EXPECT_NEAR (attackSamples, 240, 1) << "5 ms attack at 48 kHz";

    g.noteOff (69);
    int releaseSamples = 0;
    // Counts samples until the key goes inactive; the 5000 cap ends the loop if it never does. 25
    // ms at 48 kHz is 1200 samples.
    while (keyOf (g, 69).active && releaseSamples < 5000)
    {
        renderKeys (g, s);
        ++releaseSamples;
    }
    EXPECT_NEAR (releaseSamples, 1200, 1) << "25 ms release at 48 kHz";
    EXPECT_EQ (renderKeys (g, s), 0.0f);
}

TEST_F (PreparedTonewheel, SharedWheelsAreScaledByTheInverseSquareRootOfTheirUse)
{
    // Note 36: the 16' and the 8' drawbar both sound wheel 13.
    g.noteOn (36, 1.0f);
    const auto bass = withDrawbars ({ bar16, bar8 });
    // 400 samples outlast the 240-sample attack plus the longest contact delay of 119.
    renderKeys (g, bass, 400);
    // Wheel 13 is used twice, each use scaled by 1/sqrt 2, so together they give sqrt 2 times one
    // wheel rather than 2.
    const float gain = 1.0f / std::sqrt (2.0f);
    float mix = renderKeys (g, bass);
    EXPECT_FLOAT_EQ (mix, 2.0f * gain * wheelOutput (g, 13) * 0.08f);

    // Notes 48 and 60 an octave apart: the 4' of the lower key is the 8' of the upper, wheel 37.
    g.allNotesOff();
    g.noteOn (48, 1.0f);
    g.noteOn (60, 1.0f);
    const auto octave = withDrawbars ({ bar8, bar4 });
    renderKeys (g, octave, 400);
    mix = renderKeys (g, octave);
    // Key 48's 8' and 4' are wheels 25 and 37; key 60's are 37 and 49, so only wheel 37 is shared.
    const float expected = wheelOutput (g, 25) + 2.0f * gain * wheelOutput (g, 37) + wheelOutput (g, 49);
    EXPECT_NEAR (mix, expected * 0.08f, 1.0e-6f);
}

TEST_F (PreparedTonewheel, APushedInDrawbarKeepsItsContactWaiting)
{
    g.noteOn (60, 1.0f);
    Settings s = withDrawbars ({ bar16 });
    // The 8' contact's delay while only the 16' drawbar is out.
    const int delay = keyOf (g, 60).contactDelay[bar8];

    renderKeys (g, s, 300);
    // While its drawbar is in, the contact's countdown does not advance.
    EXPECT_EQ (keyOf (g, 60).contactDelay[bar8], delay);
    EXPECT_FALSE (keyOf (g, 60).contactClosed[bar8]);

    s.drawbars[bar8] = 1.0f;
    int samples = 0;
    while (! keyOf (g, 60).contactClosed[bar8] && samples < 1000)
    {
        renderKeys (g, s);
        ++samples;
    }
    // Once the drawbar comes out the countdown starts, closing the contact after delay + 1
    // samples.
    EXPECT_EQ (samples, delay + 1);
}

TEST_F (PreparedTonewheel, AllNotesOffSilencesEveryKeyAtOnce)
{
    const auto s = withDrawbars ({ bar8, bar4 });
    for (int note : { 48, 55, 60 })
        g.noteOn (note, 1.0f);
    renderKeys (g, s, 200);
    const float envelopeBefore = keyOf (g, 55).envelope;

    // allNotesOff deactivates every key at once with no release ramp: the next sample is silent
    // and the envelope keeps its last value.
    g.allNotesOff();
    EXPECT_EQ (renderKeys (g, s), 0.0f);
    EXPECT_FALSE (keyOf (g, 55).active);
    EXPECT_EQ (keyOf (g, 55).envelope, envelopeBefore);
}

// ---------------------------------------------------------------------------
// Percussion

TEST_F (PreparedTonewheel, OnlyTheFirstNoteOfAChordOrALegatoPhraseTakesPercussion)
{
    // The chord arrives with no samples between presses: only the first key takes percussion,
    // which then disarms to 0.
    g.noteOn (60, 1.0f);
    g.noteOn (64, 1.0f);
    g.noteOn (67, 1.0f);
    EXPECT_TRUE (keyOf (g, 60).percussionTriggered);
    EXPECT_FALSE (keyOf (g, 64).percussionTriggered);
    EXPECT_FALSE (keyOf (g, 67).percussionTriggered);
    EXPECT_EQ (g.getPercussionArmed(), 0.0f);

    // Legato: each key pressed before the last one is released.
    TonewheelGenerator legato;
    legato.prepare (48000.0);
    const Settings s;
    legato.noteOn (60, 1.0f);
    // 4800 samples (100 ms) pass with a key held; 62 goes down before 60 comes up, so there is
    // never a key-free gap in which to re-arm.
    renderKeys (legato, s, 4800);
    legato.noteOn (62, 1.0f);
    legato.noteOff (60);
    renderKeys (legato, s, 4800);
    legato.noteOn (64, 1.0f);
    EXPECT_TRUE (keyOf (legato, 60).percussionTriggered);
    EXPECT_FALSE (keyOf (legato, 62).percussionTriggered);
    EXPECT_FALSE (keyOf (legato, 64).percussionTriggered);
}

TEST (TonewheelPercussion, ReArmsOnlyAfterSixtyTwoAndAHalfMsWithNoKeyHeld)
{
    const struct
    {
        double gapMs;
        float armed;
        bool triggers;
    } cases[] = { { 50.0, 0.4f, false }, { 70.0, 0.56f, true } };

    for (const auto& c : cases)
    {
        TonewheelGenerator g;
        g.prepare (48000.0);
        const Settings s;
        g.noteOn (60, 1.0f);
        // While any key is held the armed level stays at zero.
        renderKeys (g, s, 4800); // held: no re-arm
        EXPECT_EQ (g.getPercussionArmed(), 0.0f);

        g.noteOff (60);
        renderKeys (g, s, samplesFor (c.gapMs / 1000.0, 48000.0));
        EXPECT_NEAR (g.getPercussionArmed(), c.armed, 1.0e-3f) << c.gapMs << " ms";

        g.noteOn (64, 1.0f);
        EXPECT_EQ (keyOf (g, 64).percussionTriggered, c.triggers) << c.gapMs << " ms";
    }
}

TEST (TonewheelPercussion, SoundsItsHarmonicWheelWithoutAnyDrawbar)
{
    const struct
    {
        int note;
        bool third;
        bool soft;
        int wheel;
    } cases[] = {
        { 60, false, false, 49 }, // 12 semitones above the 8' wheel 37
        { 60, true, false, 56 },  // 19 semitones above
        { 60, true, true, 56 },
        { 96, false, false, 85 },
        { 96, true, false, 80 }, // folded into the top octave
    };

    for (const auto& c : cases)
    {
        TonewheelGenerator g;
        g.prepare (48000.0);
        Settings s;
        s.percussion = true;
        s.percHarmonic = percHarmonicOf (c.third);
        s.percSoft = c.soft;
        g.noteOn (c.note, 1.0f);
        // Default settings have no drawbar out, so the percussion is the only source of sound.
        renderKeys (g, s, 300);

        const float level = keyOf (g, c.note).percussionLevel;
        const float mix = renderKeys (g, s);
        // Percussion term: the key's level times its harmonic wheel times 0.45, halved when soft;
        // the mix also scales it by the envelope and 0.08.
        const float term = level * wheelOutput (g, c.wheel) * 0.45f * (c.soft ? 0.5f : 1.0f);
        EXPECT_FLOAT_EQ (mix, term * keyOf (g, c.note).envelope * 0.08f) << "note " << c.note << " wheel " << c.wheel;
        EXPECT_NE (mix, 0.0f);
    }
}

TEST (TonewheelPercussion, DecaysAtTheNormalOrFastRate)
{
    const struct
    {
        bool fast;
        // Decay rates of 0.92 and 4.6 per second; after 48000 samples (1 s) the level should be
        // exp(-rate), within 1 %.
        double levelAfterOneSecond; // exp (-rate)
    } cases[] = { { false, std::exp (-0.92) }, { true, std::exp (-4.6) } };

    for (const auto& c : cases)
    {
        TonewheelGenerator g;
        g.prepare (48000.0);
        Settings s;
        s.percussion = true;
        s.percFast = c.fast;
        g.noteOn (60, 1.0f);
        renderKeys (g, s, 48000);
        EXPECT_NEAR (keyOf (g, 60).percussionLevel, c.levelAfterOneSecond, c.levelAfterOneSecond * 0.01)
            << (c.fast ? "fast" : "normal");
    }
}

TEST_F (PreparedTonewheel, SwitchingPercussionOffFreezesItsLevelUntilSwitchedOnAgain)
{
    Settings s;
    s.percussion = true;
    g.noteOn (60, 1.0f);
    renderKeys (g, s, 1000);
    // After 1000 samples the level has decayed below 1.
    const float level = keyOf (g, 60).percussionLevel;
    EXPECT_LT (level, 1.0f);

    s.percussion = false;
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ (renderKeys (g, s), 0.0f) << "no drawbar and no percussion: silence";
    // While percussion is off the level does not decay.
    EXPECT_EQ (keyOf (g, 60).percussionLevel, level);

    s.percussion = true;
    EXPECT_NE (renderKeys (g, s), 0.0f);
    // Switched back on, it decays again from the frozen level.
    EXPECT_LT (keyOf (g, 60).percussionLevel, level);
}

// ---------------------------------------------------------------------------
// Key click: contact bounce and release click

TEST_F (PreparedTonewheel, ContactBounceIsADecayingBurstOfTheContactsWheel)
{
    Settings s = withDrawbars ({ bar8 });
    s.keyClick = 1.0f;
    g.noteOn (69, 1.0f);

    int burstSamples = 0;
    for (int n = 0; n < 1200; ++n)
    {
        // Read before rendering, so checks apply from the sample on which the contact closes; a
        // delay of 0 counts as closed.
        const bool closed = keyOf (g, 69).contactClosed[bar8] || keyOf (g, 69).contactDelay[bar8] == 0;
        const float bounce = keyOf (g, 69).bounce[bar8];
        const float mix = renderKeys (g, s);
        if (! closed)
            continue;

        const float w = wheelOutput (g, 46);
        const float envelope = keyOf (g, 69).envelope;
        if (bounce > 0.001f)
        {
            ++burstSamples;
            // The burst adds bounce times the wheel times 5 times key click to the wheel itself;
            // bounce then decays by 0.991 per sample.
            ASSERT_EQ (mix, ((0.0f + bounce * w * 5.0f * 1.0f) + 1.0f * w) * envelope * 1.0f * 0.08f);
            ASSERT_EQ (keyOf (g, 69).bounce[bar8], bounce * 0.991f);
        }
        else
        {
            ASSERT_EQ (mix, (0.0f + w) * envelope * 1.0f * 0.08f);
        }
    }
    // From 0.25 to 0.001 at 0.991 per sample takes about 611 samples, and from 0.5 about 688,
    // hence the 610 to 690 bounds.
    EXPECT_GE (burstSamples, 610);
    EXPECT_LE (burstSamples, 690);
}

TEST_F (PreparedTonewheel, KeyClickAtZeroLeavesBounceAndClickWaiting)
{
    Settings s = withDrawbars ({ 0, 1, 2, 3, 4, 5, 6, 7, 8 });
    g.noteOn (60, 1.0f);
    // Copy of the key's state at note-on, to show that bounce does not decay with key click at
    // zero.
    const TonewheelKey atNoteOn = keyOf (g, 60);
    renderKeys (g, s, 1000);
    for (int j = 0; j < 9; ++j)
        EXPECT_EQ (keyOf (g, 60).bounce[j], atNoteOn.bounce[j]);

    g.noteOff (60);
    renderKeys (g, s, 500);
    // With key click at zero the release click stays at its full 192 samples (4 ms at 48 kHz) with
    // its phase still at 0.
    EXPECT_EQ (keyOf (g, 60).clickRemaining, 192);
    EXPECT_EQ (keyOf (g, 60).clickPhase, 0.0f);
}

TEST (TonewheelKeyClick, ReleaseClickIsFourMsOfThreeKilohertzFallingFromFullLevel)
{
    const struct
    {
        double sampleRate;
        int length;
    } cases[] = { { 44100.0, 176 }, { 48000.0, 192 }, { 96000.0, 384 } };

    for (const auto& c : cases)
    {
        TonewheelGenerator g;
        g.prepare (c.sampleRate);
        Settings s; // no drawbar, no percussion: the click alone
        s.keyClick = 1.0f;
        g.noteOn (60, 1.0f);
        renderKeys (g, s, 2000);
        g.noteOff (60);
        // Click length is 4 ms of samples, truncated: 176.4 becomes 176 at 44.1 kHz, 192 at 48 kHz
        // and 384 at 96 kHz.
        EXPECT_EQ (keyOf (g, 60).clickRemaining, c.length);

        // The click envelope starts at the whole samples of 4 ms over their exact count:
        // 1 at 48 kHz, 176 / 176.4 at 44.1 kHz.
        const float first = renderKeys (g, s);
        // The first click sample already uses the phase one step in, 3000 Hz over the rate,
        // computed in float.
        const double phase = (double) (static_cast<float> (1.0 / c.sampleRate) * 3000.0f);
        const double envelope = (double) ((float) c.length / (float) (c.sampleRate * 0.004));
        // 0.12 is the click's full level.
        const float click = static_cast<float> (std::sin (2.0 * pi * phase) * envelope * (double) 0.12f);
        EXPECT_FLOAT_EQ (first, click * keyOf (g, 60).envelope * 0.08f) << c.sampleRate;

        // The first sample is already counted, so the loop must total exactly the click's length.
        int sounding = 1;
        while (keyOf (g, 60).clickRemaining > 0)
        {
            renderKeys (g, s);
            ++sounding;
        }
        EXPECT_EQ (sounding, c.length) << c.sampleRate;
        EXPECT_EQ (renderKeys (g, s), 0.0f) << "silent once the click has run out";
        // The 25 ms key release outlasts the 4 ms click.
        EXPECT_TRUE (keyOf (g, 60).active) << "the key's release outlasts its click";
    }
}

// ---------------------------------------------------------------------------
// Vibrato/chorus scanner

TEST (TonewheelScanner, ModeFollowsTheChorusAmount)
{
    const struct
    {
        float amount;
        // Modes by amount: 3 below 0.34, 4 from 0.34, 5 from 0.51, 1 from 0.68 and 2 from 0.84.
        int mode;
    } cases[] = { { 0.0f, 3 },  { 0.02f, 3 }, { 0.3399f, 3 }, { 0.34f, 4 }, { 0.5f, 4 }, { 0.51f, 5 },
                  { 0.679f, 5 }, { 0.68f, 1 }, { 0.8399f, 1 }, { 0.84f, 2 }, { 1.0f, 2 } };

    for (const auto& c : cases)
        EXPECT_EQ (TonewheelGenerator::scannerModeFor (c.amount), c.mode) << c.amount;
}

TEST (TonewheelScanner, DelaySweepsUpToOneMsTimesDepthTimesAmount)
{
    // A ramp input shows the delay directly: the wet signal is the ramp delayed.
    const struct
    {
        float amount;
        double largestDelay; // samples at 48 kHz
        // The cases give a largest delay of 48 samples times the mode's depth times the amount,
        // with depths 0.33, 0.66 and 1.0 for modes 3, 4 and 5, and 0.66 and 1.0 for modes 1 and 2.
        float wetShare;      // 1 for vibrato, the mix for chorus
    } cases[] = {
        { 0.02f, 0.33 * 0.02 * 48.0, 0.4325f },
        { 0.4f, 0.66 * 0.4 * 48.0, 0.515f },
        { 0.6f, 1.0 * 0.6 * 48.0, 0.6f },
        { 0.75f, 0.66 * 0.75 * 48.0, 1.0f },
        { 0.9f, 0.9 * 48.0, 1.0f }, // 43.2 samples
    };

    for (const auto& c : cases)
    {
        TonewheelGenerator g;
        g.prepare (48000.0);
        const int mode = TonewheelGenerator::scannerModeFor (c.amount);

        double largest = 0.0;
        int largestAt = 0;
        double firstDelay = -1.0;
        for (int n = 1; n <= 7000; ++n) // more than one 7 Hz sweep
        {
            const float x = (float) n;
            const float y = g.processScanner (x, { .chorus = c.amount, .scannerMode = mode });
            // With a ramp input x = n, the delayed part is n - D, so x - y equals the wet share
            // times D.
            const double delay = (double) (x - y) / c.wetShare;
            // The first 100 samples are skipped because the line starts empty.
            if (firstDelay < 0.0 && n > 100) // the line is full of the ramp by now
                firstDelay = delay;
            if (delay > largest)
            {
                largest = delay;
                largestAt = n;
            }
        }
        EXPECT_NEAR (largest, c.largestDelay, 0.02) << c.amount;
        if (c.amount > 0.1f)
            EXPECT_NEAR (largestAt, 48000 / 14, 3) << "a 7 Hz triangle peaks after 1/14 s";
        EXPECT_LT (firstDelay, c.largestDelay * 0.2) << "the sweep starts from no delay";
    }
}

TEST (TonewheelScanner, BlocksGiveTheSamplesOfOneSampleAtATime)
{
    // A block writes its samples into the line before reading any back, so at
    // high rates (where the delay nearly fills the line) its passes are short.
    // 40,000 samples take the sweep at 1 MHz to the full line; 10 MHz plays as
    // the fallback rate.
    for (const double rate : { 8000.0, 48000.0, 384000.0, 1.0e6, 1.0e7 })
    {
        for (const float amount : { 0.3f, 1.0f })
        {
            for (const int mode : { 2, 5 })
            {
                Scanner blocks, samples;
                blocks.prepare (rate);
                samples.prepare (rate);
                std::vector<float> block (700);
                int at = 0;
                for (int round = 0; at < 40000; ++round)
                {
                    // Lengths cycle through one sample, short odd blocks, sizes around 64 and a
                    // full 700-sample block.
                    const int length = std::array<int, 7> { 1, 31, 64, 65, 700, 300, 2 }[(size_t) (round % 7)];
                    for (int i = 0; i < length; ++i)
                        block[(size_t) i] = std::sin (0.37f * (float) (at + i)) + 0.001f * (float) (at + i);
                    const Scanner::Settings settings { .chorus = amount, .scannerMode = mode };
                    std::vector<float> expected (block.begin(), block.begin() + length);
                    // The reference scanner is fed one sample at a time through one-element spans.
                    for (auto& x : expected)
                        samples.process ({ &x, 1 }, settings);

                    blocks.process ({ block.data(), (size_t) length }, settings);
                    for (int i = 0; i < length; ++i)
                        ASSERT_EQ (block[(size_t) i], expected[(size_t) i]) << rate << " Hz, mode " << mode << ", sample " << at + i;
                    at += length;
                }
                // After the same input, both must also end with the same write position and LFO
                // phase.
                EXPECT_EQ (blocks.getWriteIndex(), samples.getWriteIndex());
                EXPECT_EQ (blocks.getLfoPhase(), samples.getLfoPhase());
            }
        }
    }
}

TEST_F (PreparedTonewheel, ScannerIsBypassedAndStandsStillAtOnePercentOrLess)
{
    // 100 samples in mode 4 move the write index from 0 to 100.
    for (int n = 0; n < 100; ++n)
        g.processScanner (0.1f * (float) n, { .chorus = 0.5f, .scannerMode = 4 });

    const int index = g.getScannerWriteIndex();
    const double phase = g.getScannerLfoPhase();
    EXPECT_EQ (index, 100);

    // At 0.01 and below, negative amounts included, the output is the input.
    for (float amount : { 0.0f, 0.01f, -1.0f })
        EXPECT_EQ (g.processScanner (0.25f, { .chorus = amount, .scannerMode = 3 }), 0.25f);

    Settings s = withDrawbars ({ bar8 });
    s.chorus = 0.01f;
    g.noteOn (60, 1.0f);
    for (int n = 0; n < 100; ++n)
        renderSample (g, s);
    // Through the whole generator at 0.01 chorus, the scanner's state does not move.
    EXPECT_EQ (g.getScannerWriteIndex(), index);
    EXPECT_EQ (g.getScannerLfoPhase(), phase);
}

// ---------------------------------------------------------------------------
// Output stage

TEST (TonewheelOutputStage, SmallSignalGainFollowsTheClipperSlopesAndFilters)
{
    // For small inputs the clipper is two straight lines, slope 1.8 (1.1 + 0.08) above
    // zero and 1.8 (0.945 + 0.08) below; the fundamental sees their mean. Then the
    // follower removes 2 %, x 0.55, two one-pole low-passes at 3.5 kHz and the
    // 80 Hz high-pass (the input minus a one-pole low-pass of it).
    const double sampleRate = 48000.0;
    // Complex response of the one-pole low-pass y += g (x - y), with g = cutoff * 6.2832 / rate
    // capped at 0.99: g / (1 - (1 - g) e^-jw).
    const auto onePole = [sampleRate] (double cutoff, double hz) {
        const double g = std::min (0.99, cutoff * 6.2832 / sampleRate);
        return g / (1.0 - (1.0 - g) * std::polar (1.0, -2.0 * pi * hz / sampleRate));
    };

    for (double hz : { 100.0, 1000.0, 5000.0 })
    {
        TonewheelGenerator g;
        g.prepare (sampleRate);
        const double amplitude = 0.01;

        std::vector<float> out;
        for (int n = 0; n < 48000; ++n)
        {
            const float y = g.processOutputStage ((float) (amplitude * std::sin (2.0 * pi * hz * n / sampleRate)));
            // The first 4800 samples (0.1 s) are dropped while the filters settle.
            if (n >= 4800)
                out.push_back (y);
        }

        const double slope = 1.8 * ((1.1 + 0.08) + (0.945 + 0.08)) / 2.0;
        const auto lowPass = onePole (3500.0, hz);
        const double expected =
            amplitude * slope * 0.98 * 0.55 * std::abs (lowPass * lowPass * (1.0 - onePole (80.0, hz)));
        EXPECT_NEAR (partialAmplitude (out, hz, sampleRate), expected, expected * 0.01) << hz << " Hz";
    }
}

TEST (TonewheelOutputStage, BlocksAnOffsetAndStaysBoundedWhenDrivenHard)
{
    TonewheelGenerator g;
    g.prepare (48000.0);

    float y = 0.0f;
    for (int n = 0; n < 48000; ++n)
        y = g.processOutputStage (0.3f);
    EXPECT_NEAR (y, 0.0f, 1.0e-5f) << "what is left is the rounding of the 32-bit high-pass";

    // A square wave of plus and minus 1000 with 50-sample halves (480 Hz) must stay below 1.5 in
    // size.
    for (int n = 0; n < 4800; ++n)
        EXPECT_LT (std::abs (g.processOutputStage (n % 100 < 50 ? 1000.0f : -1000.0f)), 1.5f);
}

// ---------------------------------------------------------------------------
// The whole generator

TEST (TonewheelGenerator, UnpreparedGeneratorIsSilent)
{
    TonewheelGenerator g;
    // A note-on before prepare: every stage is on and the output must still be zero for 1000
    // samples.
    g.noteOn (60, 1.0f);
    Settings s = withDrawbars ({ 0, 1, 2, 3, 4, 5, 6, 7, 8 });
    s.percussion = true;
    s.keyClick = 1.0f;
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ (renderSample (g, s), 0.0f);
}

TEST (TonewheelGenerator, InvalidSampleRatesFallBackToTheDefault)
{
    for (double rate : { 0.0, -48000.0, std::nan (""), HUGE_VAL })
    {
        TonewheelGenerator g;
        g.prepare (rate);
        // Zero, negative, NaN and infinite rates all become 44100 Hz.
        EXPECT_EQ (g.getSampleRate(), 44100.0);
    }
}

TEST (TonewheelGenerator, StaysFiniteAndBoundedAndSettlesToSilenceAtAnyRate)
{
    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        TonewheelGenerator g;
        g.prepare (rate);
        Settings s = withDrawbars ({ 0, 1, 2, 3, 4, 5, 6, 7, 8 });
        s.percussion = true;
        s.keyClick = 1.0f;
        s.chorus = 1.0f;

        // Nine keys across the range with every drawbar, percussion, full key click and full
        // chorus, for the loudest case.
        const int chord[] = { 36, 48, 55, 60, 64, 67, 72, 84, 96 };
        for (int note : chord)
            g.noteOn (note, 1.0f);

        float peak = 0.0f;
        for (int n = 0; n < samplesFor (0.2, rate); ++n)
        {
            const float y = renderSample (g, s);
            ASSERT_TRUE (std::isfinite (y)) << rate;
            peak = std::max (peak, std::abs (y));
        }
        EXPECT_GT (peak, 0.05f) << rate;
        EXPECT_LT (peak, 1.5f) << rate;

        for (int note : chord)
            g.noteOff (note);

        float tail = 0.0f;
        // 0.3 s outlasts the 25 ms release and 4 ms click; the last 100 samples must be below
        // 1e-5.
        const int release = samplesFor (0.3, rate);
        for (int n = 0; n < release; ++n)
        {
            const float y = renderSample (g, s);
            ASSERT_TRUE (std::isfinite (y)) << rate;
            if (n >= release - 100)
                tail = std::max (tail, std::abs (y));
        }
        EXPECT_LT (tail, 1.0e-5f) << rate << " Hz: no offset once every key is silent";
        for (const auto& key : g.getKeys())
            EXPECT_FALSE (key.active);
    }
}

TEST (TonewheelGenerator, SameNotesGiveTheSameSamples)
{
    TonewheelGenerator a, b;
    a.prepare (44100.0);
    b.prepare (44100.0);
    Settings s = withDrawbars ({ 0, 2, 3, 8 });
    s.percussion = true;
    s.keyClick = 0.5f;
    s.chorus = 0.9f;

    // Identical note-ons into two fresh generators: their random draws and all later samples must
    // match.
    for (auto* g : { &a, &b })
    {
        g->noteOn (50, 0.8f);
        g->noteOn (57, 0.6f);
    }
    for (int n = 0; n < 2000; ++n)
        ASSERT_EQ (renderSample (a, s), renderSample (b, s));
}

TEST (TonewheelGenerator, BlocksGiveTheSamplesOfOneSampleAtATime)
{
    // Through attacks, contact bounce, percussion, settled keys, a release with
    // its click and a release to silence; with and without key click.
    // On every instruction set the engines are built for.
    for (const auto target : instructionsets::available())
    {
        instructionsets::with (target, [&] {
            for (const auto mode : { MathMode::reference, MathMode::fast })
            {
                for (const float keyClick : { 1.0f, 0.0f })
                {
                    auto blocks = std::make_unique<TonewheelGenerator>();
                    auto samples = std::make_unique<TonewheelGenerator>();
                    // Applies each change to both generators so their state and random draws stay
                    // matched.
                    const auto both = [&] (const auto& change) { change (*blocks); change (*samples); };
                    both ([&] (TonewheelGenerator& g) {
                        g.setMathMode (mode);
                        g.prepare (44100.0);
                        g.noteOn (48, 1.0f);
                        g.noteOn (79, 0.6f);
                    });

                    // Indices bar16, bar8 and bar4, plus drawbar 8, as full drawbars.
                    Settings s = withDrawbars ({ bar16, bar8, bar4, 8 });
                    s.chorus = 0.7f;
                    s.percussion = true;
                    s.keyClick = keyClick;

                    std::vector<float> block (1000);
                    int at = 0;
                    const auto play = [&] {
                        blocks->process (block, withScannerMode (s));
                        // A 1000-sample block from one generator, compared with 1000 single
                        // renders of the other.
                        for (size_t n = 0; n < block.size(); ++n, ++at)
                            ASSERT_EQ (block[n], renderSample (*samples, s)) << "sample " << at << ", key click " << keyClick << ", "
                                                                       << instructionsets::nameOf (target);
                    };

                    play();
                    play();
                    // Releasing key 79 between blocks brings in its release click while key 48
                    // keeps sounding.
                    both ([] (TonewheelGenerator& g) { g.noteOff (79); });
                    play();
                    // A new key part-way through brings a fresh attack, contact bounce and
                    // percussion across the last two blocks.
                    both ([] (TonewheelGenerator& g) { g.noteOn (60, 0.9f); });
                    play();
                    play();
                }
            }
        });
    }
}
