// The on-demand reader again, built for AVX2 (this file alone): simdjson's
// fastest kernel this machine runs. The benchmark calls it only after checking
// the processor.
#define BENCH_SIMDJSON_CLASS SimdjsonHaswell
#define BENCH_SIMDJSON_KERNEL "AVX2 (haswell kernel)"
#include "bench/json_read/simdjson_ondemand.cpp"
