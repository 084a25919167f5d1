// Painting the application icon: at 1024 pixels, as every start of a build
// that is not installed does, and at 128 pixels, as the self-test does.
#include <benchmark/benchmark.h>

#include "views/design/IconArt.h"

namespace {

void drawIcon(benchmark::State &state) {
  const int pixels = int(state.range(0));
  for (auto _ : state) {
    QImage image = vantorell::IconArt::image(pixels);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetLabel(std::to_string(pixels) + " px");
}

BENCHMARK(drawIcon)->Arg(1024)->Arg(128)->Unit(benchmark::kMillisecond);

} // namespace
