// How many script lines of kind other one step works through per second,
// on the real Qt host (offscreen platform).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <fstream>
#include <string>

#include "window/qt_host.h"
#include "player/step.h"
#include "support/null_sounds.h"

namespace {

constexpr long lines_per_step = 1'000'000;

// A script of lines of kind other that ends in a picture held forever, so
// that one step reads every line and stops.
std::string make_script(const std::string& folder) {
    std::string picture = folder + "/end.bmp";
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(picture), "BMP");
    std::string script = folder + "/script.txt";
    std::ofstream out(script);
    for (long i = 0; i < lines_per_step; ++i) out << "notes about slide " << i % 100 << "\n";
    out << picture << ", 0\n";
    return script;
}

void StepThroughLinesOfKindOther(benchmark::State& state) {
    char folder[] = "/tmp/vimbra-bench-XXXXXX";
    std::string script = make_script(::mkdtemp(folder));
    vimbra::QtHost host(std::make_unique<vimbra::test::NullSounds>());
    bool stepped = false;
    host.set_tick_handler([&] {
        vimbra::play_step(host);
        stepped = true;
    });
    for (auto _ : state) {
        // The step runs from the step timer's tick, as in a show.
        state.PauseTiming();
        host.open_script(script);
        stepped = false;
        host.set_timer_interval(1);
        state.ResumeTiming();
        while (!stepped) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        host.close_script();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (lines_per_step + 1));
    std::remove((std::string(folder) + "/end.bmp").c_str());
    std::remove(script.c_str());
    ::rmdir(folder);
}
BENCHMARK(StepThroughLinesOfKindOther)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
