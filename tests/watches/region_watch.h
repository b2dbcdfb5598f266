#ifndef TESTS_WATCHES_REGION_WATCH_H_
#define TESTS_WATCHES_REGION_WATCH_H_

// For the libraries preloaded into a program under test: stands in for the
// OpenMP runtime's entry point of a parallel region, GOMP_parallel, notes
// how the program called it, and runs the program's region function on
// every thread of the team between two hooks that the library defines.

// How the program started its parallel regions.
struct region_calls {
  long count;         // calls of GOMP_parallel
  bool data_is_null;  // the data pointer of the last call
  unsigned threads;   // the thread count of the last call; 0 asks for the default
  unsigned flags;     // the flags of the last call: binding requests
  // The pages of the program file's writable data, the zero-initialised
  // part after it included, and how many of them a write had mapped in when
  // the last call started its team; -1 each if they could not be read.
  long data_pages;
  long data_pages_written;
};
region_calls watched_region_calls();

// Defined by the library that preloads this: run on each thread of the team
// just before and just after the program's region function.
void region_thread_begins();
void region_thread_ends();

#endif  // TESTS_WATCHES_REGION_WATCH_H_
