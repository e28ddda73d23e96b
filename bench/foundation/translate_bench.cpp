// Text lookups run hundreds of times per frame on the interface thread and on
// workers: a lookup must stay one hash find without allocation.
#include <benchmark/benchmark.h>

#include "app/foundation/translate.h"

static void BM_TranslateKnownKey(benchmark::State& state) {
  SetUiLanguage("de");
  for (auto _ : state) benchmark::DoNotOptimize(Translate("lmtr.menu.help.language"));
}
BENCHMARK(BM_TranslateKnownKey);

static void BM_TranslateMissingKey(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Translate("panel.some.missing_key"));
}
BENCHMARK(BM_TranslateMissingKey);

static void BM_TranslateFormat(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(TranslateFormat("%d of %d", ++i, 100));
}
BENCHMARK(BM_TranslateFormat);

// Language switches happen while lookups run on other threads.
static void BM_TranslateWhileSwitching(benchmark::State& state) {
  const char* codes[] = {"it", "fr", "de"};
  int i = 0;
  for (auto _ : state) {
    if (state.thread_index() == 0 && (++i & 1023) == 0) SetUiLanguage(codes[(i >> 10) % 3]);
    benchmark::DoNotOptimize(Translate("lang.de"));
  }
}
BENCHMARK(BM_TranslateWhileSwitching)->Threads(4);
