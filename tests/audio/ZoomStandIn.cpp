// A stand-in for a meeting app in a call: one process that records from the default source and
// plays into the default sink of the sound server in PULSE_SERVER. Built as "zoom" so that the
// server names it like the real app. SIGUSR1 makes it let go of the microphone; it keeps playing
// until it is terminated.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <csignal>
#include <cstdio>
#include <vector>

namespace {
volatile std::sig_atomic_t releaseMicrophone = 0;
volatile std::sig_atomic_t stop = 0;
} // namespace

int main()
{
    std::signal(SIGUSR1, [](int) { releaseMicrophone = 1; });
    std::signal(SIGTERM, [](int) { stop = 1; });

    const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
    int error = 0;
    pa_simple* player = pa_simple_new(nullptr, "zoom", PA_STREAM_PLAYBACK, nullptr, "meeting audio", &spec, nullptr, nullptr, &error);
    pa_simple* recorder = pa_simple_new(nullptr, "zoom", PA_STREAM_RECORD, nullptr, "microphone", &spec, nullptr, nullptr, &error);
    if (!player || !recorder) {
        std::fprintf(stderr, "zoom stand-in: %s\n", pa_strerror(error));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<short> chunk(480); // 10 ms
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = short((i % 48 < 24) ? 3000 : -3000);
    std::vector<short> heard(480);
    while (!stop) {
        if (pa_simple_write(player, chunk.data(), chunk.size() * sizeof(short), &error) < 0)
            break;
        if (recorder && releaseMicrophone) {
            pa_simple_free(recorder);
            recorder = nullptr;
        }
        if (recorder && pa_simple_read(recorder, heard.data(), heard.size() * sizeof(short), &error) < 0)
            break;
    }
    if (recorder)
        pa_simple_free(recorder);
    pa_simple_free(player);
    return 0;
}
