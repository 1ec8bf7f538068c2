#include "OrganVoicePool.h"

#include "SeededRandom.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
constexpr double benchmarkRate = 48000.0; // Hz

// One sample at a time for one organ type with all 16 voices held at full level,
// every drawbar full and the chorus at 0.3 (the clock and its vibrato running).
void renderVoicesSixteenHeld (benchmark::State& state)
{
    SeededRandom random;
    OrganVoicePool pool (random);
    pool.prepare (benchmarkRate);
    DrawbarLevels drawbars;
    drawbars.fill (1.0f);
    const OrganVoicePool::Settings settings { .organType = static_cast<OrganType> (state.range (0)),
                                              .drawbars = drawbars,
                                              .chorus = 0.3f,
                                              .modWheel = 0.0f,
                                              .attackStep = 1.0f / (static_cast<float> (benchmarkRate) * 0.005f),
                                              .releaseStep = 1.0f / (static_cast<float> (benchmarkRate) * 0.025f) };

    for (int v = 0; v < OrganVoicePool::numVoices; ++v)
        pool.startVoice (48 + v * 2, 0.8f, true);

    // Past the attack and the percussion burst, so the measured samples run the steady path.
    float sample = 0.0f;
    for (int n = 0; n < 1024; ++n)
        pool.process ({ &sample, 1 }, settings);

    for (auto _ : state)
    {
        pool.process ({ &sample, 1 }, settings);
        benchmark::DoNotOptimize (sample);
    }

    state.SetItemsProcessed (state.iterations());
    // Time per output sample; printed with an SI prefix (n = nanoseconds).
    state.counters["s_per_sample"] = benchmark::Counter (static_cast<double> (state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // How many times faster than real time at 48 kHz.
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (state.iterations()) / benchmarkRate,
                                                       benchmark::Counter::kIsRate);
}
} // namespace

// 1 FARFISA, 2 VOX, 3 CHURCH.
BENCHMARK (renderVoicesSixteenHeld)
    ->Arg (static_cast<int> (OrganType::farfisa))
    ->Arg (static_cast<int> (OrganType::vox))
    ->Arg (static_cast<int> (OrganType::church));
