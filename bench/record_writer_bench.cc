// Time per progress record through the record writer, on one thread and
// with several threads contending for the output unit, up to four times as
// many as there are processors, beside the same record by printf under a
// mutex. Records go to /dev/null; the report goes
// to standard error.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "records/output_unit.h"
#include "records/record_writer.h"

namespace {

constexpr statement_tag tag = {"record_writer_bench", 8, standard_output_unit};

void progress_record(benchmark::State& state) {
  const std::int32_t index = state.thread_index();
  const std::int32_t shown = 500500;
  for (auto _ : state) {
    output_statement statement;
    open_statement(statement, tag);
    transfer_integer(statement, index);
    transfer_character(statement, " ", 1);
    transfer_integer(statement, shown);
    close_statement(statement);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(progress_record)->ThreadRange(1, 8)->UseRealTime();

std::mutex printf_lock;

void printf_record(benchmark::State& state) {
  const int index = state.thread_index();
  for (auto _ : state) {
    const std::lock_guard<std::mutex> hold(printf_lock);
    std::printf(" %11d   %11d\n", index, 500500);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(printf_record)->ThreadRange(1, 8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int sink = open("/dev/null", O_WRONLY);
  if (sink < 0 || dup2(sink, STDOUT_FILENO) < 0) return 1;
  // Also more threads than processors, where a holder of the unit can be
  // descheduled while others wait for it.
  cpu_set_t available;
  const int processors =
      sched_getaffinity(0, sizeof available, &available) == 0 ? CPU_COUNT(&available) : 1;
  for (const int threads : {processors + 1, 2 * processors, 4 * processors}) {
    benchmark::RegisterBenchmark("progress_record_crowded", progress_record)
        ->Threads(threads)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter report(benchmark::ConsoleReporter::OO_Tabular);
  report.SetOutputStream(&std::cerr);
  report.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&report);
  stdout_unit.flush(tag);
  benchmark::Shutdown();
  return 0;
}
