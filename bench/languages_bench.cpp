// Cost of one run-time interface text translation (translate_runtime_text), per call.
//
//   long miss       a long caption-like sentence that no pair matches: compared with every entry
//   template hit    a flagged template whose capture is translated too
//   fixed hit       a plain row near the end of the prepared order (short Chinese literal)
//   " · " split     no pair matches the whole text; each of its parts is translated
//   table build     preparing the table once (parse every row, stable sort)

#include "zorvel/languages/ui_text.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using zorvel::languages::build_ui_text_table;
using zorvel::languages::prepared_ui_text_table;
using zorvel::languages::translate_runtime_text;

void run(benchmark::State& state, const std::string& text, bool to_english) {
  prepared_ui_text_table();  // the one-time build is measured separately
  for (auto _ : state) {
    std::string result = translate_runtime_text(text, to_english);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_LongMissToEnglish(benchmark::State& state) {
  std::string text;
  while (text.size() < 600) text += "我们下周二上午十点在三号会议室继续讨论预算和人员安排，";
  run(state, text, true);
}
BENCHMARK(BM_LongMissToEnglish);

void BM_LongMissToChinese(benchmark::State& state) {
  std::string text;
  while (text.size() < 600) {
    text += "We will continue the budget and staffing discussion next Tuesday at ten, ";
  }
  run(state, text, false);
}
BENCHMARK(BM_LongMissToChinese);

void BM_TemplateHitWithTranslatedCapture(benchmark::State& state) {
  run(state, "对方音频来源不可用：设备未连接", true);
}
BENCHMARK(BM_TemplateHitWithTranslatedCapture);

void BM_FixedHitShortText(benchmark::State& state) { run(state, "已停止", true); }
BENCHMARK(BM_FixedHitShortText);

void BM_SeparatorSplit(benchmark::State& state) {
  run(state, "已停止 · 已复制 · 正在连接 · 空闲", true);
}
BENCHMARK(BM_SeparatorSplit);

void BM_TableBuild(benchmark::State& state) {
  for (auto _ : state) {
    auto table = build_ui_text_table();
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_TableBuild);

}  // namespace

BENCHMARK_MAIN();
